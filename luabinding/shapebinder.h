#pragma once

#include <lua.hpp>

// The Lua class "Shape": vector paths filled and stroked.
class ShapeBinder
{
public:
    explicit ShapeBinder(lua_State* L);
};
