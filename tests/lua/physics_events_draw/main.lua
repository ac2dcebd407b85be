-- Contact events, a joint and debug drawing through the player: a ball on
-- a rope falls onto a static box; the debug draw on the stage shows the box
-- and the ball resting on it at the end of its rope.
require "box2d"

local world = b2.World.new(0, 10)
local box = b2.PolygonShape.new()
box:setAsBox(24, 6)
local ground = world:createBody{position = {x = 32, y = 52}}
ground:createFixture{shape = box}
local ball = world:createBody{type = b2.DYNAMIC_BODY, position = {x = 32, y = 20}}
ball:createFixture{shape = b2.CircleShape.new(0, 0, 8), density = 1}
-- Bodies joined do not collide: the rope hangs from a body of its own.
local hook = world:createBody{position = {x = 32, y = 4}}
local rope = world:createJoint(b2.createRopeJointDef(hook, ball, 32, 4, 32, 20, 40))

local counts = {}
for _, t in ipairs{Event.BEGIN_CONTACT, Event.END_CONTACT, Event.PRE_SOLVE, Event.POST_SOLVE} do
	world:addEventListener(t, function(event)
		counts[t] = (counts[t] or 0) + 1
	end)
end

local draw = b2.DebugDraw.new()
world:setDebugDraw(draw)
stage:addChild(draw)

local frames = 0
stage:addEventListener(Event.ENTER_FRAME, function()
	frames = frames + 1
	if frames == 1 then
		for i = 1, 120 do world:step(1 / 60, 8, 3) end
		local x, y = ball:getPosition()
		print(string.format("ball at %.0f, %.0f; rope %d, %.0f", x, y, rope:getType(), rope:getMaxLength()))
		print("events", counts.beginContact, counts.endContact, counts.preSolve ~= nil, counts.postSolve ~= nil)
		print(pcall(world.__contact.isTouching, world.__contact))
	end
end)
