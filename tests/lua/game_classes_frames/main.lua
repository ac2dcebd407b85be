-- A particle system and a composite sprite driven from an enter-frame
-- listener, on render targets used as textures; the stage draws both every
-- frame.
local texture = RenderTarget.new(16, 16)
texture:clear(0xffffff)
local region = TextureRegion.new(texture)

local ps = ParticleSysSprite.new()
print("frame", ps:addTextureFrame(region))
ps:setKeyFrame({time = 0, speed = 0, alpha = 1})
ps:setKeyFrame({time = 1, speed = 60, alpha = 0})
print("emitter", ps:setEmitter({emitPerSec = 30, lifeTime = 0.1, x = {100, 120}, y = 200,
                               initVelAngle = {0, 360}}))
stage:addChild(ps)

local cs = CompositeSprite.new()
cs:addPart("body", {sprite = {name = "box", texture = region}})
cs:addPart("head", {sprite = {name = "box", texture = region}, parentAnchorY = 0, anchorY = 1})
cs:setPartParent("head", "body")
cs:addState("nod")
cs:setPartKeyFrame("nod", "head", {frame = 0, rotation = 0})
cs:setPartKeyFrame("nod", "head", {frame = 6, rotation = 30, offsetX = 6})
cs:setCurrentState("nod")
cs:setPosition(200, 100)
stage:addChild(cs)

local frames = 0
stage:addEventListener(Event.ENTER_FRAME, function()
	frames = frames + 1
	ps:updateSprite(1 / 30)
	cs:updateSprite(1 / 30)
	local x, y = cs:getPartPosition("head")
	print(frames, ps:getParticleCount(), ps:getEmitter(1).timePassed > 0, string.format("%.1f %.1f", x, y))
end)
