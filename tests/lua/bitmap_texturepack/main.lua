-- A texture pack from an index file and one packed from images at load time.
local pack = TexturePack.new("pack.txt", "pack.png")
print("index", pack:getWidth(), pack:getHeight())
print(pack:getLocation(1))
print(pack:getLocation(2))
print(pack:getLocation("blue"))
print(pack:getLocation(0))
print(pack:getLocation("white"))

local packed = TexturePack.new({"a.png", "b.png", "c.png"}, 1)
print("packed", packed:getWidth(), packed:getHeight())
for _, name in ipairs({"a.png", "b.png", "c.png"}) do
    print(name, packed:getLocation(name))
end

local bitmap = Bitmap.new(TextureRegion.new(pack, pack:getLocation("blue")))
bitmap:setAnchorPoint(0.5, 0.5)
bitmap:setPosition(100, 50)
stage:addChild(bitmap)
print("bounds", bitmap:getBounds(stage))
print("anchor", bitmap:getAnchorPoint())

print(pcall(TexturePack.new, "pack.txt", 5))
print(pcall(TexturePack.new, "none.txt", "pack.png"))
print(pcall(Texture.new, "none.png", false, {format = "rgb"}))
