-- Under an address-space limit: Lua's memory run out under pcall, dropped
-- and collected, gives its room back (a large render target is made and
-- drawn the next frame); then render targets made until one is refused,
-- and textures of distinct files loaded until one is, each dropped too;
-- every frame after is drawn and the run ends with its exit save and
-- status 0.
local function exhaust()
	local grow = {}
	for i = 1, 1e12 do grow[i] = {i} end
end

local shown = Sprite.new()
stage:addChild(shown)
for i = 1, 200 do
	local shape = Shape.new()
	shape:setFillStyle(Shape.SOLID, i * 997)
	shape:beginPath()
	shape:moveTo(i, i)
	shape:lineTo(i + 64, i)
	shape:lineTo(i + 64, i + 64)
	shape:lineTo(i, i + 64)
	shape:closePath()
	shape:endPath()
	shown:addChild(shape)
end

local frames = 0
stage:addEventListener(Event.ENTER_FRAME, function()
	frames = frames + 1
	if frames == 2 then
		print(pcall(exhaust))
		collectgarbage()
	elseif frames == 3 then
		local target = RenderTarget.new(2048, 2048, false, true)
		target:draw(shown)
		stage:addChild(Bitmap.new(target))
		print("drawn after")
	elseif frames == 5 then
		local targets = {}
		local ok, message = pcall(function()
			for i = 1, 1000 do
				targets[i] = RenderTarget.new(4096, 4096, false, true)
				targets[i]:draw(shown)
				shown:addChild(Bitmap.new(targets[i]))
			end
		end)
		print(ok, message, #targets > 0)
		while shown:getNumChildren() > 200 do shown:removeChildAt(shown:getNumChildren()) end
		targets = nil
		collectgarbage()
	elseif frames == 7 then
		local png = io.open("large.png", "rb"):read("*a")
		local textures = {}
		local ok, message = pcall(function()
			for i = 1, 1000 do
				local name = "|D|large" .. i .. ".png"
				local file = io.open(name, "wb")
				file:write(png)
				file:close()
				textures[i] = Texture.new(name)
				shown:addChild(Bitmap.new(textures[i]))
			end
		end)
		print(ok, (message:gsub("large%d+", "largeN")), #textures > 0)
		while shown:getNumChildren() > 200 do shown:removeChildAt(shown:getNumChildren()) end
		textures = nil
		collectgarbage()
	end
	shown:setX(frames % 3)
end)

stage:addEventListener(Event.APPLICATION_EXIT, function()
	local file = assert(io.open("|D|save.txt", "w"))
	file:write("frames ", frames)
	file:close()
	print(io.open("|D|save.txt"):read("*a"))
end)
