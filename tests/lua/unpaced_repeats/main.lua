-- What follows where Lua's blocks and the engine's objects lie: the order
-- of pairs over table and function keys, when the collector clears a weak
-- table, the size of the heap. Every unpaced run of this prints the same
-- and draws the same.
print("heap at start", collectgarbage("count") * 1024)

local keyed = {}
for i = 1, 50 do keyed[{}] = i end
for i = 1, 10 do keyed[function() return i end] = 50 + i end
local order = {}
for _, v in pairs(keyed) do order[#order + 1] = v end
print("order", table.concat(order, " "))

-- The order drawn: a bar per key, its height its place in the walk.
for _, v in pairs(keyed) do
	local bar = Shape.new()
	bar:setFillStyle(Shape.SOLID, 0x2266cc)
	bar:beginPath()
	bar:moveTo(0, 0) bar:lineTo(3, 0) bar:lineTo(3, v) bar:lineTo(0, v)
	bar:closePath()
	bar:endPath()
	bar:setX(3 * (stage:getNumChildren()))
	stage:addChild(bar)
end

-- Work whose pace follows the engine's tables: children and listeners come
-- and go, timers start and stop, bodies, fixtures and joints come and go,
-- garbage lands in a weak table.
local b2 = require "box2d"
local world = b2.World.new(0, 9.8)
local ground = world:createBody{type = b2.STATIC_BODY}
local bodies = {}
local weak = setmetatable({}, {__mode = "k"})
local holder = Sprite.new()
stage:addChild(holder)
local kids = {}
local function noop() end
stage:addEventListener(Event.ENTER_FRAME, function(event)
	local n = event.frameCount
	for i = 1, 20 do
		local s = Sprite.new()
		holder:addChild(s)
		s:addEventListener(Event.ENTER_FRAME, noop)
		kids[#kids + 1] = s
		weak[{n, i}] = true
	end
	for i = 1, 15 do
		local s = table.remove(kids, 1 + (n * 7 + i) % #kids)
		s:removeEventListener(Event.ENTER_FRAME, noop)
		holder:removeChild(s)
	end
	local body = world:createBody{type = b2.DYNAMIC_BODY, position = {x = n % 200, y = 0}}
	body:createFixture{shape = b2.CircleShape.new(0, 0, 4), density = 1}
	world:createJoint(b2.createDistanceJointDef(ground, body, 0, 0, n % 200, 0))
	bodies[#bodies + 1] = body
	if #bodies > 6 then world:destroyBody(table.remove(bodies, 1 + n % 6)) end
	world:step(1 / 60, 8, 3)
	local t = Timer.new(10 + n % 5, 1)
	t:start()
	if n % 3 == 0 then t:stop() end
	if n % 10 == 0 then
		local count = 0
		for _ in pairs(weak) do count = count + 1 end
		local walk = {}
		for k in pairs(keyed) do walk[#walk + 1] = keyed[k] end
		print(n, "weak " .. count, "children " .. holder:getNumChildren(),
			"heap " .. collectgarbage("count") * 1024, walk[1] .. " " .. walk[25] .. " " .. walk[60])
	end
end)
