-- Frames while the kit's store writes. After a warm-up, every half second
-- the script changes a setting of the kit (the country, the language) or
-- schedules a local notification: each a write of the store, with two
-- syncs; the first is also the kit's first call, which writes the device's
-- identity. It measures the interval between frames meanwhile (paced at
-- 60 Hz): the median, the 99th percentile and the longest, and the frames
-- counted. bench/run.sh plays it on a slow disk (every sync 1.5 s longer,
-- tests/testutil/slowsync.cpp) and on the plain one.
--
-- Settings from the environment: VELMORA_BENCH_WARM (frames, default 60),
-- VELMORA_BENCH_FRAMES (measured frames, default 600). The player needs
-- --frames WARM + FRAMES + 1 or more.

local qs = require("qsaccount")
local WARM = tonumber(os.getenv("VELMORA_BENCH_WARM")) or 60
local FRAMES = tonumber(os.getenv("VELMORA_BENCH_FRAMES")) or 600
local timer = require("socket.core").gettime

local gaps = {}
for i = 1, FRAMES do gaps[i] = 0 end
local frame, last, asked = 0, nil, 0

local function write(k)
	if k % 3 == 0 then
		qs:setCountry(k % 2 == 0 and "KR" or "US")
	elseif k % 3 == 1 then
		qs:dispatchLocalPushWithJson('{"pushType":1,"notificationID":' .. k ..
			',"message":"m","time":{"hour":1}}')
	else
		qs:setLocale(k % 2 == 0 and "ko_KR" or "en_US")
	end
	asked = asked + 1
end

stage:addEventListener(Event.ENTER_FRAME, function()
	frame = frame + 1
	local now = timer()
	if frame > WARM + 1 then gaps[frame - WARM - 1] = now - last end
	last = now
	local n = frame - WARM
	if n >= 1 and n % 30 == 1 then write((n - 1) / 30) end
	if frame == WARM + FRAMES + 1 then
		local sorted = {}
		for i = 1, FRAMES do sorted[i] = gaps[i] end
		table.sort(sorted)
		local function at(p) return sorted[math.max(1, math.floor(FRAMES * p + 0.5))] * 1000 end
		print(string.format("frames %d, store writes asked %d: interval median %.1f ms, 99th percentile %.1f ms, longest %.1f ms",
			FRAMES, asked, at(0.5), at(0.99), sorted[FRAMES] * 1000))
		application:exit()
	end
end)
