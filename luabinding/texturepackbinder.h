#pragma once

#include <lua.hpp>

#include "binderutil.h"

class TexturePack;

// The Lua class "TexturePack": many images in one texture, from an index
// file and its image or packed at load time from a list of images.
class TexturePackBinder
{
public:
    explicit TexturePackBinder(lua_State* L);
};

BINDERUTIL_CLASS(TexturePack, "TexturePack");
