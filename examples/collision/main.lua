-- A collision world: bullets (sweep lines) fly at crates (rectangles); a
-- crate that is hit turns red. The world tests only the groups enabled
-- against each other, and only members inside its view.
application:setBackgroundColor(0x202028)
local W, H = application:getContentWidth(), application:getContentHeight()

local CRATES, BULLETS = 1, 2
local world = ColWorld.new()
world:setView(0, 0, W, H)
world:setAllCollisionGroupToGroup(false)
world:enableCollisionGroupToGroup(BULLETS, CRATES, true)

local function box(width, height, color)
	local s = Shape.new()
	s:setFillStyle(Shape.SOLID, color)
	s:beginPath()
	s:moveTo(0, 0) s:lineTo(width, 0) s:lineTo(width, height) s:lineTo(0, height)
	s:closePath()
	s:endPath()
	return s
end

local crates = {}
for i = 0, 3 do
	local crate = ColSprite.new()
	crate:setRectBound(0, 0, 40, 40)
	crate:setCollisionGroup(CRATES)
	crate:setPosition(60 + i * 60, 120 + (i % 2) * 60)
	crate.look = box(40, 40, 0x8a6d3b)
	crate:addChild(crate.look)
	stage:addChild(crate)
	world:addSprite(crate)
	crates[#crates + 1] = crate
end

local function fire(x, y, vx, vy)
	local bullet = ColSprite.new()
	bullet:setSweepLineBound(2)
	bullet:setCollisionGroup(BULLETS)
	bullet:setPosition(x, y)
	bullet:addChild(box(4, 4, 0xffffff))
	bullet.vx, bullet.vy = vx, vy
	function bullet:onUpdateOnScreen(dt)
		self:setPosition(self:getX() + self.vx * dt, self:getY() + self.vy * dt)
	end
	function bullet:onUpdateOffScreen(dt)
		world:removeSprite(self)
		self:removeFromParent()
	end
	stage:addChild(bullet)
	world:addSprite(bullet)
end

-- A volley now, then one more per touch (or click).
for i = 0, 3 do
	fire(80 + i * 60, H - 20, 0, -300)
end
stage:addEventListener(Event.TOUCHES_BEGIN, function(event)
	fire(event.touch.x, H - 20, 0, -300)
end)

stage:addEventListener(Event.ENTER_FRAME, function(event)
	world:updateWorld(stage, event.deltaTime)
	for _, crate in ipairs(crates) do
		if crate:getCollisionResultArray() and not crate.hit then
			crate.hit = true
			crate:removeChild(crate.look)
			crate.look = box(40, 40, 0xc0392b)
			crate:addChild(crate.look)
		end
	end
end)
