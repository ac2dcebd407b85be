#pragma once

#include <box2d/box2d.h>
#include <lua.hpp>

class b2WorldED;

// What every binder of the module shares: the object map, the physics
// scale, checked arguments and the fetching of worlds, bodies and fixtures.
//
// Every number that reaches the engine is checked to be finite: Box2D keeps
// its assertions on, and a NaN or an infinity in a position, an angle or a
// velocity ends the process at one of them sooner or later.

// The object map (a registry table weak in its values): native object ->
// the Lua table of that object. Worlds, fixtures (a two-sided chain under
// both of its native fixtures) and joints are in it, each under a key of its
// own (luautil_pushObjectKey, b2WorldED::objectKey), not its address. Bodies
// are not in it. setb2 pops the value (nil clears); getb2 pushes the table or
// nil.
void setb2(lua_State* L, b2WorldED* world);
// A fixture or joint of the world; also one the engine has destroyed.
void setb2(lua_State* L, b2WorldED* world, const void* object);
void getb2(lua_State* L, b2WorldED* world);
void getb2(lua_State* L, b2Fixture* fixture);
void getb2(lua_State* L, b2Joint* joint);

// Pixels per metre, as the host keeps it.
float physicsutil_scale(lua_State* L);

// Raises the engine status as a Lua error with the caller's position.
[[noreturn]] void physicsutil_raise(lua_State* L, int code);

// A number argument, finite as a float.
float physicsutil_checkFinite(lua_State* L, int index);
// A length in pixels, returned in metres.
float physicsutil_checkLength(lua_State* L, int index);
// Two arguments from index on: a point in pixels, returned in metres.
b2Vec2 physicsutil_checkPoint(lua_State* L, int index);
// Two arguments from index on: an unscaled vector.
b2Vec2 physicsutil_checkVector(lua_State* L, int index);
// A truth argument (a missing one is false).
inline bool physicsutil_truth(lua_State* L, int index)
{
    return lua_toboolean(L, index) != 0;
}

void physicsutil_pushLength(lua_State* L, float metres);
void physicsutil_pushPoint(lua_State* L, const b2Vec2& metres); // two values, in pixels
void physicsutil_pushVector(lua_State* L, const b2Vec2& v);      // two values, unscaled

// Definition tables (the table is argument arg). physicsutil_field pushes
// t[name] and returns true, or pushes nothing and returns false when it is
// nil. The readers take the pushed value and pop it; a wrong value raises
// the argument error of arg naming the field.
bool physicsutil_field(lua_State* L, int arg, const char* name);
float physicsutil_fieldFinite(lua_State* L, int arg, const char* name);
lua_Integer physicsutil_fieldInteger(lua_State* L, int arg, const char* name);
// A length in pixels, returned in metres.
float physicsutil_fieldLength(lua_State* L, int arg, const char* name);
// A table {x = , y = }: both required; pixels divides them by the scale.
b2Vec2 physicsutil_fieldVector(lua_State* L, int arg, const char* name, bool pixels);

// The objects of the module's tables. A destroyed body or fixture raises its
// status ("Body is already destroyed.", "Fixture is already destroyed.").
b2WorldED* physicsutil_checkWorld(lua_State* L, int index);
b2Body* physicsutil_checkBody(lua_State* L, int index);
b2Fixture* physicsutil_checkFixture(lua_State* L, int index);
b2WorldED* physicsutil_worldOf(b2Body* body);
// Refuses (argument error of index) a body of another world: the engine
// would unlink it from the world it is asked to, whichever world holds it.
void physicsutil_checkBodyOf(lua_State* L, b2WorldED* world, b2Body* body, int index);

// "World is locked." while the world steps or is busy (b2WorldED::isBusy).
void physicsutil_checkUnlocked(lua_State* L, b2WorldED* world);

// t[field][key] = value for the table at index: the key is the value at
// keyIndex, the value is on top (popped). A missing field table is skipped.
void physicsutil_setInField(lua_State* L, int index, const char* field, int keyIndex);

// Clears the table (at index) of a destroyed body: null pointer, out of its
// world's "__bodies", "__world" nil.
void physicsutil_forgetBody(lua_State* L, int index);
// Clears the table (at index) of a destroyed fixture: null pointer, out of
// its body's "__fixtures" and of the object map (under fixture and, when
// given, its chain mirror), "__body" nil.
void physicsutil_forgetFixture(lua_State* L, int index, b2WorldED* world, b2Fixture* fixture, b2Fixture* mirror);
// The same for a joint: out of its world's "__joints", "__world", "__bodyA"
// and "__bodyB" nil.
void physicsutil_forgetJoint(lua_State* L, int index, b2WorldED* world, b2Joint* joint);

// The awake flag as scripts see it. The engine never marks a static body
// awake; scripts see the flag it would have had: set when made awake (the
// default), by setAwake and when the body becomes static; kept in the body's
// user data, which the module does not otherwise use.
bool physicsutil_isAwake(b2Body* body);
void physicsutil_setStaticAwake(b2Body* body, bool awake);
// Around b2World::Step: static bodies share the awake flag of the islands
// resting on them, falling asleep with them and waking with them.
void physicsutil_beforeStep(b2World* world);
void physicsutil_afterStep(b2World* world);

// A dynamic body without density weighs one kilogram, as scripts have
// always had it (they fall under gravity); the engine would leave its mass
// at zero, where gravity no longer moves it. Called after everything that
// makes the engine compute a body's mass.
void physicsutil_keepMass(b2Body* body);
