-- 300 TrueType text fields of one font (10 columns, 30 rows) whose texts
-- change every frame, taken round-robin from 1,000 texts made beforehand (so
-- that the script itself allocates nothing). After a warm-up it measures,
-- per frame: the listener's time (logic: the setText calls and their
-- layout) and the whole interval, plus the Lua memory allocated meanwhile
-- (collector stopped). Medians, with means in brackets; last, the process's
-- CPU time (every thread's) per frame over the same frames.
--
-- Settings from the environment: VELMORA_BENCH_FIELDS (default 300),
-- VELMORA_BENCH_STATIC=1 (texts set once and never changed: the floor),
-- VELMORA_BENCH_WARM (frames, default 60), VELMORA_BENCH_FRAMES (measured
-- frames, default 200), VELMORA_BENCH_PACKED=1 (the font's characters made
-- once into one texture: fields laid out as glyph quads). The player needs
-- --frames WARM + FRAMES + 1 or more.

local N = tonumber(os.getenv("VELMORA_BENCH_FIELDS")) or 300
local STATIC = os.getenv("VELMORA_BENCH_STATIC") == "1"
local WARM = tonumber(os.getenv("VELMORA_BENCH_WARM")) or 60
local FRAMES = tonumber(os.getenv("VELMORA_BENCH_FRAMES")) or 200

local PACKED = os.getenv("VELMORA_BENCH_PACKED") == "1"
local font = PACKED and TTFont.new("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 12, "0123456789.")
	or TTFont.new("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 12)
local texts = {}
for i = 1, 1000 do texts[i] = string.format("%d.%02d", i * 37 % 1000, i % 100) end

local fields = {}
for i = 1, N do
	local field = TextField.new(font, texts[i])
	field:setPosition((i - 1) % 10 * 32, math.floor((i - 1) / 10) * 16 + 14)
	stage:addChild(field)
	fields[i] = field
end

-- The wall clock: under --unpaced os.timer() is game time, one frame a frame.
local timer = require("socket.core").gettime
local frame = 0
local previousStart
local memoryBefore
local cpuStart
local logicTimes, frameTimes = {}, {}
for i = 1, FRAMES do logicTimes[i], frameTimes[i] = 0, 0 end

local function medianAndMean(values)
	local sorted, sum = {}, 0
	for i, v in ipairs(values) do sorted[i] = v; sum = sum + v end
	table.sort(sorted)
	local n = #sorted
	local median = n % 2 == 1 and sorted[(n + 1) / 2] or (sorted[n / 2] + sorted[n / 2 + 1]) / 2
	return median * 1000, sum / n * 1000
end

local function onEnterFrame()
	local start = timer()
	frame = frame + 1
	if not STATIC then
		for i = 1, N do
			fields[i]:setText(texts[(frame + i) % 1000 + 1])
		end
	end
	local finish = timer()
	if frame == WARM + 1 then cpuStart = os.clock() end
	if frame == WARM then
		collectgarbage("collect")
		collectgarbage("stop")
		memoryBefore = collectgarbage("count")
	elseif frame > WARM and frame <= WARM + FRAMES then
		local k = frame - WARM
		logicTimes[k] = finish - start
		frameTimes[k] = start - previousStart
		if frame == WARM + FRAMES then
			local cpuMs = (os.clock() - cpuStart) / (FRAMES - 1) * 1000
			local luaKb = collectgarbage("count") - memoryBefore
			collectgarbage("restart")
			table.remove(logicTimes)
			table.remove(frameTimes, 1)
			local logicMs, logicMean = medianAndMean(logicTimes)
			local allMs, allMean = medianAndMean(frameTimes)
			print(string.format("text %d %s: logic %.3f (%.3f) ms, all %.3f (%.3f) ms per frame; Lua memory %+.3f KB over %d frames; "
				.. "cpu %.3f ms per frame", N, (PACKED and "packed " or "") .. (STATIC and "static" or "changing"), logicMs, logicMean, allMs, allMean, luaKb, FRAMES, cpuMs))
		end
	end
	previousStart = start
end

stage:addEventListener(Event.ENTER_FRAME, onEnterFrame)
