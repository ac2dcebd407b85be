/*
 * Installs the "box2d" Lua module so that it is built on first use. physics_bind constructs the
 * binder, and the binder's constructor stores loader in package.preload under "box2d". On the
 * first require, loader does several things: it adds the contact event names to the global Event
 * table and has each binder register its classes as globals. It then moves those globals into a
 * fresh module table without their "b2" prefix, and adds constants and functions. Finally it
 * publishes the table as the global "b2" and returns it as require's result.
 */
#include "box2dbinder2.h"

#include <lua.hpp>

#include <cmath>

#include "binderutil.h"
#include "luaapplication.h"
#include "luastackguard.h"
#include "luautil.h"
#include "physicsbinders.h"

namespace {

// The module's classes in registration order (registered as globals, then
// moved into the module table under the name without "b2").
const char* const kClasses[] = {
    "b2World",         "b2Body",          "b2Fixture",        "b2Shape",         "b2CircleShape",    "b2PolygonShape",
    "b2EdgeShape",     "b2ChainShape",    "b2Joint",          "b2RevoluteJoint", "b2PrismaticJoint", "b2DistanceJoint",
    "b2PulleyJoint",   "b2MouseJoint",    "b2GearJoint",      "b2WheelJoint",    "b2WeldJoint",      "b2FrictionJoint",
    "b2RopeJoint",     "b2DebugDraw",     "b2Contact",        "b2Manifold",      "b2WorldManifold",
};

int getScale(lua_State* L)
{
    auto* application = static_cast<LuaApplication*>(luautil_getApplication(L));
    // Falls back to 30 pixels per metre when the state has no application, the same fallback
    // physicsutil_scale uses.
    lua_pushnumber(L, application ? application->getPhysicsScale() : 30.0f);
    return 1;
}

// Every conversion divides by the scale: zero, a negative or a non-finite
// scale would turn every position into garbage for the engine.
int setScale(lua_State* L)
{
    const float scale = static_cast<float>(binderutil_checkNumber(L, 1));
    if (!(std::isfinite(scale) && scale > 0))
        luautil_argError(L, 1, "scale must be a positive finite number");
    // Without an application, the checked value is dropped and getScale keeps returning 30.
    if (auto* application = static_cast<LuaApplication*>(luautil_getApplication(L)))
        application->setPhysicsScale(scale);
    return 0;
}

} // namespace

Box2DBinder2::Box2DBinder2(lua_State* L)
{
    LuaStackGuard guard(L, "Box2DBinder2::Box2DBinder2");
    lua_getglobal(L, "package");
    lua_getfield(L, -1, "preload");
    lua_pushcfunction(L, loader);
    lua_setfield(L, -2, "box2d");
    // Pops preload and package, leaving the stack as it was.
    lua_pop(L, 2);
}

int Box2DBinder2::loader(lua_State* L)
{
    LuaStackGuard guard(L, "Box2DBinder2::loader", 1);

    lua_getglobal(L, "Event");
    static const struct { const char* name; const char* type; } events[] = {
        {"BEGIN_CONTACT", "beginContact"},
        {"END_CONTACT", "endContact"},
        {"PRE_SOLVE", "preSolve"},
        {"POST_SOLVE", "postSolve"},
    };
    for (const auto& e : events) {
        lua_pushstring(L, e.type);
        lua_setfield(L, -2, e.name);
    }
    // Pops the Event table; the four strings stay as its fields, so Event.BEGIN_CONTACT is
    // "beginContact".
    lua_pop(L, 1);

    b2worldbinder_register(L);
    b2bodybinder_register(L);
    b2fixturebinder_register(L);
    b2shapebinder_register(L);
    b2jointbinder_register(L);
    b2debugdrawbinder_register(L);
    b2contactbinder_register(L);

    lua_newtable(L);
    const int module = lua_gettop(L);
    for (const char* name : kClasses) {
        lua_getglobal(L, name);
        // name + 2 skips "b2", so b2World becomes module.World; the global is then set to nil,
        // leaving the class reachable only through the module.
        lua_setfield(L, module, name + 2);
        lua_pushnil(L);
        lua_setglobal(L, name);
    }

    // Body types and joint types are separate numberings, so 1 is both KINEMATIC_BODY and
    // REVOLUTE_JOINT.
    static const struct { const char* name; int value; } constants[] = {
        {"STATIC_BODY", 0},     {"KINEMATIC_BODY", 1},  {"DYNAMIC_BODY", 2},    {"REVOLUTE_JOINT", 1},
        {"PRISMATIC_JOINT", 2}, {"DISTANCE_JOINT", 3},  {"PULLEY_JOINT", 4},    {"MOUSE_JOINT", 5},
        {"GEAR_JOINT", 6},      {"WHEEL_JOINT", 7},     {"WELD_JOINT", 8},      {"FRICTION_JOINT", 9},
        {"ROPE_JOINT", 10},
    };
    for (const auto& c : constants) {
        lua_pushinteger(L, c.value);
        lua_setfield(L, module, c.name);
    }
    static const luaL_Reg functions[] = {
        {"getScale", getScale},
        {"setScale", setScale},
        {"testOverlap", b2shapebinder_testOverlap},
        {nullptr, nullptr},
    };
    for (const luaL_Reg* f = functions; f->name; ++f) {
        lua_pushcfunction(L, f->func);
        lua_setfield(L, module, f->name);
    }
    // Adds every create...JointDef function, stopping at the null entry that ends the array.
    for (const luaL_Reg* f = b2jointbinder_defFunctions; f->name; ++f) {
        lua_pushcfunction(L, f->func);
        lua_setfield(L, module, f->name);
    }

    // A copy goes to the global "b2"; the module table stays on top as the loader's single result.
    lua_pushvalue(L, module);
    lua_setglobal(L, "b2");
    return 1;
}

void physics_bind(lua_State* L)
{
    // The temporary binder only installs the preload entry; nothing of it is kept.
    Box2DBinder2 binder(L);
}
