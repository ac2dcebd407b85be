local frames = 0
stage:addEventListener("applicationStart", function() print("start") end)
stage:addEventListener(Event.ENTER_FRAME, function()
	frames = frames + 1
	print("frame", frames)
	if frames == 3 then
		application:exit()
	end
end)
print("loaded")
