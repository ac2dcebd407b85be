-- Music without an audio device keeps the engine's clock: its position
-- advances with the frames (one sixtieth of a second each, unpaced) and it
-- completes at its length.
local music = Sound.new("music.mp3")
print("length", music:getLength())
local channel = music:play()

local frames = 0
channel:addEventListener(Event.COMPLETE, function()
	print("complete in frame", frames, "at", channel:getPosition(), channel:isPlaying())
end)
stage:addEventListener(Event.ENTER_FRAME, function()
	frames = frames + 1
	if frames % 15 == 0 and frames <= 60 then
		print("frame", frames, "at", channel:getPosition(), channel:isPlaying())
	end
end)
