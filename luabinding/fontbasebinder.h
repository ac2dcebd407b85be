#pragma once

#include <lua.hpp>

// The Lua class "FontBase": the measuring methods every font class shares.
class FontBaseBinder
{
public:
    explicit FontBaseBinder(lua_State* L);
};
