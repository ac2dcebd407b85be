local bitmap = Bitmap.new(Texture.new("sprite.png"))
bitmap:setPosition(10, 20)
stage:addChild(bitmap)
print(bitmap:getWidth(), bitmap:getHeight())
