-- What MovieClip.new refuses, and what it drops without a word.
local s = Sprite.new()
local function try(...)
	local ok, err = pcall(MovieClip.new, ...)
	print(ok, ok and "" or err)
end
try({})
try("time", {})
try(MovieClip.FRAME, {{1, 2, s}})
try({{1, 2, s}, "not a table"})
try(42)

-- {0, 10, s} is not a frame range: dropped; the clip comes from the rest.
local other = Sprite.new()
local mc = MovieClip.new({{0, 10, s}, {1, 2, other, {alpha = 0.5, y = 7.9}}})
print(other:getAlpha(), other:getY())
mc:gotoAndStop(2)
print(mc:getBounds(mc))
