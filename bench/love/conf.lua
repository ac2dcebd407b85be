function love.conf(t)
	t.identity = "velmora-bench"
	t.window.width, t.window.height, t.window.vsync = 320, 480, 0
	t.modules.audio, t.modules.sound, t.modules.joystick = false, false, false
end
