#pragma once

#include <lua.hpp>

// The Lua class "Gyroscope": scripts start it and poll the latest rotation
// rate (x, y, z in radians per second).
class GyroscopeBinder
{
public:
    explicit GyroscopeBinder(lua_State* L);
};
