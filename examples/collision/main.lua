-- A collision world: bullets (sweep lines) fly at crates (rectangles); a
-- crate that is hit turns red. The world tests only the groups enabled
-- against each other, and only members inside its view.
application:setBackgroundColor(0x202028)
local W, H = application:getContentWidth(), application:getContentHeight()

local CRATES, BULLETS = 1, 2
local SIZE = 40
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
for i = 1, 4 do
	local crate = ColSprite.new()
	crate.number = i
	-- The art runs from (0, 0) to (SIZE, SIZE); a rectangle bound is given
	-- by its centre and size, so its centre is the art's.
	crate:setRectBound(SIZE / 2, SIZE / 2, SIZE, SIZE)
	crate:setCollisionGroup(CRATES)
	crate:setPosition(i * 60, 120 + (i % 2) * 60)
	crate.look = box(SIZE, SIZE, 0x8a6d3b)
	crate:addChild(crate.look)
	stage:addChild(crate)
	world:addSprite(crate)
	crates[#crates + 1] = crate
end

local function fire(x, y, vx, vy)
	local bullet = ColSprite.new()
	bullet:setSweepLineBound()
	bullet:setCollisionGroup(BULLETS)
	bullet:setPosition(x, y)
	local look = box(4, 4, 0xffffff)
	look:setPosition(-2, -2)
	bullet:addChild(look)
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

-- A volley now: through the middle of the first three crates, and just past
-- the left side of the fourth, which it misses. One more per touch (or click).
for i = 1, 3 do
	fire(crates[i]:getX() + SIZE / 2, H - 20, 0, -400)
end
fire(crates[4]:getX() - 6, H - 20, 0, -400)
stage:addEventListener(Event.TOUCHES_BEGIN, function(event)
	fire(event.touch.x, H - 20, 0, -400)
end)

stage:addEventListener(Event.ENTER_FRAME, function(event)
	world:updateWorld(stage, event.deltaTime)
	for _, crate in ipairs(crates) do
		-- Each hit is an array: the other sprite, then the point.
		local hit = (crate:getCollisionResultArray() or {})[1]
		if hit and not crate.hit then
			crate.hit = true
			crate:removeChild(crate.look)
			crate.look = box(SIZE, SIZE, 0xc0392b)
			crate:addChild(crate.look)
			print(("crate %d hit at %d, %d"):format(crate.number, hit[2] - crate:getX(), hit[3] - crate:getY()))
		end
	end
end)
