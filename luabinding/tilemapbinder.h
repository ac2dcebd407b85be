#pragma once

#include <lua.hpp>

#include "binderutil.h"

class TileMap;

// The Lua class "TileMap": a grid of tiles cut from one texture.
class TileMapBinder
{
public:
    explicit TileMapBinder(lua_State* L);
};

BINDERUTIL_CLASS(TileMap, "TileMap");
