-- Physics: balls fall into a box; every hit plays a sound, throws a burst of
-- sparks and counts. Touch (or click) to drop another ball.
require "box2d"

local W, H = application:getContentWidth(), application:getContentHeight()
application:setBackgroundColor(0x1b2430)

local world = b2.World.new(0, 9.8)

-- The box: three static edges, drawn as a shape too.
local ground = world:createBody{type = b2.STATIC_BODY}
for _, edge in ipairs{{20, 60, 20, H - 20}, {20, H - 20, W - 20, H - 20}, {W - 20, H - 20, W - 20, 60}} do
	ground:createFixture{shape = b2.EdgeShape.new(unpack(edge)), friction = 0.4}
end
local walls = Shape.new()
walls:setLineStyle(3, 0x8fa3bf)
walls:beginPath()
walls:moveTo(20, 60) walls:lineTo(20, H - 20) walls:lineTo(W - 20, H - 20) walls:lineTo(W - 20, 60)
walls:endPath()
stage:addChild(walls)

-- Sparks: one particle system, a short one-time emitter per hit.
local spark = RenderTarget.new(6, 6)
spark:clear(0xffd166)
local sparks = ParticleSysSprite.new()
sparks:addTextureFrame(TextureRegion.new(spark))
sparks:setKeyFrame{time = 0, speed = 90, alpha = 1}
sparks:setKeyFrame{time = 1, speed = 10, alpha = 0}
stage:addChild(sparks)

local hitSound = Sound.new("hit.wav")
local font = TTFont.new("DejaVuSans.ttf", 18)
local score = TextField.new(font, "hits: 0")
score:setTextColor(0xffffff)
score:setPosition(24, 40)
stage:addChild(score)

local balls = {}
local function addBall(x, y, radius)
	local body = world:createBody{type = b2.DYNAMIC_BODY, position = {x = x, y = y}}
	body:createFixture{shape = b2.CircleShape.new(0, 0, radius), density = 1, restitution = 0.6, friction = 0.3}
	local disc = Shape.new()
	disc:setFillStyle(Shape.SOLID, 0x4cc9f0)
	disc:beginPath()
	for i = 0, 23 do
		local a = i / 24 * 2 * math.pi
		if i == 0 then disc:moveTo(radius, 0) else disc:lineTo(radius * math.cos(a), radius * math.sin(a)) end
	end
	disc:closePath()
	disc:endPath()
	stage:addChild(disc)
	balls[#balls + 1] = {body = body, sprite = disc}
end
for i = 1, 5 do
	addBall(60 + i * 40, 250 + i * 36, 12 + i * 2)
end

local hits = 0
world:addEventListener(Event.BEGIN_CONTACT, function(event)
	local x, y = event.fixtureA:getBody():getPosition()
	local bx, by = event.fixtureB:getBody():getPosition()
	if event.fixtureA:getBody() == ground then x, y = bx, by end
	hits = hits + 1
	score:setText("hits: " .. hits)
	hitSound:play()
	sparks:setEmitter{emitPerSec = 240, lifeTime = 0.4, oneTime = true,
	                  x = x, y = y, initVelAngle = {0, 360}}
end)

stage:addEventListener(Event.TOUCHES_BEGIN, function(event)
	addBall(event.touch.x, math.max(event.touch.y, 80), 14)
end)

stage:addEventListener(Event.ENTER_FRAME, function(event)
	world:step(1 / 60, 8, 3)
	for _, ball in ipairs(balls) do
		ball.sprite:setPosition(ball.body:getPosition())
		ball.sprite:setRotation(ball.body:getAngle() * 180 / math.pi)
	end
	sparks:updateSprite(event.deltaTime)
end)
