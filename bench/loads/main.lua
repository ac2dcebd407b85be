-- Memory over load rounds. Each round drops the data of the last one and
-- loads VELMORA_BENCH_LOAD MB of Lua data in one frame, as a level or a save
-- read whole and decoded: half of it the text (one string, built the way
-- file:read("*a") builds it, through larger and larger pieces), half tables
-- of strings and numbers. All is left to the ordinary incremental collector
-- (no collectgarbage call); after VELMORA_BENCH_ROUNDS rounds the
-- player idles VELMORA_BENCH_IDLE frames. Prints the process's resident size
-- after each round and at the end. The player needs --frames 2 x ROUNDS +
-- IDLE + 2 or more.

local LOAD = tonumber(os.getenv("VELMORA_BENCH_LOAD")) or 400
local ROUNDS = tonumber(os.getenv("VELMORA_BENCH_ROUNDS")) or 4
local IDLE = tonumber(os.getenv("VELMORA_BENCH_IDLE")) or 30

local function residentMB()
	local file = assert(io.open("/proc/self/statm"))
	local _, resident = file:read("*n", "*n")
	file:close()
	return resident * 4096 / 1048576
end

local function load(n, textBytes)
	local data = {text = string.rep("level data ", textBytes / 11)}
	for i = 1, n do
		data[i] = {name = "item" .. i, x = i, y = i * 0.5, tag = i % 7 == 0 and "rare" or "common"}
	end
	return data
end

-- What one entry takes, so that a round loads LOAD MB.
collectgarbage("collect")
local before = collectgarbage("count")
local sample = load(20000, 0)
local perEntry = (collectgarbage("count") - before) * 1024 / 20000
sample = nil
collectgarbage("collect")
local entries = math.floor(LOAD * 1048576 / 2 / perEntry)

local data
local frame, round = 0, 0
stage:addEventListener(Event.ENTER_FRAME, function()
	frame = frame + 1
	if round < ROUNDS and frame % 2 == 0 then
		round = round + 1
		data = nil
		data = load(entries, LOAD * 1048576 / 2)
		print(string.format("round %d: resident %.0f MB, Lua %.0f MB", round, residentMB(),
			collectgarbage("count") / 1024))
	elseif round == ROUNDS and frame == 2 * ROUNDS + IDLE then
		print(string.format("settled: resident %.0f MB, Lua %.0f MB", residentMB(), collectgarbage("count") / 1024))
	end
end)
