-- Timers with delay 0 tick once per frame, which keeps this run exact.
local watch = setmetatable({}, {__mode = "v"})

do
	local t = Timer.new(0, 3)
	t:addEventListener(Event.TIMER, function(e) print("timer", e:getTarget():getCurrentCount()) end)
	t:addEventListener(Event.TIMER_COMPLETE, function(e) print("complete", e:getTarget():isRunning()) end)
	t:start()
	watch.forgotten = t
end

local forever = 0
do
	local t = Timer.new(0)
	t:addEventListener(Event.TIMER, function() forever = forever + 1 end)
	t:start()
	watch.forever = t
end

print(pcall(Timer.new))
print(pcall(Timer.new, "soon"))
print(pcall(Timer.new, 10, "often"))
local plain = Timer.new(12.5)
print("defaults:", plain:getDelay(), plain:getRepeatCount(), plain:getCurrentCount(), plain:isRunning())

local manual = Timer.new(0)
manual:start()
local a, b = Timer.new(0), Timer.new(0)

local frame = 0
stage:addEventListener(Event.ENTER_FRAME, function()
	frame = frame + 1
	collectgarbage()
	collectgarbage()
	if frame == 2 then
		manual:stop()
		print("stopped:", manual:getCurrentCount(), manual:isRunning())
		manual:reset()
		print("reset:", manual:getCurrentCount())
	elseif frame == 5 then
		print("forgotten timer collected:", watch.forgotten == nil)
		print("endless timer alive:", watch.forever ~= nil, forever)
		a:start()
		b:start()
		watch.a, watch.b = a, b
		a, b = nil, nil
		Timer.stopAll()
		print("after stopAll:", watch.a:isRunning(), watch.b:isRunning(), watch.forever:isRunning())
	elseif frame == 7 then
		print("collected after stopAll:", watch.a, watch.b, watch.forever)
		print("stopped timer quiet:", manual:getCurrentCount())
		application:exit()
	end
end)
