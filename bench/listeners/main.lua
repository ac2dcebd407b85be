-- N listeners added to the stage's enter-frame, as a shooter whose bullets
-- each listen through one shared method with the bullet as its data, then
-- one frame that calls them all, then every listener removed, in the order
-- added. Prints the wall milliseconds of each step on one line:
--
--   listeners N: added A ms, one frame F ms, removed R ms
--
-- VELMORA_BENCH_LISTENERS: N (default 10000). VELMORA_BENCH_CLOSURES=1: a
-- closure of its own for each listener, without data. VELMORA_BENCH_OWN=1:
-- each listener on a sprite of its own (off the stage), so that the frame
-- walks N sprites; that frame is timed from the driver's call in it to its
-- call in the next, a whole frame of the player.
-- Run with --frames 3 or more.

local N = tonumber(os.getenv("VELMORA_BENCH_LISTENERS")) or 10000
local CLOSURES = os.getenv("VELMORA_BENCH_CLOSURES") == "1"
local OWN = os.getenv("VELMORA_BENCH_OWN") == "1"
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
local owners = {}
for i = 1, N do owners[i] = OWN and Sprite.new() or stage end

local added, removed, frameStart, frameTime
local frame = 0
local function driver()
	frame = frame + 1
	if frame == 1 then
		collectgarbage("collect")
		local start = timer()
		for i = 1, N do owners[i]:addEventListener(Event.ENTER_FRAME, listeners[i], data[i]) end
		added = timer() - start
		-- Called after them all from the next frame on.
		if not OWN then
			stage:addEventListener(Event.ENTER_FRAME, function() frameTime = frameTime or timer() - frameStart end)
		end
	elseif frame == 2 then
		frameStart = timer()
	elseif frame == 3 then
		if OWN then frameTime = timer() - frameStart end
		assert(hits == N, "every listener called once")
		local start = timer()
		for i = 1, N do owners[i]:removeEventListener(Event.ENTER_FRAME, listeners[i], data[i]) end
		removed = timer() - start
		print(string.format("listeners %d: added %.2f ms, one frame %.2f ms, removed %.2f ms", N, added * 1000,
			frameTime * 1000, removed * 1000))
	end
end
stage:addEventListener(Event.ENTER_FRAME, driver)
