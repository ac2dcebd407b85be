-- Saving: settings as JSON in a file of the documents drive ("|D|", kept
-- between runs), high scores in an SQLite database next to it.
local json = require "json"
local sqlite3 = require "lsqlite3"

application:setBackgroundColor(0x102820)
local font = TTFont.new("DejaVuSans.ttf", 16, true)
local y = 40
local function line(s)
	local t = TextField.new(font, s)
	t:setTextColor(0xe0f0e8)
	t:setPosition(16, y)
	stage:addChild(t)
	y = y + 26
end

-- Settings: read if there, count this run, write back.
local settings = {runs = 0, sound = true}
local file = io.open("|D|settings.json", "r")
if file then
	settings = json.decode(file:read("*a"))
	file:close()
end
settings.runs = settings.runs + 1
file = assert(io.open("|D|settings.json", "w"))
file:write(json.encode(settings))
file:close()
line("run number " .. settings.runs)

-- High scores: one table, a prepared insert, the best three read back.
local db = sqlite3.open("|D|scores.db")
db:exec("CREATE TABLE IF NOT EXISTS scores (name TEXT, points INTEGER)")
local insert = db:prepare("INSERT INTO scores (name, points) VALUES (?, ?)")
for _, score in ipairs{{"ann", 120}, {"bo", 340}, {"cy", 90 + settings.runs}} do
	insert:bind_values(score[1], score[2])
	insert:step()
	insert:reset()
end
insert:finalize()
line("best scores:")
for name, points in db:urows("SELECT name, points FROM scores ORDER BY points DESC LIMIT 3") do
	line("  " .. name .. "  " .. points)
end
local count = 0
for row in db:nrows("SELECT COUNT(*) AS n FROM scores") do count = row.n end
line(count .. " scores kept")
db:close()
