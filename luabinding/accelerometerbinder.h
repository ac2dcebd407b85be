#pragma once

#include <lua.hpp>

// The Lua class "Accelerometer": scripts start it and poll the latest
// acceleration (x, y, z in g).
class AccelerometerBinder
{
public:
    explicit AccelerometerBinder(lua_State* L);
};
