#pragma once

#include <lua.hpp>

#include "binderutil.h"

class ParticleSysSprite;

// The Lua class "ParticleSysSprite" (base "Sprite"): emitters, key frames
// and texture frames as tables, angles in degrees on the Lua side.
class ParticleSysSpriteBinder
{
public:
    explicit ParticleSysSpriteBinder(lua_State* L);
};

// Registration as a bind-place function.
void particlesysspritebinder_bind(lua_State* L);

BINDERUTIL_CLASS(ParticleSysSprite, "ParticleSysSprite");
