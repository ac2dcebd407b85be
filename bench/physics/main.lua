-- 200 dynamic bodies fall into a box; every frame steps the world once and
-- copies each body's position and angle to its bitmap. After a warm-up
-- (the pile settles, the engine's pools fill) it measures, per frame, the
-- step and the copying (medians, means in brackets), the Lua memory
-- allocated meanwhile (collector stopped, so any growth shows) and the
-- process's CPU time per frame.
--
-- Settings from the environment: VELMORA_BENCH_BODIES (default 200),
-- VELMORA_BENCH_WARM (frames, default 300), VELMORA_BENCH_FRAMES (measured
-- frames, default 300), VELMORA_BENCH_EVENTS (1: the world also has
-- listeners for its four contact events, which read the contact and its
-- manifolds, and a debug draw with every flag stands on the stage),
-- VELMORA_BENCH_NODRAW (1: no bitmaps, nothing copied: the step alone),
-- VELMORA_BENCH_JOINTS (1: the bodies are one chain, each held to the one
-- before it by turns on a rope and on a spring),
-- VELMORA_BENCH_SEED (the bodies' starting places, default 1). Above
-- 200 bodies they are made smaller, so that the pile fits the box. The
-- player needs --frames WARM + FRAMES + 1 or more.

require "box2d"

local N = tonumber(os.getenv("VELMORA_BENCH_BODIES")) or 200
local WARM = tonumber(os.getenv("VELMORA_BENCH_WARM")) or 300
local FRAMES = tonumber(os.getenv("VELMORA_BENCH_FRAMES")) or 300
local EVENTS = os.getenv("VELMORA_BENCH_EVENTS") == "1"
local NODRAW = os.getenv("VELMORA_BENCH_NODRAW") == "1"
local JOINTS = os.getenv("VELMORA_BENCH_JOINTS") == "1"

local W, H = application:getContentWidth(), application:getContentHeight()
local texture = Texture.new("ball.png", false)
local radius = texture:getWidth() / 2
if N > 200 then radius = math.min(radius, math.sqrt(W * H * 0.4 / N) / 2) end

local world = b2.World.new(0, 9.8)
local walls = b2.ChainShape.new()
walls:createLoop(0, 0, W, 0, W, H, 0, H)
world:createBody{}:createFixture{shape = walls}

local circle = b2.CircleShape.new(0, 0, radius)
local box = b2.PolygonShape.new()
box:setAsBox(radius, radius)
local bodies, bitmaps = {}, {}
-- A generator of our own, so that the bodies start where they start in
-- other engines' copies of this scene (math.random is the C library's).
local seed = tonumber(os.getenv("VELMORA_BENCH_SEED")) or 1
local function random()
	seed = seed * 16807 % 2147483647
	return seed / 2147483647
end
for i = 1, N do
	local body = world:createBody{type = b2.DYNAMIC_BODY,
		position = {x = radius + random() * (W - 2 * radius), y = radius + random() * H * 0.5}}
	body:createFixture{shape = i % 2 == 0 and circle or box, density = 1, friction = 0.3, restitution = 0.2}
	bodies[i] = body
	if not NODRAW then
		local bitmap = Bitmap.new(texture)
		bitmap:setAnchorPoint(0.5, 0.5)
		bitmap:setScale(radius * 2 / texture:getWidth())
		stage:addChild(bitmap)
		bitmaps[i] = bitmap
	end
end

if JOINTS then
	for i = 2, N do
		local a, b = bodies[i - 1], bodies[i]
		local ax, ay = a:getPosition()
		local bx, by = b:getPosition()
		if i % 2 == 0 then
			world:createJoint(b2.createRopeJointDef(a, b, ax, ay, bx, by, 4 * radius))
		else
			local def = b2.createDistanceJointDef(a, b, ax, ay, bx, by)
			def.length, def.frequencyHz, def.dampingRatio = 2 * radius, 2, 0.5
			world:createJoint(def)
		end
	end
end

local events = {beginContact = 0, endContact = 0, preSolve = 0, postSolve = 0}
if EVENTS then
	local function onContact(event)
		events[event:getType()] = events[event:getType()] + 1
		local contact = event.contact
		if event.fixtureA == contact:getFixtureA() and contact:isTouching() then
			local manifold = contact:getManifold()
			local points = contact:getWorldManifold().points
			if #manifold.points ~= #points then print("manifolds differ") end
		end
	end
	for _, t in ipairs{Event.BEGIN_CONTACT, Event.END_CONTACT, Event.PRE_SOLVE, Event.POST_SOLVE} do
		world:addEventListener(t, onContact)
	end
	local draw = b2.DebugDraw.new()
	draw:setFlags(b2.DebugDraw.SHAPE_BIT + b2.DebugDraw.JOINT_BIT + b2.DebugDraw.AABB_BIT
		+ b2.DebugDraw.PAIR_BIT + b2.DebugDraw.CENTER_OF_MASS_BIT)
	world:setDebugDraw(draw)
	stage:addChild(draw)
end

-- The wall clock: under --unpaced os.timer() is game time, one frame a frame.
local timer = require("socket.core").gettime
local frame = 0
local memoryBefore
local cpuStart
local stepTimes, copyTimes, frameTimes = {}, {}, {}
for i = 1, FRAMES do stepTimes[i], copyTimes[i], frameTimes[i] = 0, 0, 0 end
local previousStart

local function medianAndMean(values)
	local sorted, sum = {}, 0
	for i, v in ipairs(values) do sorted[i] = v; sum = sum + v end
	table.sort(sorted)
	local n = #sorted
	local median = n % 2 == 1 and sorted[(n + 1) / 2] or (sorted[n / 2] + sorted[n / 2 + 1]) / 2
	return median * 1000, sum / n * 1000
end

local step = 1 / 60
local function onEnterFrame(start)
	world:step(step, 8, 3)
	local stepped = timer()
	if not NODRAW then
		for i = 1, N do
			local x, y, angle = bodies[i]:getTransform()
			local bitmap = bitmaps[i]
			bitmap:setPosition(x, y)
			bitmap:setRotation(angle * 57.29578)
		end
	end
	local finish = timer()
	frame = frame + 1
	if frame == WARM + 1 then cpuStart = os.clock() end
	if frame == WARM then
		collectgarbage("collect")
		collectgarbage("stop")
		memoryBefore = collectgarbage("count")
	elseif frame > WARM and frame <= WARM + FRAMES then
		local k = frame - WARM
		stepTimes[k] = stepped - start
		copyTimes[k] = finish - stepped
		frameTimes[k] = start - previousStart
		if frame == WARM + FRAMES then
			local cpuMs = (os.clock() - cpuStart) / (FRAMES - 1) * 1000
			local luaKb = collectgarbage("count") - memoryBefore
			collectgarbage("restart")
			local awake = 0
			for i = 1, N do if bodies[i]:isAwake() then awake = awake + 1 end end
			local stepMs, stepMean = medianAndMean(stepTimes)
			local copyMs, copyMean = medianAndMean(copyTimes)
			local frameMs, frameMean = medianAndMean(frameTimes)
			print(string.format("physics %d bodies (%d awake)%s: step %.3f (%.3f) ms, copying to sprites %.3f (%.3f) ms, "
				.. "frame %.3f (%.3f) ms per frame; Lua memory %+.3f KB over %d frames; cpu %.3f ms per frame", N, awake,
				(JOINTS and " on joints" or "") .. (NODRAW and " without drawing" or ""), stepMs, stepMean, copyMs, copyMean, frameMs, frameMean, luaKb, FRAMES, cpuMs))
			if EVENTS then
				print(string.format("  contact events per frame: %.1f begin, %.1f end, %.1f pre-solve, %.1f post-solve",
					events.beginContact / frame, events.endContact / frame, events.preSolve / frame, events.postSolve / frame))
			end
		end
	end
end

stage:addEventListener(Event.ENTER_FRAME, function()
	local start = timer()
	onEnterFrame(start)
	previousStart = start
end)
