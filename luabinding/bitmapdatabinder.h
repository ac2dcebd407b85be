#pragma once

#include <lua.hpp>

#include "binderutil.h"

class BitmapData;

// The Lua class "TextureRegion": a rectangle of a texture with padding.
class BitmapDataBinder
{
public:
    explicit BitmapDataBinder(lua_State* L);
};

BINDERUTIL_CLASS(BitmapData, "TextureRegion");
