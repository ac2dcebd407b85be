-- Native libraries take relative names against the working folder, which is
-- the documents folder; io reads them from the project.
local sqlite3 = require "lsqlite3"
local db = sqlite3.open("relative.db")
db:exec("CREATE TABLE t(v)")
db:close()
local lfs = require "lfs"
print(lfs.attributes("relative.db", "mode"))
local f = io.open("|D|relative.db", "rb")
print(f ~= nil)
if f then f:close() end
print(io.open("relative.db") == nil)

-- io.write and io.stdout reach standard output, in order with print.
io.write("written ", 1, "\n")
print("printed")
io.stdout:write("stdout\n")
io.stderr:write("to standard error\n")
print(pcall(io.popen, "ls"))
print(select(2, pcall(function() return io.popen("ls") end)))
