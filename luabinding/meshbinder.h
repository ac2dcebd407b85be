#pragma once

#include <lua.hpp>

#include "binderutil.h"

class GMesh;

// The Lua class "Mesh": indexed triangles with per-vertex colours and
// texture coordinates.
class MeshBinder
{
public:
    explicit MeshBinder(lua_State* L);
};

BINDERUTIL_CLASS(GMesh, "Mesh");
