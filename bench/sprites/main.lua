-- N bitmaps of one texture bounce around the screen, moved by one Lua
-- enter-frame listener. After a warm-up it measures, per frame: the
-- listener's time (logic), the rest of the frame interval (drawing on the
-- render thread, which the next frame waits for) and the whole interval, plus
-- the Lua memory allocated meanwhile (collector stopped, so any growth shows).
--
-- Settings from the environment: VELMORA_BENCH_SPRITES (N, default 1000),
-- VELMORA_BENCH_WARM (frames, default 60), VELMORA_BENCH_FRAMES (measured
-- frames, default 200). The player needs --frames WARM + FRAMES + 1 or more.

local N = tonumber(os.getenv("VELMORA_BENCH_SPRITES")) or 1000
local WARM = tonumber(os.getenv("VELMORA_BENCH_WARM")) or 60
local FRAMES = tonumber(os.getenv("VELMORA_BENCH_FRAMES")) or 200

local W, H = application:getContentWidth(), application:getContentHeight()
local texture = Texture.new("ball.png", false)
local size = texture:getWidth()
local maxX, maxY = W - size, H - size

local sprites, xs, ys, vxs, vys = {}, {}, {}, {}, {}
math.randomseed(1)
for i = 1, N do
	local bitmap = Bitmap.new(texture)
	stage:addChild(bitmap)
	sprites[i] = bitmap
	xs[i], ys[i] = math.random() * maxX, math.random() * maxY
	vxs[i], vys[i] = math.random() * 4 - 2, math.random() * 4 - 2
end

local timer = os.timer
local frame = 0
local logic = 0
local firstStart, lastStart
local memoryBefore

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
	local finish = timer()
	if frame == WARM then
		collectgarbage("collect")
		collectgarbage("stop")
		memoryBefore = collectgarbage("count")
		firstStart = start
	elseif frame > WARM and frame <= WARM + FRAMES then
		logic = logic + (finish - start)
		lastStart = start
		if frame == WARM + FRAMES then
			local luaKb = collectgarbage("count") - memoryBefore
			collectgarbage("restart")
			-- From the warm frame's start to the last one's: FRAMES whole frames.
			local all = (lastStart - firstStart) / FRAMES * 1000
			local logicMs = logic / FRAMES * 1000
			print(string.format("sprites %d: logic %.3f ms, drawing %.3f ms, all %.3f ms per frame; Lua memory %+.3f KB over %d frames",
				N, logicMs, all - logicMs, all, luaKb, FRAMES))
		end
	end
end

stage:addEventListener(Event.ENTER_FRAME, onEnterFrame)
