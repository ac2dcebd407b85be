-- Springs of rest length 0 and ropes let go along the line through their
-- anchor pass it and swing back. expected.txt holds what LÖVE 11.4 prints
-- for the very same scenes (its Box2D 2.3, love.physics with 30 pixels a
-- metre, world:update(1 / 60)), to a tenth of a pixel.
require "box2d"

local function newWorld(gravityY)
	local world = b2.World.new(0, gravityY)
	return world, world:createBody{}
end

local function ball(world, x, y)
	local body = world:createBody{type = b2.DYNAMIC_BODY, position = {x = x, y = y}}
	body:createFixture{shape = b2.CircleShape.new(0, 0, 10), density = 1}
	return body
end

local function box(world, x, y, halfWidth, halfHeight)
	local body = world:createBody{type = b2.DYNAMIC_BODY, position = {x = x, y = y}}
	local shape = b2.PolygonShape.new()
	shape:setAsBox(halfWidth, halfHeight)
	body:createFixture{shape = shape, density = 1}
	return body
end

local function distance(world, a, b, x1, y1, x2, y2)
	return world:createJoint(b2.createDistanceJointDef(a, b, x1, y1, x2, y2))
end

local function rope(world, a, b, x1, y1, x2, y2, maxLength)
	return world:createJoint(b2.createRopeJointDef(a, b, x1, y1, x2, y2, maxLength))
end

local function push(body, vx, vy) body:setLinearVelocity(vx, vy) end

local function step(world) world:step(1 / 60, 8, 3) end

-- Scenes (the same for LÖVE from here on)

local function px(v)
	local s = string.format("%.1f", v)
	return s == "-0.0" and "0.0" or s
end

-- Steps the world, printing one coordinate of the body every tenth step,
-- and its least and greatest value.
local function trace(name, world, body, steps, axis)
	local low, high, line = math.huge, -math.huge, {}
	for i = 1, steps do
		step(world)
		local x, y = body:getPosition()
		local v = axis == "y" and y or x
		low, high = math.min(low, v), math.max(high, v)
		if i % 10 == 0 then line[#line + 1] = px(v) end
	end
	print(name, "least " .. px(low), "greatest " .. px(high))
	print(table.concat(line, " "))
end

-- A ball at (x, y) held from the anchor (100, 100) by a spring (rest
-- length, frequency, damping ratio), a rope (maximum length) or both, and
-- set moving, or not.
local cases = {
	-- Pulled back to x = 200 on a spring of rest length 0.
	{"spring of rest length 0, damping 0", 0, 200, 100, 240, spring = {0, 0.8, 0}},
	{"spring of rest length 0, damping 0.1", 0, 200, 100, 240, spring = {0, 0.8, 0.1}},
	-- Rest length 10: the spring pushes the body on once past the anchor.
	{"spring of rest length 10", 0, 200, 100, 240, spring = {10, 0.8}},
	-- Dropped from straight above the anchor: through it, and held 90 below.
	{"rope, dropped", 9.8, 100, 40, 120, "y", rope = 90},
	-- Thrown at the anchor: the rope catches it 60 past the anchor and the
	-- spring pulls it back.
	{"spring and rope", 0, 150, 100, 240, spring = {0, 0.8}, rope = 60, push = {-9, 0}},
	-- Slack, then taut: released level with the anchor, 60 from it.
	{"rope, slack then taut", 9.8, 160, 100, 120, "y", rope = 90},
	-- A rod (0 Hz) of length 0 holds its body on the anchor.
	{"rod of length 0", 9.8, 100, 100, 60, spring = {0, 0}, push = {2, 0}},
}
for _, case in ipairs(cases) do
	local name, gravityY, x, y, steps, axis = unpack(case)
	local world, ground = newWorld(gravityY)
	local body = ball(world, x, y)
	if case.spring then
		local joint = distance(world, ground, body, 100, 100, x, y)
		joint:setLength(case.spring[1])
		joint:setFrequency(case.spring[2])
		joint:setDampingRatio(case.spring[3] or 0)
	end
	if case.rope then rope(world, ground, body, 100, 100, x, y, case.rope) end
	if case.push then push(body, case.push[1], case.push[2]) end
	trace(name, world, body, steps, axis)
end

-- A platform on two springs catches a ball that tips it, beside a ball on
-- a spring of rest length 0 to a post under it: the springs solved with
-- the contacts, turning the bodies they hold.
do
	local world, ground = newWorld(9.8)
	local platform = box(world, 160, 200, 30, 5)
	for _, x in ipairs{130, 190} do
		local joint = distance(world, ground, platform, x, 260, x, 200)
		joint:setFrequency(2)
		joint:setDampingRatio(0.2)
	end
	local falling = ball(world, 165, 100)
	local bungee = ball(world, 300, 150)
	local joint = distance(world, ground, bungee, 300, 200, 300, 150)
	joint:setLength(0)
	joint:setFrequency(1.2)
	print("platform y, angle (degrees); ball x, y; bungee y")
	for i = 1, 180 do
		step(world)
		if i % 30 == 0 then
			local _, y = platform:getPosition()
			local bx, by = falling:getPosition()
			print(px(y), px(math.deg(platform:getAngle())), px(bx), px(by), px(select(2, bungee:getPosition())))
		end
	end
end

-- Lengths as given, 0 included.
do
	local world, ground = newWorld(0)
	local body = ball(world, 100, 100)
	local joint = distance(world, ground, body, 100, 100, 100, 100)
	local lengths = {joint:getLength()}
	joint:setLength(0.01)
	lengths[#lengths + 1] = joint:getLength()
	local r = rope(world, ground, body, 100, 100, 100, 100, 0)
	lengths[#lengths + 1] = r:getMaxLength()
	r:setMaxLength(0.01)
	lengths[#lengths + 1] = r:getMaxLength()
	for i, v in ipairs(lengths) do lengths[i] = string.format("%.3f", v) end
	print("lengths", table.concat(lengths, " "))
end
