#pragma once

#include <lua.hpp>

#include "binderutil.h"

class GRenderTarget;

// The Lua class "RenderTarget": a texture that sprite trees are drawn into.
class RenderTargetBinder
{
public:
    explicit RenderTargetBinder(lua_State* L);
};

BINDERUTIL_CLASS(GRenderTarget, "RenderTarget");
