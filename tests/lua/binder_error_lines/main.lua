-- Engine errors name the script's line that made the call, however the call
-- was reached: straight from the script, through a class's "new", from a
-- Lua class built on an engine class, through pcall, in a coroutine or in a
-- listener. Each case makes its call on a line of its own.
local box2d = require("box2d")
local texture = RenderTarget.new(8, 8)
local sprite = Sprite.new()
local shape = Shape.new()
local MyTarget = Core.class(RenderTarget)
local MyBitmap = Core.class(Bitmap)
local Base = Core.class(Sprite)
local Derived = Core.class(Base)
local notASprite = setmetatable({}, {__index = Sprite})

local cases = {
	{"RenderTarget size", function() RenderTarget.new(0, 5) end},
	{"RenderTarget width", function() RenderTarget.new() end},
	{"RenderTarget:clear", function() texture:clear("red") end},
	{"RenderTarget:draw", function() texture:draw(texture) end},
	{"Texture file name", function() Texture.new() end},
	{"Texture missing", function() Texture.new("missing.png") end},
	{"Texture too large", function() Texture.new("big.png") end},
	{"Texture options", function() Texture.new("big.png", false, 5) end},
	{"Texture wrap", function() Texture.new("big.png", false, {wrap = "round"}) end},
	{"TexturePack kinds", function() TexturePack.new(1, 2) end},
	{"TexturePack missing", function() TexturePack.new("missing.txt", "missing.png") end},
	{"TexturePack list", function() TexturePack.new({"a.png", 5, {}}) end},
	{"TextureRegion", function() TextureRegion.new(texture, "x") end},
	{"Bitmap", function() Bitmap.new(5) end},
	{"Bitmap anchor", function() Bitmap.new(texture):setAnchorPoint("x") end},
	{"Dib", function() Dib.new() end},
	{"Sprite:setPosition", function() sprite:setPosition("x", 1) end},
	{"Sprite.setPosition", function() Sprite.setPosition(5, 1, 2) end},
	{"bad self", function() notASprite:setX(1) end},
	{"Sprite:addChild", function() sprite:addChild(sprite) end},
	{"Sprite:setBlendMode", function() sprite:setBlendMode("glow") end},
	{"Shape:setFillStyle", function() shape:setFillStyle("stripes") end},
	{"Matrix", function() Matrix.new("x") end},
	{"Timer", function() Timer.new("soon") end},
	{"Timer.delayedCall", function() Timer.delayedCall(10, 5) end},
	{"MovieClip", function() MovieClip.new({}) end},
	{"TextField", function() TextField.new(5) end},
	{"Font", function() Font.new("missing.txt", "missing.png") end},
	{"TTFont", function() TTFont.new("missing.ttf", 12) end},
	{"Mesh", function() Mesh.new():setVertex("x") end},
	{"TileMap", function() TileMap.new(2, 2, 5, 8, 8) end},
	{"Sound", function() Sound.new("missing.wav") end},
	{"UrlLoader", function() UrlLoader.new(5, "PATCH") end},
	{"Event", function() Event.new() end},
	{"EventDispatcher", function() EventDispatcher.new():addEventListener() end},
	{"ColWorld", function() ColWorld.new():getInRange(0, "x", 0, 1) end},
	{"ColSprite", function() ColSprite.new():setCollisionGroup("x") end},
	{"ParticleSysSprite", function() ParticleSysSprite.new():updateSprite("x") end},
	{"CompositeSprite", function() CompositeSprite.new():addPart({}) end},
	{"CompositeSprite message", function() CompositeSprite.new():addState("") end},
	{"CompositeSprite key frame", function() Core.class(CompositeSprite).new():setPartKeyFrame("s", "p", {}) end},
	{"ParticleSysSprite message", function() ParticleSysSprite.new():setKeyFrame(5) end},
	{"box2d World", function() box2d.World.new("x") end},
	{"Lua class size", function() MyTarget.new(0, 5) end},
	{"Lua class argument", function() MyBitmap.new(5) end},
	{"Lua class method", function() Derived.new():setPosition("x", 1) end},
	{"Lua class of a Lua class", function() Core.class(Derived).new():addChild(5) end},
	{"coroutine", function() error(select(2, coroutine.resume(coroutine.create(function() RenderTarget.new(1, 0) end))), 0) end},
	{"listener", function()
		local dispatcher = EventDispatcher.new()
		dispatcher:addEventListener("poke", function() Bitmap.new(nil) end)
		dispatcher:dispatchEvent(Event.new("poke"))
	end},
}

for _, case in ipairs(cases) do
	local ok, message = pcall(case[2])
	print(case[1] .. ": " .. (ok and "no error" or tostring(message)))
end

-- Handed straight to pcall, a native function has no script line of its
-- own: its error names the line that called pcall.
print("pcall:", pcall(RenderTarget.new, 0, 5))
print("pcall:", pcall(Sprite.setPosition, sprite, "x"))
print("pcall:", pcall(MyTarget.new, 1, 0))

-- Uncaught, the same error ends the run with that line.
RenderTarget.new(5000, 1)
