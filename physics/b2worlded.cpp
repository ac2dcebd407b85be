#include "b2worlded.h"

#include <lua.hpp>

#include "luastackguard.h"
#include "physicsutil.h"

void DestructionListener::SayGoodbye(b2Joint* joint)
{
    lua_State* L = world_->callState();
    if (!L)
        return;
    LuaStackGuard guard(L, "DestructionListener::SayGoodbye(b2Joint*)");
    getb2(L, joint);
    if (lua_istable(L, -1))
        physicsutil_forgetJoint(L, -1, joint);
    lua_pop(L, 1);
}

void DestructionListener::SayGoodbye(b2Fixture* fixture)
{
    lua_State* L = world_->callState();
    if (!L)
        return;
    LuaStackGuard guard(L, "DestructionListener::SayGoodbye(b2Fixture*)");
    // A chain's two native fixtures say goodbye one by one; each clears its
    // own entry.
    getb2(L, fixture);
    if (lua_istable(L, -1))
        physicsutil_forgetFixture(L, -1, fixture, nullptr);
    lua_pop(L, 1);
}

b2WorldED::b2WorldED(const b2Vec2& gravity) : b2World(gravity), destructionListener_(this)
{
    SetDestructionListener(&destructionListener_);
}

// The engine's world is destroyed after this, and frees every body, fixture
// and joint without calling the listeners.
b2WorldED::~b2WorldED() = default;
