-- Sounds played faster than a card plays them: two 300 ms tones a frame, so
-- that the channels run out, a paused one started late, a fast one, and the
-- music beside them. What the scripts see of them (which plays answer a
-- channel, positions, "complete" and its frame, the heap, the order of
-- pairs over the channels) is the same on every unpaced run, whatever the
-- machine's sound plays meanwhile.
local tone = Sound.new("tone.wav")
local frame = 0
local played, refused, completed = 0, 0, 0
local playing = {} -- channel -> the play's number
local order = {} -- the plays in use, oldest first

local function forget(channel)
	playing[channel] = nil
	for i, c in ipairs(order) do
		if c == channel then
			table.remove(order, i)
			break
		end
	end
end

local function start(startTime, paused)
	played = played + 1
	local channel = tone:play(startTime, false, paused)
	if not channel then
		refused = refused + 1
		return nil
	end
	local n = played
	playing[channel] = n
	order[#order + 1] = channel
	channel:addEventListener(Event.COMPLETE, function(event)
		completed = completed + 1
		local c = event:getTarget()
		if n % 7 == 0 then
			print("complete", n, "frame " .. frame, c:isPlaying(), c:getPosition())
		end
		forget(c)
	end)
	return channel
end

local late = start(0, true)
local fast = start(0)
fast:setPitch(2)
fast:addEventListener(Event.COMPLETE, function() print("fast complete", "frame " .. frame) end)

local music = Sound.new("music.mp3"):play()
music:addEventListener(Event.COMPLETE, function(event)
	print("music complete", "frame " .. frame, event:getTarget():getPosition())
end)

stage:addEventListener(Event.ENTER_FRAME, function()
	frame = frame + 1
	if frame <= 90 then
		start(0)
		start(frame % 3 == 0 and 100 or 0)
	end
	if frame == 30 then
		print("late", late:getPosition(), late:isPlaying())
		late:setPaused(false)
	end
	if frame % 10 == 0 then
		local first = order[1]
		local values = {}
		for _, n in pairs(playing) do
			values[#values + 1] = n
		end
		print(frame, "played " .. played, "refused " .. refused, "completed " .. completed,
			"in use " .. #order, first and (playing[first] .. "@" .. first:getPosition()) or "-",
			"late " .. late:getPosition(), "music " .. music:getPosition() .. " " .. tostring(music:isPlaying()),
			"heap " .. collectgarbage("count") * 1024, "pairs " .. table.concat(values, " ", 1, math.min(4, #values)))
	end
end)
