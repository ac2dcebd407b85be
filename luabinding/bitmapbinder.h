#pragma once

#include <lua.hpp>

#include "binderutil.h"

class Bitmap;

// The Lua class "Bitmap": the sprite that shows a texture or a region.
class BitmapBinder
{
public:
    explicit BitmapBinder(lua_State* L);
};

BINDERUTIL_CLASS(Bitmap, "Bitmap");
