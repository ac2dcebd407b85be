#pragma once

#include <lua.hpp>

// The Lua class "Font": a bitmap font from a glyph file and its image.
class FontBinder
{
public:
    explicit FontBinder(lua_State* L);
};
