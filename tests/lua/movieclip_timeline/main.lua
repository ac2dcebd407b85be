-- A frame clip: one sprite tweened over frames 1 to 5, a stop action at 3
-- that the first "complete" listener clears before playing on. Stopping
-- removes the clip's own enter-frame step and play adds it again, after
-- this script's listener: from then on each line shows the frame before
-- the clip's step.
local s = Sprite.new()
local mc = MovieClip.new({
	{1, 3, s, {x = {0, 20}}},
	{4, 5, s, {x = 100, alpha = {1, 0, "inQuadratic"}}},
})
mc:setStopAction(3)
-- Off the stage, a clip is kept only while it plays: once stopped, its
-- enter-frame listener below would end whenever it is collected, were it
-- not for this global.
timelineClip = mc

local step = 0
mc:addEventListener(Event.ENTER_FRAME, function()
	step = step + 1
	print("step", step, s:getX(), s:getAlpha())
end)

local completes = 0
mc:addEventListener(Event.COMPLETE, function(event)
	completes = completes + 1
	print("complete", completes, event:getType(), event:getTarget() == mc)
	if completes == 1 then
		mc:clearAction(3)
		mc:play()
	end
end)
