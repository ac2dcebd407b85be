#pragma once

#include <lua.hpp>

// The Lua class "Application" and its one instance, the global
// "application": screen and content geometry, orientation, scale mode,
// frame rate, background colour, device services and the host's error
// settings.
class ApplicationBinder
{
public:
    explicit ApplicationBinder(lua_State* L);
};
