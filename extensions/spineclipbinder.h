#pragma once

#include <lua.hpp>

// The Lua class "SpineClip" (base "Sprite"): skeletal clips loaded from a
// skeleton file and an atlas file or one texture per attachment.
class SpineClipBinder
{
public:
    explicit SpineClipBinder(lua_State* L);
};

// Registration as a bind-place function (after "RenderTarget").
void spineclipbinder_bind(lua_State* L);
