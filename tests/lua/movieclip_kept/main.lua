-- Clips that nothing holds play on while a full collection runs every
-- frame, and are let go once they stop: at their end, at a stop action or
-- on stop(). A looping clip is kept while it plays.
local held = setmetatable({}, {__mode = "k"}) -- clip -> name, not keeping it

local function clip(name, timeline, setup)
	local c = MovieClip.new(timeline)
	if setup then setup(c) end
	held[c] = name
end

local tweened = Sprite.new()
stage:addChild(tweened)
clip("to the end", {{1, 60, tweened, {x = {0, 120}}}})

local acted = Sprite.new()
clip("stop action", {{1, 60, acted, {x = {0, 59}}}}, function(c) c:setStopAction(20) end)

local looped = Sprite.new()
clip("looping", {{1, 10, looped, {y = {0, 9}}}}, function(c) c:setGotoAction(10, 1) end)

clip("stopped", {{1, 60, Sprite.new(), {x = {0, 1}}}}, function(c) c:stop() end)

local timed = Sprite.new()
clip("replayed", {{1, 5, timed, {x = {0, 4}}}}, function(c)
	c:gotoAndStop(3)
	c:play()
end)

local function names()
	local list = {}
	for _, name in pairs(held) do list[#list + 1] = name end
	table.sort(list)
	return table.concat(list, ", ")
end

local frame = 0
stage:addEventListener(Event.ENTER_FRAME, function()
	frame = frame + 1
	collectgarbage()
	if frame == 1 or frame == 10 or frame == 30 or frame == 61 or frame == 70 then
		print(frame, tweened:getX(), acted:getX(), looped:getY(), timed:getX(), names())
	end
end)
