-- On Linux Game Center, banners, the attribution kit and the offer wall are not
-- there: every plugin loads, says so, and fails no request with an error.
function log(level, text) print(level .. " " .. text) end

-- Nothing feeds the motion sensors in a headless run.
print(Accelerometer.isAvailable(), Gyroscope.isAvailable())

local gamekit = require "gamekit"
print(gamekit:isAvailable())
gamekit:addEventListener(Event.AUTHENTICATE_COMPLETE, function() print("authenticated?") end)
gamekit:authenticate()
print(pcall(gamekit.loadScores, gamekit, "cat", "month"))
print(pcall(gamekit.loadScores, gamekit, nil, "today", "everyone"))

local iad = require "iad"
print(iad.isAvailable(), pcall(iad.Banner.new, iad.Banner.TOP, iad.Banner.PORTRAIT))

local tune = require "tunelua"
print(tune:connect("advertiser", "key"))

local tapjoy = require "tapjoylua"
print(tapjoy:connect("key"), tapjoy:isConnected())
tapjoy:addEventListener("tapjoyGetCurrencyBalanceResponseFailure", function(event) print(event.error) end)
tapjoy:getCurrencyBalance()

local frames = 0
stage:addEventListener(Event.ENTER_FRAME, function()
	frames = frames + 1
	if frames == 3 then print("three frames") end
end)
