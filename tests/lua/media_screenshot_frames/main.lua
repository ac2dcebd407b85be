-- Screenshots asked in consecutive frames: each file is the frame it was
-- asked in, as that frame is drawn at its end (the frame's number in the
-- red of its background), and "mediaReceive" comes in the same frame on
-- every run, two frames later (before that frame's "enterFrame"). The
-- project's files ask for the first frame drawn; the last frame's shot has
-- no frame left to come in.
local media = require "media"
local frame = 0
local asked = {}
local paths = {}

local function paint()
	application:setBackgroundColor(frame * 0x100000 + 0x0080ff)
end

local function shoot()
	media:takeScreenshot()
	asked[#asked + 1] = frame
end

paint()
shoot()

stage:addEventListener(Event.ENTER_FRAME, function()
	frame = frame + 1
	if frame == 3 then
		-- asked before the frame's colour is set, and twice
		shoot()
		shoot()
	end
	paint()
	if frame == 2 or frame == 4 or frame == 5 or frame == 12 then
		shoot()
	end
	if frame == 12 then
		-- the names, made of the date, are gone before the memory is counted
		paths = {}
		collectgarbage("collect")
		print("waiting", #asked, collectgarbage("count"))
	end
end)

media:addEventListener(Event.MEDIA_RECEIVE, function(event)
	local r, g, b = Media.new(event.path):getPixel(20, 15)
	local shown = math.floor(r / 16 + 0.5)
	local want = table.remove(asked, 1)
	print("in frame " .. frame + 1, "asked in " .. want, "shows " .. shown, g, b, paths[event.path] == nil)
	paths[event.path] = true
	if shown ~= want then
		print("a screenshot of another frame")
		os.exit(1)
	end
end)
media:addEventListener(Event.MEDIA_CANCEL, function()
	print("cancelled in frame " .. frame + 1)
	os.exit(1)
end)
