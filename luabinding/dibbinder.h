#pragma once

#include <lua.hpp>

#include "binderutil.h"

class Dib;

// The Lua class "Dib": an image file read into memory, pixel by pixel.
class DibBinder
{
public:
    explicit DibBinder(lua_State* L);
};

BINDERUTIL_CLASS(Dib, "Dib");
