-- N bitmaps of one texture bounce around the screen, moved by one Lua
-- enter-frame listener. After a warm-up it measures, per frame: the
-- listener's time (logic), the rest of the frame interval (the walk,
-- and the render thread's submission the next frame waits for) and the whole interval, plus
-- the Lua memory allocated meanwhile (collector stopped, so any growth shows).
-- Medians, with means in brackets: on a busy machine the mean takes in the
-- frames where the player was not scheduled.
--
-- Settings from the environment: VELMORA_BENCH_SPRITES (N, default 1000),
-- VELMORA_BENCH_WARM (frames, default 60), VELMORA_BENCH_FRAMES (measured
-- frames, default 200), VELMORA_BENCH_TEXTURES (2: every other bitmap shows
-- a second texture, so that no two neighbours in the drawing order share
-- one), VELMORA_BENCH_GC (what the listener does about the collector each
-- frame, as games ported from phones often do: "collect", a
-- collectgarbage("collect"); "steps", a full cycle of collectgarbage("step")
-- calls; unset, nothing: the collector is stopped while measuring). The
-- player needs --frames WARM + FRAMES + 1 or more.

local N = tonumber(os.getenv("VELMORA_BENCH_SPRITES")) or 1000
local WARM = tonumber(os.getenv("VELMORA_BENCH_WARM")) or 60
local FRAMES = tonumber(os.getenv("VELMORA_BENCH_FRAMES")) or 200
local TEXTURES = tonumber(os.getenv("VELMORA_BENCH_TEXTURES")) or 1
local GC = os.getenv("VELMORA_BENCH_GC")
if GC == "" then GC = nil end

local W, H = application:getContentWidth(), application:getContentHeight()
local texture = Texture.new("ball.png", false)
-- The same image filtered: another texture.
local textures = {texture, Texture.new("ball.png", true)}
local size = texture:getWidth()
local maxX, maxY = W - size, H - size

local sprites, xs, ys, vxs, vys = {}, {}, {}, {}, {}
math.randomseed(1)
for i = 1, N do
	local bitmap = Bitmap.new(textures[(i - 1) % TEXTURES + 1])
	stage:addChild(bitmap)
	sprites[i] = bitmap
	xs[i], ys[i] = math.random() * maxX, math.random() * maxY
	vxs[i], vys[i] = math.random() * 4 - 2, math.random() * 4 - 2
end

-- The wall clock: under --unpaced os.timer() is game time, one frame a frame.
local timer = require("socket.core").gettime
local frame = 0
local previousStart
local memoryBefore
-- Filled in before measuring, so that recording allocates nothing.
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
	for i = 1, N do
		local x, y = xs[i] + vxs[i], ys[i] + vys[i]
		if x < 0 or x > maxX then vxs[i] = -vxs[i]; x = xs[i] end
		if y < 0 or y > maxY then vys[i] = -vys[i]; y = ys[i] end
		xs[i], ys[i] = x, y
		sprites[i]:setPosition(x, y)
	end
	if GC == "collect" then
		collectgarbage("collect")
	elseif GC == "steps" then
		repeat until collectgarbage("step")
	end
	local finish = timer()
	if frame == WARM then
		collectgarbage("collect")
		if not GC then collectgarbage("stop") end
		memoryBefore = collectgarbage("count")
	elseif frame > WARM and frame <= WARM + FRAMES then
		local k = frame - WARM
		-- Frame k - 1's logic and drawing lie between the two listener starts.
		logicTimes[k] = finish - start
		frameTimes[k] = start - previousStart
		if frame == WARM + FRAMES then
			local luaKb = collectgarbage("count") - memoryBefore
			if not GC then collectgarbage("restart") end
			local drawTimes = {}
			for i = 1, FRAMES - 1 do drawTimes[i] = frameTimes[i + 1] - logicTimes[i] end
			table.remove(logicTimes)
			table.remove(frameTimes, 1)
			local logicMs, logicMean = medianAndMean(logicTimes)
			local drawMs, drawMean = medianAndMean(drawTimes)
			local allMs, allMean = medianAndMean(frameTimes)
			local what = (TEXTURES > 1 and " of 2 textures" or "") .. (GC and ", " .. GC .. " each frame" or "")
			print(string.format("sprites %d%s: logic %.3f (%.3f) ms, drawing %.3f (%.3f) ms, all %.3f (%.3f) ms per frame; "
				.. "Lua memory %+.3f KB over %d frames", N, what, logicMs, logicMean, drawMs, drawMean, allMs, allMean, luaKb, FRAMES))
		end
	end
	previousStart = start
end

stage:addEventListener(Event.ENTER_FRAME, onEnterFrame)
