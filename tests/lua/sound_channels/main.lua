-- Sounds load with their lengths and errors; a short sound played and
-- forgotten completes once, at its length.
local blip = Sound.new("blip.wav")
print("blip", blip:getLength(), Sound.new("blip.wav") ~= blip)
print("music", Sound.new("music.mp3"):getLength())
for _, name in ipairs({"notes.txt", "missing.wav", "blip.ogg"}) do
	local ok, message = pcall(Sound.new, name)
	print(ok, message)
end

local completions = 0
blip:play():addEventListener("complete", function(event)
	completions = completions + 1
	local channel = event:getTarget()
	print(event:getType(), channel:isPlaying(), channel:getPosition())
end)

local frames = 0
stage:addEventListener(Event.ENTER_FRAME, function()
	frames = frames + 1
	collectgarbage()
	if frames == 90 then
		print("completions", completions)
	end
end)
