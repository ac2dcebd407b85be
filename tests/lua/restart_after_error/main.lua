-- The restart runs, but the run had a script error: it ends with status 1.
-- The first run fails in its first frame; the restart runs this file again.
application:setRestartAfterErrorFound(true)
local f = io.open("|D|runs.txt", "r")
local runs = f and tonumber(f:read("*a")) or 0
if f then f:close() end
f = io.open("|D|runs.txt", "w")
f:write(tostring(runs + 1))
f:close()
print("run", runs + 1)
if runs == 0 then
	stage:addEventListener(Event.ENTER_FRAME, function() error("first run fails") end)
else
	local e = io.open("|D|lasterror.dat", "r")
	print(e:read("*a"):sub(1, 12))
	e:close()
	application:exit()
end
