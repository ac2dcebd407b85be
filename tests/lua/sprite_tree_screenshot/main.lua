-- The tree's transforms, visibility, colour transform and child order as
-- they end up on screen (40 x 40, white background).
local function square(color)
	local s = Shape.new()
	s:setFillStyle(Shape.SOLID, color)
	s:beginPath()
	s:moveTo(0, 0)
	s:lineTo(5, 0)
	s:lineTo(5, 5)
	s:lineTo(0, 5)
	s:closePath()
	s:endPath()
	return s
end

application:setBackgroundColor(0xffffff)
local group = Sprite.new()
group:setPosition(4, 4)
group:setScale(2)
stage:addChild(group)

local red = square(0xff0000)          -- (4, 4) to (14, 14)
group:addChild(red)
local green = square(0x00ff00)        -- (24, 4) to (34, 14)
green:setX(10)
group:addChild(green)
local hidden = square(0x0000ff)       -- (4, 24): not drawn
hidden:setY(10)
hidden:setVisible(false)
group:addChild(hidden)
local tinted = square(0xffffff)       -- (24, 24): white times (0, 0, 1) = blue
tinted:setPosition(10, 10)
tinted:setColorTransform(0, 0, 1, 1)
group:addChild(tinted)
local cover = square(0x000000)        -- under red once red moves to the end
cover:setPosition(2.5, 2.5)
group:addChildAt(cover, 1)
group:addChild(red)

print(group:getNumChildren(), group:getChildAt(5) == red, group:getChildIndex(cover))
print(group:getBounds(stage))
