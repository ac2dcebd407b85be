#pragma once

#include <lua.hpp>

#include "binderutil.h"

class FontBase;

// The Lua class "FontBase": the measuring methods every font class shares.
class FontBaseBinder
{
public:
    explicit FontBaseBinder(lua_State* L);
};

BINDERUTIL_CLASS(FontBase, "FontBase");
