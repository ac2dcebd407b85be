#pragma once

#include <lua.hpp>

// The Lua class "Dib": an image file read into memory, pixel by pixel.
class DibBinder
{
public:
    explicit DibBinder(lua_State* L);
};
