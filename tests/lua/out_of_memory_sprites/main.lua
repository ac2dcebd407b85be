-- Sprites made in a frame until the engine's own allocations fail.
local sprites = {}
local frames = 0
stage:addEventListener(Event.ENTER_FRAME, function()
	frames = frames + 1
	print("frame", frames)
	while true do sprites[#sprites + 1] = Sprite.new() end
end)
