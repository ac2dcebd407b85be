-- The bundled example: what the engine draws. Everything moves on its own;
-- dragging (or clicking) moves the ring.

local W, H = application:getContentWidth(), application:getContentHeight()
application:setBackgroundColor(0x141a44)

stage:addChild(gradientMesh(W, H, 0x141a44, 0x4a2466))

-- Text in both font kinds: TrueType (rendered per text, and packed into one
-- texture for a given character set) and a bitmap font from a glyph file.
local title = TTFont.new("DejaVuSans.ttf", 34, true)
local labels = TTFont.new("DejaVuSans.ttf", 13, " abcdefghijklmnopqrstuvwxyz", true)
local pixel = Font.new("pixelfont.fnt", "pixelfont.png")

stage:addChild(centredText(title, "Velmora", W / 2, 48, 0xffffff))
stage:addChild(centredText(labels, "texture pack bitmaps", W / 2, 78, 0xc8d0ff))

-- Bitmaps cut from one texture pack, bobbing on the enter-frame event.
local pack = TexturePack.new("atlas.txt", "atlas.png", true)
local gems = {}
local names = {"star", "gem", "coin", "ruby", "star", "gem"}
for i, name in ipairs(names) do
	local region = TextureRegion.new(pack, pack:getLocation(name))
	local bitmap = Bitmap.new(region)
	bitmap:setAnchorPoint(0.5, 0.5)
	bitmap:setPosition(35 + (i - 1) * 50, 112)
	stage:addChild(bitmap)
	gems[i] = bitmap
end

-- Shapes: a spinning star and a regular hexagon whose colour a timer changes.
local starShape = Shape.new()
drawPolygon(starShape, 10, 38, 0.45, 0xffc933, 0x7a3d00)
starShape:setPosition(85, 215)
stage:addChild(starShape)

local hexColors = {0x39d98a, 0x3fa9f5, 0xf55f7a, 0xb58cff}
local hexagon = Shape.new()
drawPolygon(hexagon, 6, 36, 1, hexColors[1], 0xffffff)
hexagon:setPosition(235, 215)
stage:addChild(hexagon)
stage:addChild(centredText(labels, "shapes", W / 2, 275, 0xc8d0ff))

-- A movie clip: a ball dropping with a bounce, then thrown back up, looping.
local ballTexture = Texture.new("ball.png", true)
local ball = Bitmap.new(ballTexture)
ball:setAnchorPoint(0.5, 1)
local clip = MovieClip.new{
	{1, 45, ball, {y = {300, 380, "outBounce"}, x = {60, 160, "linear"}}},
	{46, 80, ball, {y = {380, 300, "outQuadratic"}, x = {160, 260, "linear"}}},
	{81, 125, ball, {y = {300, 380, "outBounce"}, x = {260, 160, "linear"}}},
	{126, 160, ball, {y = {380, 300, "outQuadratic"}, x = {160, 60, "linear"}}},
}
clip:setGotoAction(160, 1)
stage:addChild(clip)
stage:addChild(centredText(labels, "movie clip", W / 2, 400, 0xc8d0ff))

-- Touch: the ring follows the finger (or the mouse with its button held).
local ring = Bitmap.new(TextureRegion.new(pack, pack:getLocation("ring")))
ring:setAnchorPoint(0.5, 0.5)
ring:setPosition(W / 2, 440)
stage:addChild(ring)
local function follow(event)
	ring:setPosition(event.touch.x, event.touch.y)
end
stage:addEventListener(Event.TOUCHES_BEGIN, follow)
stage:addEventListener(Event.TOUCHES_MOVE, follow)

-- A timer counts seconds in the bitmap font and recolours the hexagon.
local counter = TextField.new(pixel, "TIME 0")
counter:setPosition(8, H - 8)
stage:addChild(counter)
local timer = Timer.new(1000, 0)
timer:addEventListener(Event.TIMER, function()
	local n = timer:getCurrentCount()
	counter:setText("TIME " .. n)
	drawPolygon(hexagon, 6, 36, 1, hexColors[n % #hexColors + 1], 0xffffff)
end)
timer:start()

local frame = 0
stage:addEventListener(Event.ENTER_FRAME, function(event)
	frame = frame + 1
	local t = event.time
	for i, bitmap in ipairs(gems) do
		bitmap:setY(112 + 10 * math.sin(t * 3 + i * 0.8))
		bitmap:setRotation(12 * math.sin(t * 2 + i))
	end
	starShape:setRotation(frame * 2)
	hexagon:setRotation(-frame)
	local s = 1 + 0.08 * math.sin(t * 4)
	ring:setScale(s, s)
end)

print("Velmora showcase: drag to move the ring")
