-- Engine calls that run out of memory: caught, each says "not enough
-- memory" at the call's line (a coroutine's where it was resumed) and the
-- run goes on; uncaught, the run ends with it and status 1.
local function exhaust()
	local meshes = {}
	while true do
		local mesh = Mesh.new()
		meshes[#meshes + 1] = mesh
		mesh:resizeVertexArray(4194304)
	end
end
print(pcall(exhaust))
collectgarbage()
print(xpcall(exhaust, function(e) return "handled " .. tostring(e) end))
collectgarbage()
local co = coroutine.create(exhaust)
print(coroutine.resume(co))
collectgarbage()
print(coroutine.resume(co))
print(pcall(coroutine.wrap(exhaust)))
collectgarbage()
print(pcall(function()
	local source = EventDispatcher.new()
	source:addEventListener("grow", exhaust)
	source:dispatchEvent(Event.new("grow"))
end))
collectgarbage()
print("still running")
exhaust()
print("never")
