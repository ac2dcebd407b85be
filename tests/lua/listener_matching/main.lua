-- Which registrations a listener, with or without data, stands for.
local d = EventDispatcher.new()
local calls = {}
local function listener(a, b)
	calls[#calls + 1] = b and tostring(a) or "none"
end
local function dispatch()
	calls = {}
	d:dispatchEvent(Event.new("ping"))
	return #calls .. " " .. table.concat(calls, ",")
end

d:addEventListener("ping", listener)
d:addEventListener("ping", listener, "x")
print("without data, then with data:", dispatch())
d:removeEventListener("ping", listener)
print("removed:", dispatch(), d:hasEventListener("ping"))

d:addEventListener("ping", listener, "a")
d:addEventListener("ping", listener, "b")
print("two data values:", dispatch())
d:removeEventListener("ping", listener)
print("removal without data:", dispatch())
d:removeEventListener("ping", listener, "a")
print("removal of a:", dispatch(), d:hasEventListener("ping"))
d:removeEventListener("ping", listener, "b")
print("all removed:", dispatch(), d:hasEventListener("ping"))

-- The target is the dispatcher's own object during the call and nil after.
local s = Sprite.new()
local seen
s:addEventListener("poke", function(e)
	seen = e
	print("during:", e:getTarget() == s, e:getType())
end)
local e = Event.new("poke")
s:dispatchEvent(e)
print("after:", seen == e, e:getTarget())

-- A listener that removes itself hears one event only.
local n = 0
local function once()
	n = n + 1
	s:removeEventListener("poke", once)
end
s:addEventListener("poke", once)
s:dispatchEvent(Event.new("poke"))
s:dispatchEvent(Event.new("poke"))
print("once:", n)
application:exit()
