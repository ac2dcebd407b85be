#pragma once

#include <lua.hpp>

#include "binderutil.h"

class TextureBase;

// The Lua class "TextureBase", common base of every texture class, with the
// option words as class constants.
class TextureBaseBinder
{
public:
    explicit TextureBaseBinder(lua_State* L);
};

// The options table of the texture constructors and loadFromFile, read and
// checked before any file is touched.
struct TextureOptions
{
    bool maketransparent = false;
    unsigned int transparentcolor = 0;
    int wrap = 0;   // 0 clamp, 1 repeat
    int format = 0; // 0 rgba8888 ... 4 rgba5551
    bool delayed = false;
    int width = 0, height = 0;
};

// Reads the options at index: absent or nil means the defaults, any other
// non-table is the argument error. readWrap and readDelayed say which keys
// the caller takes. Option words outside the accepted ones raise 2008.
TextureOptions textureOptions_check(lua_State* L, int index, bool readWrap, bool readDelayed);

BINDERUTIL_CLASS(TextureBase, "TextureBase");
