-- The plugins' modules as a game reaches them: by name, through require.
print(package.loaded.vrkb, package.loaded.lsqlite3, bit, lfs, package.loadlib)

local vrkb = require "vrkb"
print(rawequal(vrkb, require "vrkb"), vrkb.getPushBundle())
vrkb.log("Game", "started")
print(vrkb.addSkipBackupAttributeToItemAtPath("|D|missing.dat"))

local json = require "json"
print(json.encode({list = {1, 2, "three"}}), json.decode("[true]")[1])

require "bit"
print(bit.band(12, 10), bit.bor(1, 4))

local sqlite3 = require "lsqlite3"
local db = sqlite3.open("|D|game.db")
db:exec("CREATE TABLE scores(name TEXT, points INTEGER)")
local insert = db:prepare("INSERT INTO scores VALUES(?, ?)")
for _, row in ipairs({{"ann", 30}, {"bob'; DROP TABLE scores; --", 20}}) do
	insert:bind_values(row[1], row[2])
	insert:step()
	insert:reset()
end
insert:finalize()
for name, points in db:urows("SELECT name, points FROM scores ORDER BY points DESC") do
	print(name, points)
end
db:close()

local lfs = require "lfs"
print(lfs.attributes(lfs.currentdir(), "mode"))
local socket = require "socket.core"
print(type(socket.gettime()), package.loaded["socket.core"] == socket)
