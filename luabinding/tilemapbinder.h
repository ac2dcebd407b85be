#pragma once

#include <lua.hpp>

// The Lua class "TileMap": a grid of tiles cut from one texture.
class TileMapBinder
{
public:
    explicit TileMapBinder(lua_State* L);
};
