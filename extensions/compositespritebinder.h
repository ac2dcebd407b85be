#pragma once

#include <lua.hpp>

#include "binderutil.h"

class CompositeSprite;

// The Lua class "CompositeSprite" (base "Sprite"): parts, states, key frames
// and hints from tables; its own position and scale functions replace the
// Sprite ones of the same names.
class CompositeSpriteBinder
{
public:
    explicit CompositeSpriteBinder(lua_State* L);
};

// Registration as a bind-place function.
void compositespritebinder_bind(lua_State* L);

BINDERUTIL_CLASS(CompositeSprite, "CompositeSprite");
