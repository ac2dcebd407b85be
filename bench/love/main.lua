-- The player's benchmark scenes written for LÖVE, for the side-by-side
-- figures of bench/love.sh. VELMORA_BENCH_SCENE picks one: sprites (N of
-- VELMORA_BENCH_SPRITES bouncing images), text (300 text objects whose texts
-- change every frame), particles (5,000 a second living two seconds) or
-- physics (VELMORA_BENCH_BODIES bodies falling into a box). Each prints the
-- same line as the player's scene, with the median frame interval ("all")
-- and their mean in brackets, which takes in any stall, and the process's
-- CPU time per frame ("cpu").
-- LÖVE runs LuaJIT, whose math.random gives other numbers than Lua 5.1's
-- from the same seed: the sprites match in their distributions, not point by
-- point; the physics bodies, whose starting places matter, come from the
-- player's scene's own generator. Images are drawn unfiltered where the player's scene draws them so.

local SCENE = os.getenv("VELMORA_BENCH_SCENE") or "sprites"
local W, H = 320, 480
local frame, previous = 0, nil
local cpuStart
local times = {}
local WARM, FRAMES = 30, 300

local function median(t)
	table.sort(t)
	local n = #t
	return (n % 2 == 1 and t[(n + 1) / 2] or (t[n / 2] + t[n / 2 + 1]) / 2) * 1000
end

local function mean(t)
	local sum = 0
	for _, v in ipairs(t) do sum = sum + v end
	return sum / #t * 1000
end

local scenes = {}

function scenes.sprites()
	local n = tonumber(os.getenv("VELMORA_BENCH_SPRITES")) or 1000
	local image = love.graphics.newImage("ball.png")
	image:setFilter("nearest", "nearest")
	local size = image:getWidth()
	local maxX, maxY = W - size, H - size
	local xs, ys, vxs, vys = {}, {}, {}, {}
	math.randomseed(1)
	for i = 1, n do
		xs[i], ys[i] = math.random() * maxX, math.random() * maxY
		vxs[i], vys[i] = math.random() * 4 - 2, math.random() * 4 - 2
	end
	local s = {name = string.format("sprites %d", n)}
	function s.update()
		for i = 1, n do
			local x, y = xs[i] + vxs[i], ys[i] + vys[i]
			if x < 0 or x > maxX then vxs[i] = -vxs[i]; x = xs[i] end
			if y < 0 or y > maxY then vys[i] = -vys[i]; y = ys[i] end
			xs[i], ys[i] = x, y
		end
	end
	function s.draw()
		for i = 1, n do love.graphics.draw(image, xs[i], ys[i]) end
	end
	return s
end

function scenes.text()
	WARM, FRAMES = 60, 200
	local file = assert(io.open("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", "rb"))
	local data = love.filesystem.newFileData(file:read("*a"), "DejaVuSans.ttf")
	file:close()
	local font = love.graphics.newFont(data, 12)
	local texts = {}
	for i = 1, 1000 do texts[i] = string.format("%d.%02d", i * 37 % 1000, i % 100) end
	love.graphics.setFont(font)
	local s = {name = "text 300 changing"}
	function s.update() end
	-- print is LÖVE's fast path for text that changes (a Text object
	-- rebuilds its own vertex buffer on every set).
	function s.draw()
		-- The player's fields stand on their baseline; LÖVE's on their top.
		local lift = 14 - font:getAscent()
		for i = 1, 300 do
			love.graphics.print(texts[(frame + i) % 1000 + 1], (i - 1) % 10 * 32, math.floor((i - 1) / 10) * 16 + lift)
		end
	end
	return s
end

function scenes.particles()
	WARM, FRAMES = 180, 200
	local image = love.graphics.newImage("ball.png")
	local ps = love.graphics.newParticleSystem(image, 12000)
	ps:setPosition(W / 2, H / 2)
	ps:setEmissionRate(5000)
	ps:setParticleLifetime(1.9, 2.1)
	ps:setEmissionArea("uniform", 20, 20)
	ps:setSpread(2 * math.pi)
	-- Speed 40 rising to 120, a turn of 60 degrees, fading out while growing
	-- to twice its size and turning 120 degrees: the player's key frames.
	ps:setSpeed(40)
	ps:setRadialAcceleration(40)
	ps:setTangentialAcceleration(40)
	ps:setColors(1, 1, 1, 1, 1, 1, 1, 0.5, 1, 1, 1, 0)
	ps:setSizes(0.75, 1.125, 1.5)
	ps:setSizeVariation(0.5)
	ps:setRotation(0, math.pi)
	ps:setSpin(math.rad(60))
	local s = {name = "particles 5000 a second"}
	function s.update() ps:update(1 / 60) end
	function s.draw() love.graphics.draw(ps) end
	return s
