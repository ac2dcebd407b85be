-- The prologue is in place before the first game file: classes built on
-- native ones, delayed calls over frames, blend modes and the sensor
-- modules.
local Badge = Core.class(Sprite)

function Badge:init(name)
	self.name = name
	self:setPosition(3, 4)
end

function Badge:postInit()
	self:setBlendMode(Sprite.ADD)
	print("badge", self.name, self:getX(), self:getY())
end

stage:addChild(Badge.new("gold"))

-- Delay 0 fires on the next frame; nothing but the engine keeps the timer.
Timer.delayedCall(0, function(word)
	print("delayed", word)
	collectgarbage()
	Timer.delayedCall(0, function(...)
		print("again", select("#", ...))
		application:exit()
	end)
end, "hello")

print(pcall(Sprite.setBlendMode, Sprite.new(), "glow"))
print(BlendFactor, Sprite.setBlendFunc)

local geo = require("geolocation")
print(geo == geolocation, Geolocation.isAvailable(), Gyroscope.isAvailable(), Accelerometer.isAvailable())
geo:start()
print(application:getAccelerometer())
