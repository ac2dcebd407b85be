-- Frequent events reuse one table per event class.
local seen, count = {}, 0
local function note(e)
	if not seen[e] then
		seen[e] = true
		count = count + 1
	end
end

local s = Sprite.new()
local firstFrameCount
local sharedWithSecond = true
s:addEventListener(Event.ENTER_FRAME, function(e)
	note(e)
	firstFrameCount = firstFrameCount or e.frameCount
	e.note = "from the first listener"
end)
s:addEventListener(Event.ENTER_FRAME, function(e)
	sharedWithSecond = sharedWithSecond and e.note == "from the first listener"
end)

-- Two timers: their events share the timer table too.
local timerTables = {}
for i = 1, 2 do
	local t = Timer.new(0, 3)
	t:addEventListener(Event.TIMER, function(e)
		timerTables[e] = true
		assert(e:getTarget() == t)
	end)
	t:start()
end

-- Nothing but the object keeps its listeners and data.
local watch = setmetatable({}, {__mode = "v"})
do
	local d = EventDispatcher.new()
	local data = {}
	local function listener() end
	d:addEventListener("a", listener, data)
	d:addEventListener("b", function() end)
	watch.dispatcher, watch.data, watch.listener = d, data, listener
end

local kept
local frames = 0
stage:addEventListener(Event.ENTER_FRAME, function(e)
	note(e)
	frames = frames + 1
	if frames == 1 then
		kept = e
	elseif frames == 5 then
		local n = 0
		for _ in pairs(timerTables) do n = n + 1 end
		collectgarbage()
		collectgarbage()
		print("enter-frame tables:", count, "same as frame 1:", kept == e)
		print("listeners share the table:", sharedWithSecond)
		print("frame count advances:", e.frameCount > firstFrameCount)
		print("timer tables:", n)
		print("collected:", watch.dispatcher, watch.data, watch.listener)
		application:exit()
	end
end)
