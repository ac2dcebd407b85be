#pragma once

#include <lua.hpp>

#include "binderutil.h"

class Sprite;

// The Lua class "Sprite", base of every visible class. Besides the native
// tree it keeps a mirror in the Lua tables ("__children" in a parent,
// "__parent" in a child) so that child tables stay alive under their parent
// and getChildAt returns the very table that was added.
class SpriteBinder
{
public:
    explicit SpriteBinder(lua_State* L);
};

BINDERUTIL_CLASS(Sprite, "Sprite");
