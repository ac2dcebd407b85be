#pragma once

struct lua_State;

// The "box2d" module. Constructing the binder puts the module's loader into
// package.preload, so the module is built when a script first requires it.
class Box2DBinder2
{
public:
    explicit Box2DBinder2(lua_State* L);

    // require "box2d": registers the classes, builds the module table, sets
    // the global "b2" to it and returns it.
    static int loader(lua_State* L);
};

// The host's registration (luabinding/bindplaces.h, BIND_PLACE_PHYSICS).
void physics_bind(lua_State* L);
