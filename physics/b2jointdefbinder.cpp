/*
 * Builds Lua tables describing joints for scripts to pass on when they create them. Every function
 * first checks two bodies at arguments 1 and 2. pushTable then starts the table with the joint
 * type and the two body arguments as given. The revolute, prismatic, wheel, weld, friction,
 * distance, pulley and rope functions turn world points into anchors local to each body, and scale
 * points and derived lengths by physicsutil_scale. The mouse and gear functions pass their numbers
 * through unconverted, and set optional fields only when those arguments are present.
 */
#include <lua.hpp>

#include "binderutil.h"
#include "luabinder.h"
#include "luastackguard.h"
#include "physicsbinders.h"
#include "physicsutil.h"

// The module's create...JointDef functions: definition tables computed from
// world points the way the engine's own initialisers compute them, in
// pixels.

namespace {

struct Bodies
{
    b2Body* a;
    b2Body* b;
};

// Arguments 1 and 2, both live bodies; starts the table with "type",
// "bodyA" and "bodyB" (the arguments themselves).
Bodies start(lua_State* L)
{
    // Braced initialisation evaluates left to right, so argument 1 is checked and reported before
    // argument 2.
    Bodies bodies{physicsutil_checkBody(L, 1), physicsutil_checkBody(L, 2)};
    return bodies;
}

void pushTable(lua_State* L, int type)
{
    // The table stays on top while fields are added, so each setfield sees it at -2 under the
    // value just pushed. bodyA and bodyB are copies of stack slots 1 and 2, not the b2Body
    // pointers.
    lua_createtable(L, 0, 8);
    lua_pushinteger(L, type);
    lua_setfield(L, -2, "type");
    lua_pushvalue(L, 1);
    lua_setfield(L, -2, "bodyA");
    lua_pushvalue(L, 2);
    lua_setfield(L, -2, "bodyB");
}

// t[name] = {x = , y = } with v in metres (pixels when scaled) or unscaled.
void setVector(lua_State* L, const char* name, const b2Vec2& v, bool pixels)
{
    // With a scale of 30, a local point (0.5, -1) becomes {x = 15, y = -30}. Directions pass false
    // because an axis is not a length.
    const float scale = pixels ? physicsutil_scale(L) : 1;
    lua_createtable(L, 0, 2);
    lua_pushnumber(L, v.x * scale);
    lua_setfield(L, -2, "x");
    lua_pushnumber(L, v.y * scale);
    lua_setfield(L, -2, "y");
    // The inner table sits at -1 and the outer one at -2, and this pops the inner table into the
    // outer.
    lua_setfield(L, -2, name);
}

void setNumber(lua_State* L, const char* name, lua_Number value)
{
    lua_pushnumber(L, value);
    lua_setfield(L, -2, name);
}

// The anchor as a local point of each body, and the reference angle.
void setAnchorFields(lua_State* L, const Bodies& bodies, const b2Vec2& anchor, bool referenceAngle)
{
    // GetLocalPoint uses each body's current transform, so the anchor is tied to where the bodies
    // are when the definition is made.
    setVector(L, "localAnchorA", bodies.a->GetLocalPoint(anchor), true);
    setVector(L, "localAnchorB", bodies.b->GetLocalPoint(anchor), true);
    // The angle is in radians and unscaled: A at 0.2 and B at 0.5 gives 0.3.
    if (referenceAngle)
        setNumber(L, "referenceAngle", bodies.b->GetAngle() - bodies.a->GetAngle());
}

// Revolute, weld and friction: one anchor.
int anchored(lua_State* L, int type, bool referenceAngle)
{
    const Bodies bodies = start(L);
    // The point spans arguments 3 and 4, since axial reads its next argument at 5.
    const b2Vec2 anchor = physicsutil_checkPoint(L, 3);
    pushTable(L, type);
    setAnchorFields(L, bodies, anchor, referenceAngle);
    return 1;
}

// Each anchor as a local point of its body.
void setTwoAnchors(lua_State* L, const Bodies& bodies, const b2Vec2& anchorA, const b2Vec2& anchorB)
{
    setVector(L, "localAnchorA", bodies.a->GetLocalPoint(anchorA), true);
    setVector(L, "localAnchorB", bodies.b->GetLocalPoint(anchorB), true);
}

int revolute(lua_State* L)
{
    LuaStackGuard guard(L, "getRevoluteJointDef", 1);
    return anchored(L, e_revoluteJoint, true);
}

// Prismatic and wheel: an anchor and an axis.
int axial(lua_State* L, int type, bool referenceAngle)
{
    const Bodies bodies = start(L);
    const b2Vec2 anchor = physicsutil_checkPoint(L, 3);
    // GetLocalVector only rotates the axis into A's frame, and it is neither translated nor
    // scaled.
    const b2Vec2 axis = physicsutil_checkVector(L, 5);
    pushTable(L, type);
    setAnchorFields(L, bodies, anchor, referenceAngle);
    setVector(L, "localAxisA", bodies.a->GetLocalVector(axis), false);
    return 1;
}

int prismatic(lua_State* L)
{
    LuaStackGuard guard(L, "getPrismaticJointDef", 1);
    return axial(L, e_prismaticJoint, true);
}

// A wheel definition gets no reference angle, unlike a prismatic one.
int wheel(lua_State* L)
{
    LuaStackGuard guard(L, "getWheelJointDef", 1);
    return axial(L, e_wheelJoint, false);
}

int distance(lua_State* L)
{
    LuaStackGuard guard(L, "getDistanceJointDef", 1);
    const Bodies bodies = start(L);
    const b2Vec2 anchorA = physicsutil_checkPoint(L, 3);
    const b2Vec2 anchorB = physicsutil_checkPoint(L, 5);
    pushTable(L, e_distanceJoint);
    setTwoAnchors(L, bodies, anchorA, anchorB);
    // Anchors (0,0) and (3,4) are 5 apart, which becomes 150 at a scale of 30.
    setNumber(L, "length", (anchorB - anchorA).Length() * physicsutil_scale(L));
    return 1;
}

int pulley(lua_State* L)
{
    LuaStackGuard guard(L, "getPulleyJointDef", 1);
    const Bodies bodies = start(L);
    const b2Vec2 groundA = physicsutil_checkPoint(L, 3);
    const b2Vec2 groundB = physicsutil_checkPoint(L, 5);
    const b2Vec2 anchorA = physicsutil_checkPoint(L, 7);
    const b2Vec2 anchorB = physicsutil_checkPoint(L, 9);
    // The ground anchors, body anchors and ratio take eleven argument slots in all.
    const float ratio = physicsutil_checkFinite(L, 11);
    // The engine asserts on a zero ratio.
    if (ratio == 0)
        luautil_argError(L, 11, "pulley ratio must not be zero");
    const float scale = physicsutil_scale(L);
    pushTable(L, e_pulleyJoint);
    // Ground anchors stay world points and are only scaled, since they belong to no body.
    setVector(L, "groundAnchorA", groundA, true);
    setVector(L, "groundAnchorB", groundB, true);
    // Each length is the distance from a body anchor to its ground anchor, both as world points,
    // times the scale.
    setTwoAnchors(L, bodies, anchorA, anchorB);
    setNumber(L, "lengthA", (anchorA - groundA).Length() * scale);
    setNumber(L, "lengthB", (anchorB - groundB).Length() * scale);
    setNumber(L, "ratio", ratio);
    return 1;
}

// The values exactly as given (numbers, unconverted).
int mouse(lua_State* L)
{
    LuaStackGuard guard(L, "getMouseJointDef", 1);
    start(L);
    const lua_Number x = binderutil_checkNumber(L, 3), y = binderutil_checkNumber(L, 4);
    const lua_Number maxForce = binderutil_checkNumber(L, 5);
    // A missing or nil frequency or damping leaves its field out of the table, instead of writing
    // a zero.
    const bool hasFrequency = !lua_isnoneornil(L, 6), hasDamping = !lua_isnoneornil(L, 7);
    const lua_Number frequency = hasFrequency ? binderutil_checkNumber(L, 6) : 0;
    const lua_Number damping = hasDamping ? binderutil_checkNumber(L, 7) : 0;
    pushTable(L, e_mouseJoint);
    lua_createtable(L, 0, 2);
    lua_pushnumber(L, x);
    lua_setfield(L, -2, "x");
    lua_pushnumber(L, y);
    lua_setfield(L, -2, "y");
    lua_setfield(L, -2, "target");
    setNumber(L, "maxForce", maxForce);
    if (hasFrequency)
        setNumber(L, "frequencyHz", frequency);
    if (hasDamping)
        setNumber(L, "dampingRatio", damping);
    return 1;
}

int gear(lua_State* L)
{
    LuaStackGuard guard(L, "getGearJointDef", 1);
    start(L);
    // Arguments 3 and 4 must both be b2Joint instances, or physicsutil_raise stops the call.
    for (int i = 3; i <= 4; ++i)
        if (!binder_getInstanceFixedName(L, "b2Joint", i))
            physicsutil_raise(L, 5003);
    const bool hasRatio = !lua_isnoneornil(L, 5);
    // The default of 1 is never written, because ratio is set only when argument 5 was given.
    const lua_Number ratio = hasRatio ? physicsutil_checkFinite(L, 5) : 1;
    pushTable(L, e_gearJoint);
    // The joint arguments themselves go into the table.
    lua_pushvalue(L, 3);
    lua_setfield(L, -2, "joint1");
    lua_pushvalue(L, 4);
    lua_setfield(L, -2, "joint2");
    if (hasRatio)
        setNumber(L, "ratio", ratio);
    return 1;
}

int weld(lua_State* L)
{
    LuaStackGuard guard(L, "getWeldJointDef", 1);
    return anchored(L, e_weldJoint, true);
}

int friction(lua_State* L)
{
    LuaStackGuard guard(L, "getFrictionJointDef", 1);
    // Friction shares weld's single anchor but has no reference angle.
    return anchored(L, e_frictionJoint, false);
}

int rope(lua_State* L)
{
    LuaStackGuard guard(L, "getRopeJointDef", 1);
    const Bodies bodies = start(L);
    const b2Vec2 anchorA = physicsutil_checkPoint(L, 3);
    const b2Vec2 anchorB = physicsutil_checkPoint(L, 5);
    // The maximum length goes in exactly as given, unscaled, unlike the distance joint's computed
    // length.
    const lua_Number maxLength = binderutil_checkNumber(L, 7);
    pushTable(L, e_ropeJoint);
    setTwoAnchors(L, bodies, anchorA, anchorB);
    setNumber(L, "maxLength", maxLength);
    return 1;
}

} // namespace

// The array ends with a null pair, as luaL_Reg arrays must. These names are the ones scripts call.
const luaL_Reg b2jointbinder_defFunctions[] = {
    {"createRevoluteJointDef", revolute},
    {"createPrismaticJointDef", prismatic},
    {"createDistanceJointDef", distance},
    {"createPulleyJointDef", pulley},
    {"createMouseJointDef", mouse},
    {"createGearJointDef", gear},
    {"createWheelJointDef", wheel},
    {"createWeldJointDef", weld},
    {"createFrictionJointDef", friction},
    {"createRopeJointDef", rope},
    {nullptr, nullptr},
};
