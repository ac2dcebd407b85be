-- Frames while a video plays, paced at 60 Hz. After a warm-up the script
-- plays the clip and measures the interval between frames until
-- "videoComplete": the frames a second, the median and the longest
-- interval, and the longest after the clip's first second (the first
-- interval after the call, which takes in the opening of the file, is given
-- apart). bench/video.sh makes the clips with ffmpeg and plays them with
-- every frame finished (bench/finishframe.cpp).
--
-- Settings from the environment: VELMORA_BENCH_VIDEO (the clip's path),
-- VELMORA_BENCH_WARM (frames before the call, default 30).

local media = require("media")
local PATH = assert(os.getenv("VELMORA_BENCH_VIDEO"), "VELMORA_BENCH_VIDEO is not set")
local WARM = tonumber(os.getenv("VELMORA_BENCH_WARM")) or 30
local timer = require("socket.core").gettime

local gaps, frame, called, last, opening = {}, 0, nil, nil, nil
local playing = 0 -- seconds since the first frame after the call
local steady = 0 -- the longest interval from the first second on

media:addEventListener(Event.VIDEO_COMPLETE, function(event)
	if event.error then error("the clip cannot be played: " .. event.error) end
	local n = #gaps
	local sorted, sum = {}, 0
	for i = 1, n do sorted[i] = gaps[i]; sum = sum + gaps[i] end
	table.sort(sorted)
	print(string.format("frames %d in %.2f s: %.1f frames a second, interval median %.1f ms, longest %.1f ms, " ..
		"after the first second %.1f ms; the call's frame %.1f ms", n, sum, n / sum,
		sorted[math.floor((n + 1) / 2)] * 1000, sorted[n] * 1000, steady * 1000, opening * 1000))
	application:exit()
end)

stage:addEventListener(Event.ENTER_FRAME, function()
	frame = frame + 1
	local now = timer()
	if frame == WARM then
		called = now
		media:playVideo(PATH, true)
	elseif called and not opening then
		opening = now - called
	elseif opening then
		local gap = now - last
		gaps[#gaps + 1] = gap
		if playing >= 1 then steady = math.max(steady, gap) end
		playing = playing + gap
	end
	last = now
end)
