#pragma once

#include <lua.hpp>

// The Lua class "RenderTarget": a texture that sprite trees are drawn into.
class RenderTargetBinder
{
public:
    explicit RenderTargetBinder(lua_State* L);
};
