#pragma once

#include <lua.hpp>

#include "binderutil.h"

class ColWorld;

// The Lua class "ColWorld" (base "EventDispatcher"). Links the tables of a
// world and its sprites ("__world" in a sprite, "__children" in the world,
// which keeps the members' tables alive), runs the sprites' callbacks after
// each update and reads the range tables of the queries.
class ColWorldBinder
{
public:
    explicit ColWorldBinder(lua_State* L);
};

// Registration as a bind-place function; after colspritebinder_bind.
void colworldbinder_bind(lua_State* L);

BINDERUTIL_CLASS(ColWorld, "ColWorld");
