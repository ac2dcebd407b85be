-- A large render target made every frame and dropped, with no collection
-- asked for by the script: making them drives Lua's collector, so the
-- texture memory stays at a few of them instead of growing every frame.
local frames = 0
local peak = 0
stage:addEventListener(Event.ENTER_FRAME, function()
	frames = frames + 1
	local target = RenderTarget.new(2048, 2048, false, true)
	peak = math.max(peak, application:getTextureMemoryUsage())
	if frames == 40 then
		local kilobytes = 2048 * 2048 * 4 / 1024
		print("frames", frames)
		print("at most four targets held", peak <= 4 * kilobytes)
		application:exit()
	end
end)
