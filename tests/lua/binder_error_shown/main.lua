-- A binder's argument error during a frame, shown on the stage: printed once,
-- named after its class and method, and the off-screen run ends with it.
application:setBackgroundColor(0xffffff)
local frames = 0
stage:addEventListener(Event.ENTER_FRAME, function()
	frames = frames + 1
	print("frame " .. frames)
	if frames == 3 then
		Bitmap.new(frames) -- a number is no texture
	end
end)
