-- Many listeners of one frame, made among objects freed and made again:
-- sprites listening for "enterFrame", clips and timers all ending in one
-- frame, the life-cycle events, contacts. Each list shows the order its
-- listeners were called in, and work that depends on that order (a combo
-- counter, a string of what ended) shows in the combos and the heap's
-- figures. Every unpaced run prints the same, and each list comes in the
-- order the script's own calls decide.
local function heap() return string.format("%.0f", collectgarbage("count") * 1024) end

-- Where the engine's objects lie changes from run to run, as in a game whose
-- native work varies (pictures, text, shapes): here shapes of as many points
-- as the microseconds the run has taken say, made and dropped between the
-- objects that stay. Only the engine's memory follows the clock: what the
-- script makes and keeps is the same every run.
local function churn(n)
	local dropped = {}
	for i = 1, n do
		local shape = Shape.new()
		shape:setFillStyle(Shape.SOLID, 0x336699)
		shape:beginPath()
		shape:moveTo(0, 0)
		for k = 1, 3 + math.floor(os.clock() * 1e6) % 40 do shape:lineTo(k, k % 5) end
		shape:endPath()
		dropped[#dropped + 1] = shape
		dropped[#dropped + 1] = Sprite.new()
		dropped[#dropped + 1] = MovieClip.new{{1, 2, Sprite.new()}}
	end
	dropped = nil
	collectgarbage("collect")
end

-- What each listener does: work that depends on the order it comes in (a
-- combo, a string, a table for each rise), so that the heap shows it too.
local function record(list, id)
	list.combo = ((list.combo or 0) * 31 + id) % 1000003
	list.text = (list.text or "") .. string.rep("x", id % 7) .. id
	if id > (list[#list] or 0) then
		list.rises = list.rises or {}
		list.rises[#list.rises + 1] = {id}
	end
	list[#list + 1] = id
end

local entered, started, completed, fired, contacts = {}, {}, {}, {}, {}

-- Sprites made in the order of their ids, listening from the last made to
-- the first; the 17th stops and begins again, so it comes last.
local listeners = {}
for id = 1, 30 do
	churn(1 + id % 3)
	local s = Sprite.new()
	s.id = id
	listeners[id] = s
end
for id = 30, 1, -1 do
	local s = listeners[id]
	s.onEnterFrame = function(self, event)
		if event.frameCount == 1 then record(entered, self.id) end
	end
	s:addEventListener(Event.ENTER_FRAME, s.onEnterFrame, s)
	s:addEventListener(Event.APPLICATION_START, function() record(started, id) end)
end
listeners[17]:removeEventListener(Event.ENTER_FRAME, listeners[17].onEnterFrame, listeners[17])
listeners[17]:addEventListener(Event.ENTER_FRAME, listeners[17].onEnterFrame, listeners[17])

-- Clips that all end in frame 41, frame clips of 40 frames and clips of
-- 660 ms, started in an order of their own.
local clips = {}
for id = 1, 24 do
	churn(1 + id % 2)
	local target = Sprite.new()
	stage:addChild(target)
	local clip
	if id % 2 == 0 then
		clip = MovieClip.new{{1, 40, target, {x = {0, 100}}}}
	else
		clip = MovieClip.new(MovieClip.TIME, {{0, 660, target, {y = {0, 50}}}})
	end
	clip:stop()
	clip:addEventListener(Event.COMPLETE, function()
		record(completed, id)
		completed.at = completed.at or os.timer()
		if os.timer() ~= completed.at then error("clip " .. id .. " ended in another frame") end
	end)
	clips[id] = clip
end
local playOrder = {5, 19, 2, 24, 11, 8, 1, 16, 23, 3, 14, 20, 7, 10, 22, 13, 4, 18, 9, 21, 6, 15, 12, 17}
for _, id in ipairs(playOrder) do
	clips[id]:gotoAndPlay(id % 2 == 0 and 1 or 0)
end

-- Timers that end in one frame, started in an order of their own.
local timerOrder = {9, 3, 12, 1, 7, 10, 4, 2, 11, 6, 8, 5}
for _, id in ipairs(timerOrder) do
	churn(1 + id % 3)
	local timer = Timer.new(500, 1)
	timer:addEventListener(Event.TIMER, function() record(fired, id) end)
	timer:addEventListener(Event.TIMER_COMPLETE, function() record(fired, 100 + id) end)
	timer:start()
	Timer.delayedCall(500, function() record(fired, 200 + id) end)
end

-- Contacts: balls falling onto a floor.
require "box2d"
local world = b2.World.new(0, 10)
local floor = world:createBody{position = {x = 0, y = 60}}
local box = b2.PolygonShape.new()
box:setAsBox(200, 4)
floor:createFixture{shape = box}.id = 0
for id = 1, 12 do
	churn(1)
	local ball = world:createBody{type = b2.DYNAMIC_BODY, position = {x = id * 14, y = 20 + (id * 7) % 13}}
	ball:createFixture{shape = b2.CircleShape.new(0, 0, 5), density = 1}.id = id
end
world:addEventListener(Event.BEGIN_CONTACT, function(event)
	record(contacts, event.fixtureA.id + 100 * event.fixtureB.id)
end)

local function show(name, list)
	print(name, table.concat(list, " "), "combo " .. (list.combo or 0), #(list.text or ""), #(list.rises or {}))
end

-- The order the script's own calls decide.
local function expect(name, list, wanted)
	local got, want = table.concat(list, " "), table.concat(wanted, " ")
	if got ~= want then error(name .. " came as " .. got .. ", not " .. want) end
end
local madeOrder, listenOrder, fireOrder = {}, {}, {}
for id = 1, 30 do madeOrder[id] = id end
for id = 30, 1, -1 do
	if id ~= 17 then listenOrder[#listenOrder + 1] = id end
end
listenOrder[#listenOrder + 1] = 17
for _, id in ipairs(timerOrder) do
	for _, n in ipairs{id, 100 + id, 200 + id} do fireOrder[#fireOrder + 1] = n end
end

local frame = 0
stage:addEventListener(Event.ENTER_FRAME, function()
	frame = frame + 1
	world:step(1 / 60, 8, 3)
	churn(frame % 3)
	if frame == 3 then
		show("applicationStart", started)
		show("enterFrame", entered)
		expect("applicationStart", started, madeOrder)
		expect("enterFrame", entered, listenOrder)
		print("listening", #listeners, "heap " .. heap())
	end
	if frame % 25 == 0 then print(frame, "heap " .. heap()) end
	if frame == 99 then
		show("complete", completed)
		show("timers", fired)
		show("contacts", contacts)
		expect("complete", completed, playOrder)
		print("clips ended at", string.format("%.3f", completed.at))
		expect("timers", fired, fireOrder)
	end
end)
