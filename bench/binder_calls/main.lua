-- A million sprite:setPosition calls against a million calls of a bare Lua C
-- function (rawequal: checks its two arguments, pushes a boolean) in the same
-- run, each timed as the best of ROUNDS loops, with an empty loop to subtract;
-- also a million coroutine resumes, each to a yield.
-- Runs inside the third enter-frame step, so the normal frame path is set up.
-- The Lua collector is stopped while measuring: any Lua allocation shows.

local CALLS = tonumber(os.getenv("VELMORA_BENCH_CALLS")) or 1000000
local ROUNDS = tonumber(os.getenv("VELMORA_BENCH_ROUNDS")) or 5

local sprite = Sprite.new()
stage:addChild(sprite)
-- The wall clock: under --unpaced os.timer() is game time, one frame a frame.
local timer = require("socket.core").gettime

local function best(loop)
	local fastest = math.huge
	for _ = 1, ROUNDS do
		local start = timer()
		loop()
		local t = timer() - start
		if t < fastest then fastest = t end
	end
	return fastest / CALLS * 1e9
end

local function emptyLoop()
	local s, x = sprite, 1.5
	for i = 1, CALLS do end
end

local function bareCalls()
	local s, x = sprite, 1.5
	local bare = rawequal
	for i = 1, CALLS do bare(s, x) end
end

local function methodCalls()
	local s, x = sprite, 1.5
	for i = 1, CALLS do s:setPosition(x, i) end
end

-- A base class's method on an instance of a class below it, as most calls
-- in a game are (Sprite's setPosition on a Bitmap).
local bitmap = Bitmap.new(RenderTarget.new(1, 1))
local function inheritedCalls()
	local s, x = bitmap, 1.5
	for i = 1, CALLS do s:setPosition(x, i) end
end

local function cachedCalls()
	local s, x = sprite, 1.5
	local setPosition = s.setPosition
	for i = 1, CALLS do setPosition(s, x, i) end
end

-- A coroutine resumed each frame by a listener does this once a frame.
local worker = coroutine.create(function() while true do coroutine.yield() end end)
local function resumeCalls()
	local resume, co = coroutine.resume, worker
	for i = 1, CALLS do resume(co) end
end

local frame = 0
stage:addEventListener(Event.ENTER_FRAME, function()
	frame = frame + 1
	if frame ~= 3 then return end
	collectgarbage("collect")
	collectgarbage("stop")
	local before = collectgarbage("count")
	local empty = best(emptyLoop)
	local bare = best(bareCalls)
	local method = best(methodCalls)
	local cached = best(cachedCalls)
	local inherited = best(inheritedCalls)
	local resumes = best(resumeCalls)
	local luaKb = collectgarbage("count") - before
	collectgarbage("restart")
	print(string.format("binder_calls: %d calls, best of %d; ns per call (loop included / loop subtracted):", CALLS, ROUNDS))
	print(string.format("  empty loop            %6.2f", empty))
	print(string.format("  bare C function       %6.2f / %6.2f", bare, bare - empty))
	print(string.format("  sprite:setPosition    %6.2f / %6.2f  (%.2fx / %.2fx the bare call)", method, method - empty,
		method / bare, (method - empty) / (bare - empty)))
	print(string.format("  cached setPosition    %6.2f / %6.2f  (%.2fx / %.2fx the bare call)", cached, cached - empty,
		cached / bare, (cached - empty) / (bare - empty)))
	print(string.format("  bitmap:setPosition    %6.2f / %6.2f  (%.2fx / %.2fx the bare call)", inherited,
		inherited - empty, inherited / bare, (inherited - empty) / (bare - empty)))
	print(string.format("  resume to a yield     %6.2f / %6.2f", resumes, resumes - empty))
	print(string.format("  Lua memory during the calls: %+.3f KB", luaKb))
end)
