-- Every function of these classes, called without self, with an object of
-- another class and with its own object but no arguments, answers with an
-- error message or a result, never a crash.
local classes = {
	{"Event", Event, function() return Event.new("x") end, function() return Matrix.new() end},
	{"EventDispatcher", EventDispatcher, function() return EventDispatcher.new() end, function() return Matrix.new() end},
	{"Timer", Timer, function() return Timer.new(1000) end, function() return Sprite.new() end},
	{"Matrix", Matrix, function() return Matrix.new() end, function() return Sprite.new() end},
	{"Sprite", Sprite, function() return Sprite.new() end, function() return Timer.new(1) end},
	{"Stage", Stage, function() return stage end, function() return Sprite.new() end},
	{"Application", Application, function() return application end, function() return Sprite.new() end},
	{"Accelerometer", Accelerometer, function() return Accelerometer.new() end, function() return Gyroscope.new() end},
	{"Gyroscope", Gyroscope, function() return Gyroscope.new() end, function() return Accelerometer.new() end},
	{"Geolocation", Geolocation, function() return Geolocation.new() end, function() return Sprite.new() end},
}
local skip = {exit = true}

local function outcome(ok, message)
	if ok then
		return "ok"
	end
	return tostring(message)
end

for _, c in ipairs(classes) do
	local name, class, own, other = unpack(c)
	local functions = {}
	for key, value in pairs(class) do
		if type(value) == "function" and key:sub(1, 2) ~= "__" and key ~= "new" and not skip[key] then
			functions[#functions + 1] = key
		end
	end
	table.sort(functions)
	for _, f in ipairs(functions) do
		print(name .. "." .. f .. ": " .. outcome(pcall(class[f])) .. " | " .. outcome(pcall(class[f], other()))
			.. " | " .. outcome(pcall(class[f], own())))
	end
end
-- Metatables a script chained into a cycle: no class, and no endless walk.
local a, b = {}, {}
setmetatable(a, b)
setmetatable(b, a)
print("cycle: " .. outcome(pcall(Sprite.setPosition, setmetatable({}, a), 1, 2)))
application:exit()
