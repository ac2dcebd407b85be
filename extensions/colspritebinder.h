#pragma once

#include <lua.hpp>

#include "binderutil.h"

class ColSprite;

// The Lua class "ColSprite" (base "Sprite"), with the value store that
// finds a sprite's table from its object.
class ColSpriteBinder
{
public:
    explicit ColSpriteBinder(lua_State* L);
};

// Registration as a bind-place function.
void colspritebinder_bind(lua_State* L);

BINDERUTIL_CLASS(ColSprite, "ColSprite");
