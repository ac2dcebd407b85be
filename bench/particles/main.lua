-- One particle system in the middle of the screen: an emitter of
-- VELMORA_BENCH_RATE particles a second (default 5,000) living two seconds,
-- drawn with a 32x32 image, with key frames for speed, turn, fade and size.
-- The listener advances it by one frame's time; after a warm-up that fills
-- the population, it measures the update and the whole frame interval (the
-- rest being the walk and the render thread's submission the next frame
-- waits for; medians, with the frame interval's mean in brackets, which
-- takes in the frames where the player was not scheduled), and the
-- process's CPU time per frame. VELMORA_BENCH_NODRAW=1 leaves the system off the stage: the
-- update alone. VELMORA_BENCH_WARM (default 180) and VELMORA_BENCH_FRAMES
-- (default 200) as for the sprites; the player needs --frames WARM + FRAMES
-- + 1 or more.

local RATE = tonumber(os.getenv("VELMORA_BENCH_RATE")) or 5000
local WARM = tonumber(os.getenv("VELMORA_BENCH_WARM")) or 180
local FRAMES = tonumber(os.getenv("VELMORA_BENCH_FRAMES")) or 200
local NODRAW = os.getenv("VELMORA_BENCH_NODRAW") == "1"

local W, H = application:getContentWidth(), application:getContentHeight()
local ps = ParticleSysSprite.new()
ps:addTextureFrame(TextureRegion.new(Texture.new("ball.png", true)))
ps:setEmitter{emitPerSec = RATE, lifeTime = {1.9, 2.1}, x = {W / 2 - 20, W / 2 + 20}, y = {H / 2 - 20, H / 2 + 20},
	initVelAngle = {0, 360}, red = {0.5, 1}, scaleX = {0.5, 1}, scaleY = {0.5, 1}, rotation = {0, 180}}
for _, t in ipairs{0, 0.5, 1} do
	ps:setKeyFrame{time = t, speed = 40 + 80 * t, velAngle = 60 * t, alpha = 1 - t, scaleX = 1 + t, scaleY = 1 + t,
		rotation = 120 * t}
end
if not NODRAW then stage:addChild(ps) end

-- The wall clock: under --unpaced os.timer() is game time.
local timer = require("socket.core").gettime
local frame = 0
local previousStart
local cpuStart
local updateTimes, frameTimes = {}, {}
for i = 1, FRAMES do updateTimes[i], frameTimes[i] = 0, 0 end

local function median(values)
	local sorted = {}
	for i, v in ipairs(values) do sorted[i] = v end
	table.sort(sorted)
	local n = #sorted
	return (n % 2 == 1 and sorted[(n + 1) / 2] or (sorted[n / 2] + sorted[n / 2 + 1]) / 2) * 1000
end

local function mean(values)
	local sum = 0
	for _, v in ipairs(values) do sum = sum + v end
	return sum / #values * 1000
end

stage:addEventListener(Event.ENTER_FRAME, function()
	local start = timer()
	frame = frame + 1
	ps:updateSprite(1 / 60)
	local finish = timer()
	if frame == WARM + 1 then cpuStart = os.clock() end
	if frame > WARM and frame <= WARM + FRAMES then
		local k = frame - WARM
		updateTimes[k] = finish - start
		frameTimes[k] = start - previousStart
		if frame == WARM + FRAMES then
			table.remove(frameTimes, 1)
			print(string.format("particles %d a second%s (%d live): update %.3f ms, all %.3f (%.3f) ms per frame; cpu %.3f ms "
				.. "per frame", RATE, NODRAW and " without drawing" or "", ps:getParticleCount(), median(updateTimes),
				median(frameTimes), mean(frameTimes), (os.clock() - cpuStart) / (FRAMES - 1) * 1000))
		end
	end
	previousStart = start
end)
