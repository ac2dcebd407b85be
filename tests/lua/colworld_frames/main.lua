-- A collision world run by an enter-frame listener: two bullets (sweep
-- lines) fly through a wall (a rectangle) and each other; the wall draws
-- its bound.
local world = ColWorld.new()
world:setView(0, 0, 320, 480)
world:setAllCollisionGroupToGroup(false)
world:enableCollisionGroupToGroup(0, 1, true)
world:enableCollisionGroupToGroup(0, 0, true)

local wall = ColSprite.new()
wall.name = "wall"
wall:setRectBound(0, 0, 20, 200)
wall:setPosition(160, 240)
wall:setCollisionGroup(1)
wall:setDebuggingDraw(true)
stage:addChild(wall)
world:addSprite(wall)

local function bullet(name, x, y, vx, vy)
	local b = ColSprite.new()
	b.name, b.vx, b.vy = name, vx, vy
	b:setSweepLineBound(1)
	b:setPosition(x, y)
	b:setDebuggingDraw(true)
	function b:onShown() print(self.name .. " shown") end
	function b:onUpdateOnScreen(dt)
		self:setPosition(self:getX() + self.vx, self:getY() + self.vy)
	end
	function b:onUpdateOffScreen(dt) print(self.name .. " off screen") end
	stage:addChild(b)
	world:addSprite(b)
	return b
end
local a = bullet("a", 100, 240, 30, 0)
local b = bullet("b", 130, 200, 0, 30)

local frame = 0
stage:addEventListener(Event.ENTER_FRAME, function()
	frame = frame + 1
	world:updateWorld(stage, 1 / 60)
	for _, s in ipairs({a, b, wall}) do
		local results = s:getCollisionResultArray()
		if results then
			local names = {}
			for i, r in ipairs(results) do names[i] = r[1].name .. "@" .. r[2] .. "," .. r[3] end
			print(frame, s.name, table.concat(names, " "))
		end
	end
	if frame == 3 then
		local hit, s, x, y, nx, ny = world:raycast({1}, 0, 240, 320, 240)
		print("ray", hit, s.name, x, y, nx, ny)
		print("ray miss", world:raycast({1}, 0, 0, 320, 0))
	end
	if frame == 6 then
		a:setPosition(5000, 0)
	end
end)
