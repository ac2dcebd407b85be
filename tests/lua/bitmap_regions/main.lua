-- Regions with padding, anchors and scale, drawn; the frame is compared
-- with reference.png (white background, nearest filtering).
local pack = TexturePack.new("pack.txt", "pack.png")

-- blue column with padding (2, 3, 4, 5): drawn at (2, 3), 4 x 8
local blue = Bitmap.new(TextureRegion.new(pack, pack:getLocation("blue")))
stage:addChild(blue)

-- green column with padding 1, scaled 2 at (0, 20): drawn at (2, 22), 8 x 16
local green = Bitmap.new(TextureRegion.new(pack, pack:getLocation("green")))
green:setPosition(0, 20)
green:setScale(2)
stage:addChild(green)

-- the whole 16 x 8 texture anchored at its far corner in the screen's corner
local whole = Bitmap.new(pack)
whole:setAnchorPoint(1, 1)
whole:setPosition(40, 60)
stage:addChild(whole)

-- a 16 x 16 image packed at load time, centred on (20, 20)
local packed = TexturePack.new({"c.png"})
local c = Bitmap.new(TextureRegion.new(packed, packed:getLocation("c.png")))
c:setAnchorPoint(0.5, 0.5)
c:setPosition(20, 20)
stage:addChild(c)

print(blue:getWidth(), blue:getHeight(), green:getWidth(), whole:getBounds(stage))
