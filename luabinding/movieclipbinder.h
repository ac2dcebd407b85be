#pragma once

#include <lua.hpp>

#include "binderutil.h"

class MovieClip;

// The Lua class "MovieClip": a timeline sprite built from a table of
// elements {start, end, sprite, parameters}, with play, stop, jumps and
// per-frame stop and goto actions.
class MovieClipBinder
{
public:
    explicit MovieClipBinder(lua_State* L);
};

BINDERUTIL_CLASS(MovieClip, "MovieClip");
