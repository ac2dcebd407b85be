-- Text and fonts: a TextField's y is its baseline; TrueType fonts at any
-- size, one made once for a fixed set of characters, a bitmap font, and the
-- engine's small default font (nil).
application:setBackgroundColor(0xf4f1e8)
local W = application:getContentWidth()

local big = TTFont.new("DejaVuSans.ttf", 36, true)
local body = TTFont.new("DejaVuSans.ttf", 15, true)
local digits = TTFont.new("DejaVuSans.ttf", 28, "0123456789:", true) -- one texture for these characters
local pixel = Font.new("pixelfont.fnt", "pixelfont.png")

local function text(font, s, x, y, color)
	local t = TextField.new(font, s)
	t:setTextColor(color or 0x202020)
	t:setPosition(x, y)
	stage:addChild(t)
	return t
end

-- A baseline guide: the text stands on it, descenders hang below.
local guide = Shape.new()
guide:setLineStyle(1, 0xd06060)
guide:beginPath() guide:moveTo(10, 70) guide:lineTo(W - 10, 70) guide:endPath()
stage:addChild(guide)
text(big, "Baseline gyp", 16, 70)

-- Centred text: measure, then place.
local title = "centred by its width"
local width = body:getAdvanceX(title)
text(body, title, (W - width) / 2, 110, 0x2060a0)

local spaced = text(body, "letter spacing 3", 16, 150)
spaced:setLetterSpacing(3)

text(pixel, "bitmap font", 16, 190, 0x208040)
text(nil, "the default font (used for errors)", 16, 220)

-- A clock made of a fixed character set, updated from game time.
local clock = text(digits, "00:00", 16, 280, 0x803080)
stage:addEventListener(Event.ENTER_FRAME, function(event)
	local t = math.floor(event.time * 100)
	clock:setText(string.format("%02d:%02d", math.floor(t / 100) % 100, t % 100))
end)

-- Text from a script file in UTF-8.
text(body, "Grüße, ça va? 3 × 4 = 12", 16, 330)
