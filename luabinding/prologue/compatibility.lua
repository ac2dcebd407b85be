-- Names that older scripts use.

velmora = velmora or {}
velmora.class = Core.class

Timer.pauseAllTimers = Timer.pauseAll
Timer.resumeAllTimers = Timer.resumeAll

local function callWithData(timer)
	timer.func(timer.data)
end

local function call(timer)
	timer.func()
end

-- Calls func (with data when given) once, delay milliseconds from now. The
-- running timer keeps itself alive until then.
function Timer.delayedCall(delay, func, data)
	if type(func) ~= "function" then
		error("bad argument #2 to 'delayedCall' (function expected, got " .. type(func) .. ")", 2)
	end
	local timer = Timer.new(delay, 1)
	timer.func = func
	if data ~= nil then
		timer.data = data
		timer:addEventListener(Event.TIMER, callWithData, timer)
	else
		timer:addEventListener(Event.TIMER, call, timer)
	end
	timer:start()
	return timer
end

-- Each module makes one object, published under its own name too.
package.preload.accelerometer = function()
	accelerometer = Accelerometer.new()
	return accelerometer
end

package.preload.gyroscope = function()
	gyroscope = Gyroscope.new()
	return gyroscope
end

package.preload.geolocation = function()
	geolocation = Geolocation.new()
	return geolocation
end

local applicationAccelerometer

function Application:getAccelerometer()
	if applicationAccelerometer == nil then
		applicationAccelerometer = Accelerometer.new()
		applicationAccelerometer:start()
	end
	return applicationAccelerometer:getAcceleration()
end