end

function scenes.physics()
	WARM, FRAMES = 300, 200
	local n = tonumber(os.getenv("VELMORA_BENCH_BODIES")) or 2000
	love.physics.setMeter(30)
	local image = love.graphics.newImage("ball.png")
	image:setFilter("nearest", "nearest")
	local radius = image:getWidth() / 2
	if n > 200 then radius = math.min(radius, math.sqrt(W * H * 0.4 / n) / 2) end
	local world = love.physics.newWorld(0, 9.8 * 30, true)
	local walls = love.physics.newBody(world, 0, 0, "static")
	love.physics.newFixture(walls, love.physics.newChainShape(true, 0, 0, W, 0, W, H, 0, H))
	local circle = love.physics.newCircleShape(radius)
	local box = love.physics.newRectangleShape(radius * 2, radius * 2)
	local bodies = {}
	-- The player's scene's generator: the bodies start in the same places.
	local seed = tonumber(os.getenv("VELMORA_BENCH_SEED")) or 1
	local function random()
		seed = seed * 16807 % 2147483647
		return seed / 2147483647
	end
	for i = 1, n do
		local body = love.physics.newBody(world, radius + random() * (W - 2 * radius),
			radius + random() * H * 0.5, "dynamic")
		local fixture = love.physics.newFixture(body, i % 2 == 0 and circle or box, 1)
		fixture:setFriction(0.3)
		fixture:setRestitution(0.2)
		bodies[i] = body
	end
	local steps = {}
	local s = {name = string.format("physics %d bodies", n)}
	function s.update()
		local t = love.timer.getTime()
		world:update(1 / 60, 8, 3)
		if frame > WARM then steps[#steps + 1] = love.timer.getTime() - t end
	end
	function s.finish()
		local awake = 0
		for i = 1, n do if bodies[i]:isAwake() then awake = awake + 1 end end
		return string.format(" (%d awake, %d contacts), step %.3f ms", awake, world:getContactCount(), median(steps))
	end
	local scale = radius * 2 / image:getWidth()
	local half = image:getWidth() / 2
	function s.draw()
		for i = 1, n do
			local b = bodies[i]
			love.graphics.draw(image, b:getX(), b:getY(), b:getAngle(), scale, scale, half, half)
		end
	end
	return s
end

local scene

function love.load()
	scene = assert(scenes[SCENE], "no scene " .. SCENE)()
	-- The scene's own frame counts unless the environment sets them, as for the player.
	WARM = tonumber(os.getenv("VELMORA_BENCH_WARM")) or WARM
	FRAMES = tonumber(os.getenv("VELMORA_BENCH_FRAMES")) or FRAMES
end

function love.update()
	local now = love.timer.getTime()
	frame = frame + 1
	if frame > WARM and frame <= WARM + FRAMES then times[#times + 1] = now - previous end
	if frame == WARM + 1 then cpuStart = os.clock() end
	previous = now
	scene.update()
	if frame == WARM + FRAMES then
		print(string.format("love %s%s: all %.3f (%.3f) ms per frame; cpu %.3f ms per frame", scene.name,
			scene.finish and scene.finish() or "", median(times), mean(times), (os.clock() - cpuStart) / (FRAMES - 1) * 1000))
		love.event.quit()
	end
end

-- LÖVE's own loop, without the millisecond it sleeps after every frame:
-- the player runs unpaced, so neither side waits for anything but its
-- frame.
function love.run()
	love.load(love.arg.parseGameArguments(arg), arg)
	love.timer.step()
	return function()
		love.event.pump()
		for name, a, b, c, d, e, f in love.event.poll() do
			if name == "quit" then
				return a or 0
			end
			love.handlers[name](a, b, c, d, e, f)
		end
		love.update(love.timer.step())
		if love.graphics.isActive() then
			love.graphics.origin()
			love.graphics.clear(love.graphics.getBackgroundColor())
			love.draw()
			love.graphics.present()
		end
	end
end

function love.draw()
	scene.draw()
end
