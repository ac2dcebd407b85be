-- Fonts measured from scripts, and the default font drawn: "Hi" in red with
-- its baseline at y = 9 (compared with reference.png, white background).
local font = Font.new("tiny.fnt", "tiny.png")
print(font:getLineHeight(), font:getAscender(), font:getBounds("AB"))
print(font:getAdvanceX("AB"), font:getAdvanceX("AB", 0, 1), font:getBounds(""))

local dejavu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
local perText = TTFont.new(dejavu, 12)
local packed = TTFont.new(dejavu, 12, "AB")
local x, y, w, h = perText:getBounds("AB")
print(w > 0, h > 0, select(3, packed:getBounds("AB")) == w, perText:getAdvanceX("AB") == packed:getAdvanceX("AB"))
print(pcall(TTFont.new, "missing.ttf", 12))
-- Called by the script, the engine's error names the calling line first.
print(pcall(function() return TTFont.new("missing.ttf", 12) end))
print(pcall(TextField.new, 1))

local hi = TextField.new(nil, "Hi")
hi:setTextColor(0xff0000)
hi:setPosition(2, 9)
stage:addChild(hi)
print(hi:getText(), hi:getWidth(), hi:getHeight(), hi:getTextColor())

local tiny = TextField.new(font, "AB")
print(tiny:getBounds(stage))
