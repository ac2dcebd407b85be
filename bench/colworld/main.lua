-- N collision sprites in 4 groups (rectangles in groups 0 and 1, sweep
-- lines in 2 and 3, every group pair enabled) go back and forth over an
-- area larger than the view, so some are off screen at any time; the motion
-- repeats every 200 frames, so after that the contacts repeat too and the
-- result arrays have reached their sizes. Each frame one
-- enter-frame listener updates the world; the sprites move themselves from
-- their "onUpdateOnScreen" and "onUpdateOffScreen" callbacks. After a
-- warm-up it measures, per frame: the update's time (classification,
-- collision pass and callbacks), the whole frame interval, and the Lua
-- memory allocated meanwhile (collector stopped, so any growth shows).
-- Medians, with means in brackets.
--
-- Settings from the environment: VELMORA_BENCH_SPRITES (N, default 1000),
-- VELMORA_BENCH_WARM (frames, default 60), VELMORA_BENCH_FRAMES (measured
-- frames, default 200). The player needs --frames WARM + FRAMES + 1 or more.

local N = tonumber(os.getenv("VELMORA_BENCH_SPRITES")) or 1000
local WARM = tonumber(os.getenv("VELMORA_BENCH_WARM")) or 60
local FRAMES = tonumber(os.getenv("VELMORA_BENCH_FRAMES")) or 200

local W, H = application:getContentWidth(), application:getContentHeight()
local minX, minY, maxX, maxY = -400, -400, W + 400, H + 400

local world = ColWorld.new()
world:setView(0, 0, W, H)
world:setAllCollisionGroupToGroup(true)

local PERIOD = 100 -- frames each way
local function move(self)
	local step = self.step + 1
	if step == PERIOD then
		self.vx, self.vy, step = -self.vx, -self.vy, 0
	end
	self.step = step
	self:setPosition(self:getX() + self.vx, self:getY() + self.vy)
end

local onScreen, offScreen = 0, 0
local function onUpdateOnScreen(self, dt) onScreen = onScreen + 1; move(self) end
local function onUpdateOffScreen(self, dt) offScreen = offScreen + 1; move(self) end

math.randomseed(1)
for i = 1, N do
	local s = ColSprite.new()
	local group = (i - 1) % 4
	s:setCollisionGroup(group)
	if group < 2 then
		s:setRectBound(0, 0, 8, 8)
	else
		s:setSweepLineBound(2)
	end
	s:setPosition(minX + math.random() * (maxX - minX), minY + math.random() * (maxY - minY))
	s.vx, s.vy, s.step = math.random() * 4 - 2, math.random() * 4 - 2, 0
	s.onUpdateOnScreen, s.onUpdateOffScreen = onUpdateOnScreen, onUpdateOffScreen
	stage:addChild(s)
	world:addSprite(s)
end

-- The wall clock: under --unpaced os.timer() is game time, one frame a frame.
local timer = require("socket.core").gettime
local frame = 0
local previousStart
local memoryBefore
local contacts = 0
local updateTimes, frameTimes = {}, {}
for i = 1, FRAMES do updateTimes[i], frameTimes[i] = 0, 0 end

local function medianAndMean(values)
	local sorted, sum = {}, 0
	for i, v in ipairs(values) do sorted[i] = v; sum = sum + v end
	table.sort(sorted)
	local n = #sorted
	local median = n % 2 == 1 and sorted[(n + 1) / 2] or (sorted[n / 2] + sorted[n / 2 + 1]) / 2
	return median * 1000, sum / n * 1000
end

local function onEnterFrame()
	local start = timer()
	frame = frame + 1
	onScreen, offScreen = 0, 0
	world:updateWorld(stage, 1 / 60)
	local finish = timer()
	if frame == WARM then
		collectgarbage("collect")
		collectgarbage("stop")
		memoryBefore = collectgarbage("count")
	elseif frame > WARM and frame <= WARM + FRAMES then
		local k = frame - WARM
		updateTimes[k] = finish - start
		frameTimes[k] = start - previousStart
		if frame == WARM + FRAMES then
			local luaKb = collectgarbage("count") - memoryBefore
			collectgarbage("restart")
			table.remove(frameTimes, 1)
			local updateMs, updateMean = medianAndMean(updateTimes)
			local allMs, allMean = medianAndMean(frameTimes)
			print(string.format("colworld %d: update %.3f (%.3f) ms, all %.3f (%.3f) ms per frame; "
				.. "%d on screen, %d off screen in the last frame; Lua memory %+.3f KB over %d frames",
				N, updateMs, updateMean, allMs, allMean, onScreen, offScreen, luaKb, FRAMES))
		end
	end
	previousStart = start
end

stage:addEventListener(Event.ENTER_FRAME, onEnterFrame)
