-- Reproducible numbers and a packed container, as a game uses them.
local vrkb = require "vrkb"

local r = vrkb.random.new(5489)
print(r:getu32(), r:getu32(), r:getu32())
local saved = r:save()
local next3 = {r:getu32(), r:getu32(), r:getu32()}
print(#saved, r:restore(saved))
print(r:getu32() == next3[1], r:getu32() == next3[2], r:getu32() == next3[3])
print(string.format("%.14g %.14g", vrkb.random.new(7):getf32(), vrkb.random.new(7):getf32normal()))

-- The container sits behind a three-byte header.
local f = assert(io.open("|R|pack.bin", "rb"))
local data = f:read("*a")
f:close()
local function show(s)
	return (s:gsub("[^%w%p ]", function(c) return string.format("<%d>", c:byte()) end))
end
local files = vrkb.sfu.init(data, 3)
for name, content in files do
	print(#name, show(name), #content, show(content))
end
print(select("#", files()))
