#pragma once

// The "tunelua" bridge: scripts drive the marketing-attribution kit through
// one "TuneLua" instance. Every call is reported through the scripts' own
// log function.

#include <lua.hpp>

#include "geventdispatcherproxy.h"

class Tune : public GEventDispatcherProxy
{
public:
    explicit Tune(lua_State* L) : GEventDispatcherProxy(GTYPE_EVENTDISPATCHER), L_(L) {}

    lua_State* luaState() const { return L_; }

private:
    lua_State* L_;
};

// Request 0 starts the bridge's native side and preloads "tunelua"; 1 stops
// it (the kit is called only while started); 2 and 3 answer "tunelua" and
// "1.0".
const char* tunelua_pluginMain(lua_State* L, int type);
