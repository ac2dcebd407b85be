#pragma once

#include <lua.hpp>

// The Lua class "Texture": an image file, or a delayed texture of a given
// size that is filled later.
class TextureBinder
{
public:
    explicit TextureBinder(lua_State* L);
};
