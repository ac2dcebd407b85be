/*
 * Registers the Lua class "b2Body", whose methods each wrap the Box2D body given as argument 1;
 * createFixture and destroyFixture come from the fixture binder. Setters that call SetTransform,
 * SetEnabled or SetType first check that the body's world is not locked. Points and vectors cross
 * as two numbers each, so a point argument takes two slots and the argument after it begins two
 * later. Most methods run under a LuaStackGuard named after the method and given the count of
 * values it returns. Calls that can end contacts run inside a b2WorldBusy scope.
 */
#include <lua.hpp>

#include "b2worlded.h"
#include "binderutil.h"
#include "gstatus.h"
#include "luabinder.h"
#include "luastackguard.h"
#include "luautil.h"
#include "physicsbinders.h"
#include "physicsutil.h"

namespace {

inline b2Body* toBody(lua_State* L)
{
    return physicsutil_checkBody(L, 1);
}

// The body, after the locked check of its world.
b2Body* toUnlockedBody(lua_State* L)
{
    // Used by the five methods whose calls move, enable or retype the body; the other setters skip
    // this check.
    b2Body* body = toBody(L);
    physicsutil_checkUnlocked(L, physicsutil_worldOf(body));
    return body;
}

// Zero is accepted; a value such as -0.1 raises an argument error naming its own index.
float checkDamping(lua_State* L, int index)
{
    const float damping = physicsutil_checkFinite(L, index);
    if (damping < 0)
        luautil_argError(L, index, "damping must not be negative");
    return damping;
}

int getPosition(lua_State* L)
{
    LuaStackGuard guard(L, "b2Body_GetPosition", 2);
    // Pushed as a point, so Lua receives x and y as two results.
    physicsutil_pushPoint(L, toBody(L)->GetPosition());
    return 2;
}

int setPosition(lua_State* L)
{
    LuaStackGuard guard(L, "b2Body_SetPosition");
    b2Body* body = toUnlockedBody(L);
    // The current angle is passed back, so only the position changes.
    body->SetTransform(physicsutil_checkPoint(L, 2), body->GetAngle());
    return 0;
}

int getAngle(lua_State* L)
{
    LuaStackGuard guard(L, "b2Body_GetAngle", 1);
    lua_pushnumber(L, toBody(L)->GetAngle());
    return 1;
}

int setAngle(lua_State* L)
{
    LuaStackGuard guard(L, "b2Body_SetAngle");
    b2Body* body = toUnlockedBody(L);
    // The current position is passed back, so only the angle changes.
    body->SetTransform(body->GetPosition(), physicsutil_checkFinite(L, 2));
    return 0;
}

int getLinearVelocity(lua_State* L)
{
    LuaStackGuard guard(L, "b2Body_GetLinearVelocity", 2);
    // Velocity goes out through the vector helper, not the point helper.
    physicsutil_pushVector(L, toBody(L)->GetLinearVelocity());
    return 2;
}

int setLinearVelocity(lua_State* L)
{
    LuaStackGuard guard(L, "b2Body_SetLinearVelocity");
    b2Body* body = toBody(L);
    body->SetLinearVelocity(physicsutil_checkVector(L, 2));
    return 0;
}

int setAngularVelocity(lua_State* L)
{
    LuaStackGuard guard(L, "b2Body_SetAngularVelocity");
    b2Body* body = toBody(L);
    body->SetAngularVelocity(physicsutil_checkFinite(L, 2));
    return 0;
}

int getAngularVelocity(lua_State* L)
{
    LuaStackGuard guard(L, "b2Body_GetAngularVelocity", 1);
    lua_pushnumber(L, toBody(L)->GetAngularVelocity());
    return 1;
}

int applyForce(lua_State* L)
{
    LuaStackGuard guard(L, "b2Body_ApplyForce");
    b2Body* body = toBody(L);
    // The force takes arguments 2 and 3, so the point of application starts at 4.
    const b2Vec2 force = physicsutil_checkVector(L, 2);
    // The final true asks Box2D to wake the body.
    body->ApplyForce(force, physicsutil_checkPoint(L, 4), true);
    return 0;
}

int applyTorque(lua_State* L)
{
    LuaStackGuard guard(L, "b2Body_ApplyTorque");
    b2Body* body = toBody(L);
    body->ApplyTorque(physicsutil_checkFinite(L, 2), true);
    return 0;
}

int applyLinearImpulse(lua_State* L)
{
    LuaStackGuard guard(L, "b2Body_ApplyLinearImpulse");
    b2Body* body = toBody(L);
    const b2Vec2 impulse = physicsutil_checkVector(L, 2);
    // As in applyForce, the impulse takes arguments 2 and 3 and the point starts at 4.
    body->ApplyLinearImpulse(impulse, physicsutil_checkPoint(L, 4), true);
    return 0;
}

int applyAngularImpulse(lua_State* L)
{
    LuaStackGuard guard(L, "b2Body_ApplyAngularImpulse");
    b2Body* body = toBody(L);
    body->ApplyAngularImpulse(physicsutil_checkFinite(L, 2), true);
    return 0;
}

int isAwake(lua_State* L)
{
    LuaStackGuard guard(L, "b2Body_isAwake", 1);
    lua_pushboolean(L, physicsutil_isAwake(toBody(L)));
    return 1;
}

int setAwake(lua_State* L)
{
    LuaStackGuard guard(L, "b2Body_setAwake");
    b2Body* body = toBody(L);
    const bool awake = physicsutil_truth(L, 2);
    // Static bodies get their awake state through physicsutil_setStaticAwake instead of Box2D's
    // SetAwake, and isAwake reads through the matching physicsutil helper.
    if (body->GetType() == b2_staticBody)
        physicsutil_setStaticAwake(body, awake);
    else
        body->SetAwake(awake);
    return 0;
}

int setActive(lua_State* L)
{
    LuaStackGuard guard(L, "b2Body_setActive");
    b2Body* body = toUnlockedBody(L);
    const bool active = physicsutil_truth(L, 2);
    // Deactivating ends the body's contacts (end-contact listeners).
    b2WorldBusy busy(physicsutil_worldOf(body), L);
    // Lua's setActive maps onto Box2D's enabled flag.
    body->SetEnabled(active);
    return 0;
}

int isActive(lua_State* L)
{
    LuaStackGuard guard(L, "b2Body_isActive", 1);
    lua_pushboolean(L, toBody(L)->IsEnabled());
    return 1;
}

int setType(lua_State* L)
{
    LuaStackGuard guard(L, "b2Body_setType");
    b2Body* body = toUnlockedBody(L);
    const int type = binderutil_checkInt(L, 2, -1);
    // Box2D orders its types static, kinematic, dynamic, so only those three values pass; anything
    // else raises before the body changes.
    if (type < b2_staticBody || type > b2_dynamicBody)
        binderutil_raise(L, GStatus(2008, "type"));
    // The mass check runs before SetType, so if it raises the body keeps its type.
    if (type == b2_dynamicBody)
        b2fixturebinder_checkMass(L, body);
    {
        // Changing the type ends the body's contacts (end-contact listeners).
        b2WorldBusy busy(physicsutil_worldOf(body), L);
        body->SetType(static_cast<b2BodyType>(type));
    }
    // Box2D recomputes mass data in SetType, so keepMass follows it, as it follows
    // SetFixedRotation.
    physicsutil_keepMass(body);
    // A body just made static is always marked awake through the helper.
    if (type == b2_staticBody)
        physicsutil_setStaticAwake(body, true);
    return 0;
}

int getType(lua_State* L)
{
    LuaStackGuard guard(L, "b2Body_getType", 1);
    // The integer is the same one setType accepts, so getType's result can be passed straight
    // back.
    lua_pushinteger(L, toBody(L)->GetType());
    return 1;
}

int getLinearDamping(lua_State* L)
{
    LuaStackGuard guard(L, "b2Body_getLinearDamping", 1);
    lua_pushnumber(L, toBody(L)->GetLinearDamping());
    return 1;
}

int setLinearDamping(lua_State* L)
{
    LuaStackGuard guard(L, "b2Body_setLinearDamping");
    b2Body* body = toBody(L);
    body->SetLinearDamping(checkDamping(L, 2));
    return 0;
}

int getAngularDamping(lua_State* L)
{
    LuaStackGuard guard(L, "b2Body_getAngularDamping", 1);
    lua_pushnumber(L, toBody(L)->GetAngularDamping());
    return 1;
}

int setAngularDamping(lua_State* L)
{
    LuaStackGuard guard(L, "b2Body_setAngularDamping");
    b2Body* body = toBody(L);
    body->SetAngularDamping(checkDamping(L, 2));
    return 0;
}

int getWorldCenter(lua_State* L)
{
    LuaStackGuard guard(L, "b2Body_getWorldCenter", 2);
    physicsutil_pushPoint(L, toBody(L)->GetWorldCenter());
    return 2;
}

int getLocalCenter(lua_State* L)
{
    LuaStackGuard guard(L, "b2Body_getLocalCenter", 2);
    physicsutil_pushPoint(L, toBody(L)->GetLocalCenter());
    return 2;
}

int getMass(lua_State* L)
{
    LuaStackGuard guard(L, "b2Body_getMass", 1);
    lua_pushnumber(L, toBody(L)->GetMass());
    return 1;
}

int getInertia(lua_State* L)
{
    LuaStackGuard guard(L, "b2Body_getInertia", 1);
    lua_pushnumber(L, toBody(L)->GetInertia());
    return 1;
}

int setGravityScale(lua_State* L)
{
    LuaStackGuard guard(L, "b2Body_setGravityScale");
    b2Body* body = toBody(L);
    body->SetGravityScale(physicsutil_checkFinite(L, 2));
    return 0;
}

int getGravityScale(lua_State* L)
{
    LuaStackGuard guard(L, "b2Body_getGravityScale", 1);
    lua_pushnumber(L, toBody(L)->GetGravityScale());
    return 1;
}

int getWorldPoint(lua_State* L)
{
    LuaStackGuard guard(L, "b2Body_getWorldPoint", 2);
    b2Body* body = toBody(L);
    // The local point is read from arguments 2 and 3, and the world point comes back as two
    // results.
    physicsutil_pushPoint(L, body->GetWorldPoint(physicsutil_checkPoint(L, 2)));
    return 2;
}

int getWorldVector(lua_State* L)
{
    LuaStackGuard guard(L, "b2Body_getWorldVector", 2);
    b2Body* body = toBody(L);
    physicsutil_pushVector(L, body->GetWorldVector(physicsutil_checkVector(L, 2)));
    return 2;
}

int getLocalPoint(lua_State* L)
{
    LuaStackGuard guard(L, "b2Body_getLocalPoint", 2);
    b2Body* body = toBody(L);
    physicsutil_pushPoint(L, body->GetLocalPoint(physicsutil_checkPoint(L, 2)));
    return 2;
}

int getLocalVector(lua_State* L)
{
    LuaStackGuard guard(L, "b2Body_getLocalVector", 2);
    b2Body* body = toBody(L);
    physicsutil_pushVector(L, body->GetLocalVector(physicsutil_checkVector(L, 2)));
    return 2;
}

int setFixedRotation(lua_State* L)
{
    b2Body* body = toBody(L);
    body->SetFixedRotation(luautil_checkBoolean(L, 2));
    // SetFixedRotation also recomputes mass data, so keepMass runs after it.
    physicsutil_keepMass(body);
    return 0;
}

int isFixedRotation(lua_State* L)
{
    lua_pushboolean(L, toBody(L)->IsFixedRotation());
    return 1;
}

int setBullet(lua_State* L)
{
    b2Body* body = toBody(L);
    body->SetBullet(luautil_checkBoolean(L, 2));
    return 0;
}

int isBullet(lua_State* L)
{
    lua_pushboolean(L, toBody(L)->IsBullet());
    return 1;
}

int setSleepingAllowed(lua_State* L)
{
    b2Body* body = toBody(L);
    const bool allowed = luautil_checkBoolean(L, 2);
    body->SetSleepingAllowed(allowed);
    // Only disallowing sleep on a static body marks it awake; allowing sleep leaves the awake
    // state as it is.
    if (!allowed && body->GetType() == b2_staticBody)
        physicsutil_setStaticAwake(body, true);
    return 0;
}

int isSleepingAllowed(lua_State* L)
{
    lua_pushboolean(L, toBody(L)->IsSleepingAllowed());
    return 1;
}

int setTransform(lua_State* L)
{
    LuaStackGuard guard(L, "b2Body_setTransform");
    b2Body* body = toUnlockedBody(L);
    const b2Vec2 position = physicsutil_checkPoint(L, 2);
    // The position fills arguments 2 and 3, so the angle is read at 4.
    body->SetTransform(position, physicsutil_checkFinite(L, 4));
    return 0;
}

int getTransform(lua_State* L)
{
    LuaStackGuard guard(L, "b2Body_getTransform", 3);
    const b2Transform& transform = toBody(L)->GetTransform();
    physicsutil_pushPoint(L, transform.p);
    // The rotation keeps only sine and cosine, so the angle comes back wrapped: after setAngle(7),
    // getAngle still returns 7 while this returns about 0.717.
    lua_pushnumber(L, transform.q.GetAngle());
    return 3;
}

} // namespace

