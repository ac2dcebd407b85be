-- Game time under --unpaced: one frame interval a frame, whatever the
-- machine's speed, so timers fire at fixed frames (the engine's own frame
-- count, from 0) and the frames repeat exactly. The first frame runs at
-- time 0, where the scripts were loaded: os.timer() is the event's time on
-- every frame, and a timer fires at the first frame past its delay.
local fired = {}
Timer.delayedCall(500, function()
	fired[#fired + 1] = "delayedCall 500 ms"
end)
local timer = Timer.new(1000, 2)
timer:addEventListener(Event.TIMER, function()
	fired[#fired + 1] = "timer 1000 ms"
end)
timer:start()

local box = Shape.new()
box:setFillStyle(Shape.SOLID, 0xcc3322)
box:beginPath()
box:moveTo(-20, -20)
box:lineTo(20, -20)
box:lineTo(20, 20)
box:lineTo(-20, 20)
box:closePath()
box:endPath()
stage:addChild(box)

-- Timers tick before the enter-frame event of the same frame.
stage:addEventListener(Event.ENTER_FRAME, function(event)
	for _, what in ipairs(fired) do
		print(what .. " fired in frame " .. event.frameCount)
	end
	fired = {}
	box:setPosition(40 + (60 * event.time) % 240, 240 + 100 * math.sin(event.time * 3))
	box:setRotation(event.time * 47)
	if os.timer() ~= event.time then
		print(string.format("frame %d: os.timer %.6f against time %.6f", event.frameCount, os.timer(), event.time))
	end
	if event.frameCount % 60 == 0 then
		print(string.format("frame %d: time %.4f, os.timer %.4f", event.frameCount, event.time, os.timer()))
	end
end)
