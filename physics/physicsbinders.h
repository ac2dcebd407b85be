#pragma once

#include <lua.hpp>

class b2Body;

// The module's classes, registered by the loader in its order; each
// publishes its classes as globals that the loader then moves into the
// module table.
void b2worldbinder_register(lua_State* L);
void b2bodybinder_register(lua_State* L);
void b2fixturebinder_register(lua_State* L);
void b2shapebinder_register(lua_State* L);

// Body functions that work on fixtures.
int b2fixturebinder_create(lua_State* L);
int b2fixturebinder_destroy(lua_State* L);

// Whether the body's fixtures can carry their density once the body is
// dynamic (the engine asserts on a mass without area or rotational inertia);
// raises the error when not.
void b2fixturebinder_checkMass(lua_State* L, b2Body* body);

// b2.testOverlap.
int b2shapebinder_testOverlap(lua_State* L);
