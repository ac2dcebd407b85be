#pragma once

#include <lua.hpp>

#include "binderutil.h"

class Shape;

// The Lua class "Shape": vector paths filled and stroked.
class ShapeBinder
{
public:
    explicit ShapeBinder(lua_State* L);
};

BINDERUTIL_CLASS(Shape, "Shape");
