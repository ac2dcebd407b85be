-- HTTP loading: a table of scores as JSON and a picture, from a web server,
-- with UrlLoader. The server's address comes from EXAMPLE_SERVER in the
-- environment (README.md says how to start the example's own).
local json = require "json"

local base = os.getenv("EXAMPLE_SERVER") or "http://127.0.0.1:8000/"
if base:sub(-1) ~= "/" then base = base .. "/" end

application:setBackgroundColor(0x1e2a38)
local font = TTFont.new("DejaVuSans.ttf", 16, true)
local function label(text, x, y, color)
	local t = TextField.new(font, text)
	t:setTextColor(color or 0xe8eef8)
	t:setPosition(x, y)
	stage:addChild(t)
	return t
end

-- Failures are shown, not raised: a game keeps running without its server.
local failures = 0
local function failed(what, why)
	label(what .. ": " .. why, 16, 460 - 22 * failures, 0xff8a70)
	failures = failures + 1
end

-- The scores: the answer's body is JSON text, decoded into a table.
local scores = UrlLoader.new(base .. "scores.json")
scores:addEventListener(Event.COMPLETE, function(event)
	if event.httpStatusCode ~= 200 then
		return failed("scores", "status " .. tostring(event.httpStatusCode))
	end
	local ok, data = pcall(json.decode, event.data)
	if not ok or type(data) ~= "table" or type(data.scores) ~= "table" then
		return failed("scores", "not the JSON expected")
	end
	label(tostring(data.title), 16, 40, 0xffd450)
	for i, score in ipairs(data.scores) do
		label(i .. ".  " .. tostring(score.name), 24, 50 + 26 * i)
		local points = label(tostring(score.points), 0, 50 + 26 * i)
		points:setX(200 - points:getWidth())
	end
end)
scores:addEventListener(Event.ERROR, function() failed("scores", "no answer from the server") end)

-- The picture: its bytes are saved on the documents drive, then loaded as a
-- texture like any other file.
local picture = UrlLoader.new(base .. "picture.png")
picture:addEventListener(Event.COMPLETE, function(event)
	if event.httpStatusCode ~= 200 then
		return failed("picture", "status " .. tostring(event.httpStatusCode))
	end
	local file = assert(io.open("|D|picture.png", "wb"))
	file:write(event.data)
	file:close()
	local ok, texture = pcall(Texture.new, "|D|picture.png", true)
	if not ok then
		return failed("picture", "not an image")
	end
	local bitmap = Bitmap.new(texture)
	bitmap:setScale(2)
	bitmap:setPosition(64, 220)
	stage:addChild(bitmap)
	label(#event.data .. " bytes of PNG", 64, 430, 0x8fa3bf)
end)
picture:addEventListener(Event.ERROR, function() failed("picture", "no answer from the server") end)
