#pragma once

#include <lua.hpp>

// The Lua class "TTFont": a TrueType font rendered per text or, given the
// characters to cache, packed into one texture. Scripts see one class.
class TTFontBinder
{
public:
    explicit TTFontBinder(lua_State* L);
};