void b2bodybinder_register(lua_State* L)
{
    static const luaL_Reg functions[] = {
        {"getPosition", getPosition},
        {"setPosition", setPosition},
        {"getAngle", getAngle},
        {"setAngle", setAngle},
        {"getLinearVelocity", getLinearVelocity},
        {"setLinearVelocity", setLinearVelocity},
        {"setAngularVelocity", setAngularVelocity},
        {"getAngularVelocity", getAngularVelocity},
        {"createFixture", b2fixturebinder_create},
        {"destroyFixture", b2fixturebinder_destroy},
        {"applyForce", applyForce},
        {"applyTorque", applyTorque},
        {"applyLinearImpulse", applyLinearImpulse},
        {"applyAngularImpulse", applyAngularImpulse},
        {"isAwake", isAwake},
        {"setAwake", setAwake},
        {"setActive", setActive},
        {"isActive", isActive},
        {"setType", setType},
        {"getType", getType},
        {"getLinearDamping", getLinearDamping},
        {"setLinearDamping", setLinearDamping},
        {"getAngularDamping", getAngularDamping},
        {"setAngularDamping", setAngularDamping},
        {"getWorldCenter", getWorldCenter},
        {"getLocalCenter", getLocalCenter},
        {"getMass", getMass},
        {"getInertia", getInertia},
        {"setGravityScale", setGravityScale},
        {"getGravityScale", getGravityScale},
        {"getWorldPoint", getWorldPoint},
        {"getWorldVector", getWorldVector},
        {"getLocalPoint", getLocalPoint},
        {"getLocalVector", getLocalVector},
        {"setFixedRotation", setFixedRotation},
        {"isFixedRotation", isFixedRotation},
        {"setBullet", setBullet},
        {"isBullet", isBullet},
        {"setSleepingAllowed", setSleepingAllowed},
        {"isSleepingAllowed", isSleepingAllowed},
        {"setTransform", setTransform},
        {"getTransform", getTransform},
        {nullptr, nullptr},
    };
    // No constructor or finalizer is given, so scripts cannot create or free bodies through this
    // class.
    LuaBinder(L).createClass("b2Body", nullptr, nullptr, nullptr, functions);
}
