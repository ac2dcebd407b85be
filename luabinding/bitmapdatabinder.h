#pragma once

#include <lua.hpp>

// The Lua class "TextureRegion": a rectangle of a texture with padding.
class BitmapDataBinder
{
public:
    explicit BitmapDataBinder(lua_State* L);
};
