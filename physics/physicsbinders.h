#pragma once

#include <lua.hpp>

class b2Body;
class b2Contact;
class b2Joint;
class b2WorldED;
class EventTypeBase;

// The module's classes, registered by the loader in its order; each
// publishes its classes as globals that the loader then moves into the
// module table.
void b2worldbinder_register(lua_State* L);
void b2bodybinder_register(lua_State* L);
void b2fixturebinder_register(lua_State* L);
void b2shapebinder_register(lua_State* L);
void b2jointbinder_register(lua_State* L);
void b2debugdrawbinder_register(lua_State* L);
void b2contactbinder_register(lua_State* L);

// Body functions that work on fixtures.
int b2fixturebinder_create(lua_State* L);
int b2fixturebinder_destroy(lua_State* L);

// Whether the body's fixtures can carry their density once the body is
// dynamic (the engine asserts on a mass without area or rotational inertia);
// raises the error when not.
void b2fixturebinder_checkMass(lua_State* L, b2Body* body);

// b2.testOverlap.
int b2shapebinder_testOverlap(lua_State* L);

// World functions of joints and debug drawing.
int b2jointbinder_create(lua_State* L);
int b2jointbinder_destroy(lua_State* L);
int b2debugdrawbinder_setDebugDraw(lua_State* L);

// The module's create...JointDef functions, ended by a null entry.
extern const luaL_Reg b2jointbinder_defFunctions[];

// Gear joints use the first bodies of their two joints without being linked
// to them: before a joint, or a body with its joints, goes, the gears that
// depend on it are destroyed (their tables cleared). body may be null.
void b2jointbinder_destroyGearsOf(lua_State* L, b2WorldED* world, b2Joint* joint, b2Body* body);

// Contact events, in the order of the world's event fields.
enum { b2contact_begin, b2contact_end, b2contact_preSolve, b2contact_postSolve };
const EventTypeBase& b2contactbinder_eventType(int kind);
// Pushes a new contact object, with its manifold tables, for a new world.
void b2contactbinder_pushContactObject(lua_State* L);
// Dispatches the event of the kind to the world's listeners with its
// contact object valid meanwhile; a listener's error becomes the world's
// pending error. Raises nothing.
void b2contactbinder_dispatch(lua_State* L, b2WorldED* world, int kind, b2Contact* contact, float maxImpulse);
