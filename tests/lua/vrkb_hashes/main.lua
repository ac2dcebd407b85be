-- Hashes as a game uses them: a CRC of a text at once, file digests on
-- worker threads, each handed back at a later frame.
local vrkb = require "vrkb"

print(vrkb.crc32.hash(""), vrkb.crc32.hash("123456789"), vrkb.crc32.hash(123456789))

local function hex(s)
	return (s:gsub(".", function(c) return string.format("%02x", c:byte()) end))
end

print(vrkb.md5.hash("|R|missing.txt", print))
print(type(vrkb.md5.hash("|R|abc.txt", function(label, digest)
	print(label, #digest, hex(digest))
	vrkb.md5.hash("|R|empty.txt", function(...)
		print(select("#", ...), hex((...)))
		application:exit()
	end)
end, "abc")))
