-- The physics module through the player: a ball falls into a chain cup
-- and a sprite follows it frame by frame.
require "box2d"
print(type(b2.World), b2.getScale())

local world = b2.World.new(0, 9.8)
local cup = b2.ChainShape.new()
cup:createChain(60, 100, 60, 300, 260, 300, 260, 100)
world:createBody{}:createFixture{shape = cup}

local ball = world:createBody{type = b2.DYNAMIC_BODY, position = {x = 160, y = 150}}
ball:createFixture{shape = b2.CircleShape.new(0, 0, 20), density = 1, restitution = 0}

local sprite = Sprite.new()
stage:addChild(sprite)

local frames = 0
stage:addEventListener(Event.ENTER_FRAME, function()
	world:step(1 / 60, 8, 3)
	sprite:setPosition(ball:getPosition())
	frames = frames + 1
	if frames == 9 then
		for i = 1, 240 do world:step(1 / 60, 8, 3) end
		local x, y = ball:getPosition()
		print(string.format("ball at %.0f, %.0f; sprite moved: %s", x, y, tostring(sprite:getY() > 150)))
		print(pcall(world.rayCast, world, 0, 0, 0, 0, print))
	end
end)
