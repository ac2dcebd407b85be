-- The class protocol: every class, native or Lua, makes its instance with
-- "__new" (base first, then the class's own init) and "new" runs postInit
-- last, once.

Object.__index = Object

function Object.__new(...)
	local obj = setmetatable({}, Object)
	local init = rawget(Object, "init")
	if type(init) == "function" then
		init(obj, ...)
	end
	return obj
end

function Object.new(...)
	local obj = Object.__new(...)
	if type(obj.postInit) == "function" then
		obj:postInit(...)
	end
	return obj
end

local Object = Object

Core = Core or {}

function Core.class(base)
	base = base or Object
	local c = {}
	c.__index = c
	c.super = base
	setmetatable(c, base)

	function c.__new(...)
		-- The base's own "__new", native or Lua, makes the instance; only
		-- this class's own init runs here, so each init runs once.
		local obj = getmetatable(c).__new(...)
		setmetatable(obj, c)
		local init = rawget(c, "init")
		if type(init) == "function" then
			init(obj, ...)
		end
		return obj
	end

	function c.new(...)
		local obj = c.__new(...)
		local postInit = obj.postInit
		if type(postInit) == "function" then
			postInit(obj, ...)
		end
		return obj
	end

	return c
end
