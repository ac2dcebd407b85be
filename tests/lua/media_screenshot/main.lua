-- The plugin's names, then a screenshot of the next frame: viewport-sized,
-- rows top first, opaque; two requests give two files.
local media = require "media"
print(media == mediamanager, Event.MEDIA_RECEIVE, Event.MEDIA_CANCEL, Event.VIDEO_COMPLETE, media:isCameraAvailable())
media:takePicture()

application:setBackgroundColor(0x336699)
local corner = Shape.new()
corner:setFillStyle(Shape.SOLID, 0xFF0000, 0.5)
corner:beginPath()
corner:moveTo(0, 0) corner:lineTo(10, 0) corner:lineTo(10, 10) corner:lineTo(0, 10) corner:closePath()
corner:endPath()
stage:addChild(corner)

local paths = {}
media:addEventListener(Event.MEDIA_RECEIVE, function(event)
	local image = Media.new(event.path)
	local r, g, b, a = image:getPixel(1, 1)
	print(event.path:sub(-12), image:getWidth(), image:getHeight(), math.abs(r - 153) < 3, math.abs(g - 51) < 3, math.abs(b - 76) < 3, a)
	print(image:getPixel(40, 30))
	paths[#paths + 1] = event.path
	if #paths == 2 then print(paths[1] ~= paths[2]) end
end)
media:addEventListener(Event.MEDIA_CANCEL, function() print("cancelled") end)
media:takeScreenshot()
media:takeScreenshot()
