/*
 * Binds the b2DebugDraw sprite to Lua: a constructor, four functions over the b2Draw flag mask,
 * and the b2World function that attaches or detaches a draw. Registration makes the class a
 * subclass of Sprite and copies the five b2Draw bit constants onto its global class table, so
 * scripts can combine them into masks. Instances are stored as Sprite pointers, so each lookup
 * casts back through Sprite.
 */
#include <lua.hpp>

#include "b2debugdraw.h"
#include "b2worlded.h"
#include "binderutil.h"
#include "luaapplication.h"
#include "luabinder.h"
#include "luastackguard.h"
#include "luautil.h"
#include "physicsbinders.h"
#include "physicsutil.h"
#include "texturebasebinder.h"

namespace {

b2DebugDraw* toDraw(lua_State* L, int index)
{
    // The object stored is the Sprite part, as for every sprite class.
    return static_cast<b2DebugDraw*>(static_cast<Sprite*>(binderutil_checkInstance(L, "b2DebugDraw", index)));
}

uint32 checkFlags(lua_State* L)
{
    // The mask is always argument 2; it is converted to uint32, the type the b2Draw flag functions
    // take.
    return static_cast<uint32>(binderutil_checkInteger(L, 2));
}

int create(lua_State* L)
{
    Application* application = binderutil_application(L);
    auto* host = static_cast<LuaApplication*>(luautil_getApplication(L));
    LuaBinder(L).pushInstance("b2DebugDraw", static_cast<Sprite*>(new b2DebugDraw(application, host)));
    return 1;
}

int setFlags(lua_State* L)
{
    b2DebugDraw* draw = toDraw(L, 1);
    draw->SetFlags(checkFlags(L));
    return 0;
}

int getFlags(lua_State* L)
{
    lua_pushinteger(L, toDraw(L, 1)->GetFlags());
    return 1;
}

int appendFlags(lua_State* L)
{
    b2DebugDraw* draw = toDraw(L, 1);
    draw->AppendFlags(checkFlags(L));
    return 0;
}

int clearFlags(lua_State* L)
{
    b2DebugDraw* draw = toDraw(L, 1);
    draw->ClearFlags(checkFlags(L));
    return 0;
}

} // namespace

int b2debugdrawbinder_setDebugDraw(lua_State* L)
{
    LuaStackGuard guard(L, "b2World_setDebugDraw");
    b2WorldED* world = physicsutil_checkWorld(L, 1);
    // A nil or missing second argument detaches the world's draw; otherwise argument 2 must be a
    // b2DebugDraw.
    world->SetDebugDraw(lua_isnoneornil(L, 2) ? nullptr : toDraw(L, 2));
    return 0;
}

void b2debugdrawbinder_register(lua_State* L)
{
    static const luaL_Reg functions[] = {
        {"setFlags", setFlags},
        {"getFlags", getFlags},
        {"appendFlags", appendFlags},
        {"clearFlags", clearFlags},
        {nullptr, nullptr},
    };
    LuaBinder(L).createClass("b2DebugDraw", "Sprite", create, binderutil_unrefFinalizer, functions);
    // createClass leaves the class as a global, so it is fetched here to hold the bit constants.
    lua_getglobal(L, "b2DebugDraw");
    static const struct { const char* name; int value; } bits[] = {
        {"SHAPE_BIT", b2Draw::e_shapeBit},
        {"JOINT_BIT", b2Draw::e_jointBit},
        {"AABB_BIT", b2Draw::e_aabbBit},
        {"PAIR_BIT", b2Draw::e_pairBit},
        {"CENTER_OF_MASS_BIT", b2Draw::e_centerOfMassBit},
    };
    for (const auto& b : bits) {
        lua_pushinteger(L, b.value);
        lua_setfield(L, -2, b.name);
    }
    // Pops the class table, leaving the stack as it was found.
    lua_pop(L, 1);
}
