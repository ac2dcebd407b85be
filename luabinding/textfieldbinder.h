#pragma once

#include <lua.hpp>

#include "binderutil.h"

class TextFieldBase;

// The Lua class "TextField": text in a bitmap or TrueType font, or in the
// application's default font when none is given.
class TextFieldBinder
{
public:
    explicit TextFieldBinder(lua_State* L);
};

BINDERUTIL_CLASS(TextFieldBase, "TextField");
