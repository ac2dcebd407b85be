#pragma once

#include <lua.hpp>

#include "binderutil.h"

class Matrix;

// The Lua class "Matrix": a 2D affine matrix value. Not reference counted:
// the instance owns the Matrix and deletes it.
class MatrixBinder
{
public:
    explicit MatrixBinder(lua_State* L);
};

BINDERUTIL_CLASS(Matrix, "Matrix");
