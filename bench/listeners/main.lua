-- N listeners added to the stage's enter-frame, as a shooter whose bullets
-- each listen through one shared method with the bullet as its data, then
-- one frame that calls them all, then every listener removed, in the order
-- added. Prints the wall milliseconds of each step on one line:
--
--   listeners N: added A ms, one frame F ms, removed R ms
--
-- VELMORA_BENCH_LISTENERS: N (default 10000). VELMORA_BENCH_CLOSURES=1: a
-- closure of its own for each listener, without data.
-- Run with --frames 3 or more.

local N = tonumber(os.getenv("VELMORA_BENCH_LISTENERS")) or 10000
local CLOSURES = os.getenv("VELMORA_BENCH_CLOSURES") == "1"
-- The wall clock: under --unpaced os.timer() is game time, one frame a frame.
local timer = require("socket.core").gettime

local hits = 0
local Bullet = {}
function Bullet.onEnterFrame(bullet, event) hits = hits + 1 end

local bullets, listeners = {}, {}
for i = 1, N do
	bullets[i] = {id = i}
	if CLOSURES then
		listeners[i] = function(event) hits = hits + 1 end
	else
		listeners[i] = Bullet.onEnterFrame
	end
end
local data = CLOSURES and {} or bullets

local added, removed, frameStart, frameTime
local frame = 0
local function driver()
	frame = frame + 1
	if frame == 1 then
		collectgarbage("collect")
		local start = timer()
		for i = 1, N do stage:addEventListener(Event.ENTER_FRAME, listeners[i], data[i]) end
		added = timer() - start
		-- Called after them all from the next frame on.
		stage:addEventListener(Event.ENTER_FRAME, function() frameTime = frameTime or timer() - frameStart end)
	elseif frame == 2 then
		frameStart = timer()
	elseif frame == 3 then
		assert(hits == N, "every listener called once")
		local start = timer()
		for i = 1, N do stage:removeEventListener(Event.ENTER_FRAME, listeners[i], data[i]) end
		removed = timer() - start
		print(string.format("listeners %d: added %.2f ms, one frame %.2f ms, removed %.2f ms", N, added * 1000,
			frameTime * 1000, removed * 1000))
	end
end
stage:addEventListener(Event.ENTER_FRAME, driver)
