/*
 * Binds the engine's joints to Lua, with the rope shown as an eleventh type that is really a
 * distance joint. createJoint reads the definition table into the engine definition for its type,
 * creates the joint, then finishes distance, rope and spring joints and returns a table linked to
 * its world and bodies. Per-joint state that scripts see but the engine lacks (rope flag, spring
 * frequency and damping) lives in the world's JointExtra records. These are set at creation,
 * changed by the spring setters and dropped on destruction. Destroying a joint first destroys
 * every gear that depends on it.
 */
#include <lua.hpp>

#include <vector>

#include "b2joints23.h"
#include "b2jointsprings.h"
#include "b2worlded.h"
#include "binderutil.h"
#include "gstatus.h"
#include "luabinder.h"
#include "luastackguard.h"
#include "luautil.h"
#include "physicsbinders.h"
#include "physicsutil.h"

namespace {

// Class of each joint type, by the engine's numbering (rope included).
const char* const kJointClasses[] = {
    nullptr,          "b2RevoluteJoint", "b2PrismaticJoint", "b2DistanceJoint", "b2PulleyJoint", "b2MouseJoint",
    "b2GearJoint",    "b2WheelJoint",    "b2WeldJoint",      "b2FrictionJoint", "b2RopeJoint",
};
// Script type of the rope, and the upper bound of valid types; kJointClasses and classFunctions
// are indexed by type and need kRopeJoint + 1 entries.
constexpr int kRopeJoint = 10;

// A live joint of the given class ("Joint is already destroyed." for a
// destroyed one).
b2Joint* checkJoint(lua_State* L, int index, const char* classname)
{
    // A null instance means the table outlived its joint; raising here means callers never receive
    // null.
    auto* joint = static_cast<b2Joint*>(binder_getInstanceFixedName(L, classname, index));
    if (!joint)
        physicsutil_raise(L, 5003);
    return joint;
}

// Always reads argument 1; the cast relies on classname's check matching T, e.g. rope instances
// are cast to b2DistanceJoint.
template <class T>
T* toJoint(lua_State* L, const char* classname)
{
    return static_cast<T*>(checkJoint(L, 1, classname));
}

b2WorldED* worldOfJoint(b2Joint* joint)
{
    // Body A decides the world; both bodies are checked against the world at creation.
    return physicsutil_worldOf(joint->GetBodyA());
}

// The type scripts see: the rope is a distance joint underneath.
int scriptType(b2Joint* joint)
{
    // Only rope and spring joints get a record, so a null extra means the engine type stands; a
    // rope is engine type e_distanceJoint (3) with rope set, reported as 10.
    const JointExtra* extra = worldOfJoint(joint)->jointExtra(joint);
    return extra && extra->rope ? kRopeJoint : joint->GetType();
}

void raiseLimits(lua_State* L, int arg)
{
    // arg is where the error is reported: 2 for a definition table, 3 (the upper value) for
    // setLimits.
    luautil_argError(L, arg, "lower limit must not exceed upper limit");
}

// ---- definition tables (argument 2)

void readVector(lua_State* L, const char* name, b2Vec2* out, bool pixels)
{
    // A missing key keeps the definition's default; positions pass pixels as true, axis directions
    // false.
    if (physicsutil_field(L, 2, name))
        *out = physicsutil_fieldVector(L, 2, name, pixels);
}

void readNumber(lua_State* L, const char* name, float* out)
{
    // Present values must be finite.
    if (physicsutil_field(L, 2, name))
        *out = physicsutil_fieldFinite(L, 2, name);
}

void readLength(lua_State* L, const char* name, float* out)
{
    // Read as a length through physicsutil_fieldLength, unlike plain numbers.
    if (physicsutil_field(L, 2, name))
        *out = physicsutil_fieldLength(L, 2, name);
}

void readTruth(lua_State* L, const char* name, bool* out)
{
    // Unlike the other readers, a missing key yields false and replaces the default.
    lua_getfield(L, 2, name);
    *out = lua_toboolean(L, -1) != 0;
    lua_pop(L, 1);
}

void readAnchors(lua_State* L, b2Vec2* a, b2Vec2* b)
{
    // Both anchors are local to their bodies and read as pixel positions.
    readVector(L, "localAnchorA", a, true);
    readVector(L, "localAnchorB", b, true);
}

// The joint named by a gear definition's field: live, of this world, and
// one the engine can gear (revolute or prismatic, its second body dynamic).
b2Joint* gearedJoint(lua_State* L, b2WorldED* world, const char* name)
{
    lua_getfield(L, 2, name);
    if (lua_isnil(L, -1))
        luautil_error(L, "%s must exist in gear joint definition table", name);
    // The class is tested before checkJoint so that a non-joint value gets a message naming the
    // field and the type found.
    if (!binder_isInstanceOf(L, "b2Joint", -1))
        luautil_argError(L, 2, lua_pushfstring(L, "field '%s': b2Joint expected, got %s", name, luaL_typename(L, -1)));
    // Raises if the named joint was already destroyed.
    b2Joint* joint = checkJoint(L, -1, "b2Joint");
    lua_pop(L, 1);
    // The engine would gear joints across worlds without complaint, so the world is compared here.
    if (worldOfJoint(joint) != world)
        luautil_argError(L, 2, lua_pushfstring(L, "field '%s': joint belongs to another world", name));
    if ((joint->GetType() != e_revoluteJoint && joint->GetType() != e_prismaticJoint) || scriptType(joint) == kRopeJoint)
        luautil_argError(L, 2, lua_pushfstring(L, "field '%s': a gear joint needs revolute or prismatic joints", name));
    // Body B of each geared joint must be dynamic, per the rule above.
    if (joint->GetBodyB()->GetType() != b2_dynamicBody)
        luautil_argError(L, 2, lua_pushfstring(L, "field '%s': the joint's second body must be dynamic", name));
    return joint;
}

// Every definition of the engine's kinds, so that one of them is filled.
struct Definitions
{
    // One object holds every kind, constructed with the engine's defaults, so the chosen
    // definition outlives readDefinition and reaches CreateJoint through its base pointer.
    b2RevoluteJointDef revolute;
    b2PrismaticJointDef prismatic;
    b2DistanceJointDef distance;
    b2PulleyJointDef pulley;
    b2MouseJointDef mouse;
    b2GearJointDef gear;
    b2WheelJointDef wheel;
    b2WeldJointDef weld;
    b2FrictionJointDef friction;
};

// Reads the keys of the type; returns the definition and fills extra.
b2JointDef* readDefinition(lua_State* L, b2WorldED* world, int type, Definitions* d, JointExtra* extra)
{
    // Types 1 to 9 have cases and create has already bounded the type, so only the rope (10)
    // reaches default. Fields set on extra here decide the work create does after the joint
    // exists.
    switch (type) {
    case e_revoluteJoint: {
        b2RevoluteJointDef& def = d->revolute;
        readAnchors(L, &def.localAnchorA, &def.localAnchorB);
        readNumber(L, "referenceAngle", &def.referenceAngle);
        readNumber(L, "lowerAngle", &def.lowerAngle);
        readNumber(L, "upperAngle", &def.upperAngle);
        readTruth(L, "enableLimit", &def.enableLimit);
        readTruth(L, "enableMotor", &def.enableMotor);
        readNumber(L, "motorSpeed", &def.motorSpeed);
        readNumber(L, "maxMotorTorque", &def.maxMotorTorque);
        return &def;
    }
    case e_prismaticJoint: {
        b2PrismaticJointDef& def = d->prismatic;
        readAnchors(L, &def.localAnchorA, &def.localAnchorB);
        readVector(L, "localAxisA", &def.localAxisA, false);
        readNumber(L, "referenceAngle", &def.referenceAngle);
        readTruth(L, "enableLimit", &def.enableLimit);
        readTruth(L, "enableMotor", &def.enableMotor);
        readLength(L, "lowerTranslation", &def.lowerTranslation);
        readLength(L, "upperTranslation", &def.upperTranslation);
        readNumber(L, "maxMotorForce", &def.maxMotorForce);
        readNumber(L, "motorSpeed", &def.motorSpeed);
        // The engine asserts on these even while the limit is off.
        if (!(def.lowerTranslation <= def.upperTranslation))
            raiseLimits(L, 2);
        return &def;
    }
    case e_distanceJoint: {
        b2DistanceJointDef& def = d->distance;
        readAnchors(L, &def.localAnchorA, &def.localAnchorB);
        // The length stays in the definition, but create passes it again to joints23_makeDistance
        // together with the frequency and damping read into extra. The distance joint sets neither
        // rope nor spring, so no record is kept for it.
        readLength(L, "length", &def.length);
        readNumber(L, "frequencyHz", &extra->frequencyHz);
        readNumber(L, "dampingRatio", &extra->dampingRatio);
        return &def;
    }
    case e_pulleyJoint: {
        b2PulleyJointDef& def = d->pulley;
        readVector(L, "groundAnchorA", &def.groundAnchorA, true);
        readVector(L, "groundAnchorB", &def.groundAnchorB, true);
        readAnchors(L, &def.localAnchorA, &def.localAnchorB);
        readLength(L, "lengthA", &def.lengthA);
        readLength(L, "lengthB", &def.lengthB);
        readNumber(L, "ratio", &def.ratio);
        // Only an explicit zero is rejected; an absent ratio keeps the definition's default.
        if (def.ratio == 0)
            luautil_argError(L, 2, "field 'ratio': pulley ratio must not be zero");
        return &def;
    }
    case e_mouseJoint: {
        b2MouseJointDef& def = d->mouse;
        readVector(L, "target", &def.target, true);
        readNumber(L, "maxForce", &def.maxForce);
        // Defaults of 5 Hz and 0.7 are set before the reads, so keys in the table override them.
        extra->spring = true;
        extra->frequencyHz = 5;
        extra->dampingRatio = 0.7f;
        readNumber(L, "frequencyHz", &extra->frequencyHz);
        readNumber(L, "dampingRatio", &extra->dampingRatio);
        return &def;
    }
    case e_gearJoint: {
        b2GearJointDef& def = d->gear;
        // Each geared joint must be live, of this world, and revolute or prismatic.
        def.joint1 = gearedJoint(L, world, "joint1");
        def.joint2 = gearedJoint(L, world, "joint2");
        readNumber(L, "ratio", &def.ratio);
        return &def;
    }
    case e_wheelJoint: {
        b2WheelJointDef& def = d->wheel;
        readAnchors(L, &def.localAnchorA, &def.localAnchorB);
        readVector(L, "localAxisA", &def.localAxisA, false);
        readTruth(L, "enableMotor", &def.enableMotor);
        readNumber(L, "maxMotorTorque", &def.maxMotorTorque);
        readNumber(L, "motorSpeed", &def.motorSpeed);
        extra->spring = true;
        // The wheel spring defaults to 2 Hz and 0.7, again overridable by the table.
        extra->frequencyHz = 2;
        extra->dampingRatio = 0.7f;
        readNumber(L, "frequencyHz", &extra->frequencyHz);
        readNumber(L, "dampingRatio", &extra->dampingRatio);
        return &def;
    }
    case e_weldJoint: {
        b2WeldJointDef& def = d->weld;
        readAnchors(L, &def.localAnchorA, &def.localAnchorB);
        readNumber(L, "referenceAngle", &def.referenceAngle);
        // Setting spring makes create store a record, so the weld's setFrequency and
        // setDampingRatio take effect later.
        extra->spring = true; // rigid until a frequency is set
        return &def;
    }
    case e_frictionJoint: {
        b2FrictionJointDef& def = d->friction;
        readAnchors(L, &def.localAnchorA, &def.localAnchorB);
        readNumber(L, "maxForce", &def.maxForce);
        readNumber(L, "maxTorque", &def.maxTorque);
        return &def;
    }
    default: { // the rope
        b2DistanceJointDef& def = d->distance;
        // The rope anchors default to (-1, 0) and (1, 0) unless the table gives others.
        def.localAnchorA.Set(-1, 0);
        def.localAnchorB.Set(1, 0);
        readAnchors(L, &def.localAnchorA, &def.localAnchorB);
        extra->rope = true;
        // Without maxLength the rope gets 0; create hands this value to joints23_makeRope.
        def.maxLength = 0;
        readLength(L, "maxLength", &def.maxLength);
        return &def;
    }
    }
}

b2Body* definitionBody(lua_State* L, b2WorldED* world, const char* name)
{
    lua_getfield(L, 2, name);
    if (lua_isnil(L, -1))
        luautil_error(L, "%s must exist in joint definition table", name);
    b2Body* body = physicsutil_checkBody(L, -1);
    physicsutil_checkBodyOf(L, world, body, 2);
    lua_pop(L, 1);
    return body;
}

// Destroys a gear found depending on something about to go, and clears
// its table.
void destroyGear(lua_State* L, b2WorldED* world, b2Joint* gear)
{
    // Pushes the gear's table if setb2 registered one; forgetJoint marks it so that later calls on
    // it raise the destroyed error.
    getb2(L, gear);
    if (lua_istable(L, -1))
        physicsutil_forgetJoint(L, -1, world, gear);
    lua_pop(L, 1);
    // The engine joint and its extra record go after the table, matching the order in
    // b2jointbinder_destroy.
    world->DestroyJoint(gear);
    world->forgetJointExtra(gear);
}

bool attached(b2Joint* joint, b2Body* body)
{
    return joint->GetBodyA() == body || joint->GetBodyB() == body;
}

// ---- b2Joint

int getType(lua_State* L)
{
    // Types outside 1 to 10 give nil.
    LuaStackGuard guard(L, "b2Joint_getType", 1);
    const int type = scriptType(checkJoint(L, 1, "b2Joint"));
    if (type >= e_revoluteJoint && type <= kRopeJoint)
        lua_pushinteger(L, type);
    else
        lua_pushnil(L);
    return 1;
}

int getBodyA(lua_State* L)
{
    LuaStackGuard guard(L, "b2Joint_getBodyA", 1);
    checkJoint(L, 1, "b2Joint");
    // Returns the body table stored at creation, not a new wrapper.
    lua_getfield(L, 1, "__bodyA");
    return 1;
}

int getBodyB(lua_State* L)
{
    LuaStackGuard guard(L, "b2Joint_getBodyB", 1);
    checkJoint(L, 1, "b2Joint");
    lua_getfield(L, 1, "__bodyB");
    return 1;
}

int getAnchorA(lua_State* L)
{
    LuaStackGuard guard(L, "b2Joint_getAnchorA", 2);
    // pushPoint pushes x and y, hence two results.
    physicsutil_pushPoint(L, checkJoint(L, 1, "b2Joint")->GetAnchorA());
    return 2;
}

int getAnchorB(lua_State* L)
{
    LuaStackGuard guard(L, "b2Joint_getAnchorB", 2);
    physicsutil_pushPoint(L, checkJoint(L, 1, "b2Joint")->GetAnchorB());
    return 2;
}

int isActive(lua_State* L)
{
    LuaStackGuard guard(L, "b2Joint_isActive", 1);
    // Reports the engine's IsEnabled.
    lua_pushboolean(L, checkJoint(L, 1, "b2Joint")->IsEnabled());
    return 1;
}

int getReactionForce(lua_State* L)
{
    b2Joint* joint = checkJoint(L, 1, "b2Joint");
    // Argument 2 is the inverse time step the engine scales the impulse by; the vector is pushed
    // as two numbers.
    physicsutil_pushVector(L, joint->GetReactionForce(physicsutil_checkFinite(L, 2)));
    return 2;
}

int getReactionTorque(lua_State* L)
{
    b2Joint* joint = checkJoint(L, 1, "b2Joint");
    lua_pushnumber(L, joint->GetReactionTorque(physicsutil_checkFinite(L, 2)));
    return 1;
}

// ---- shared shapes of the joint classes' functions

template <class T, float (T::*get)() const>
int pushFloat(lua_State* L, const char* classname)
{
    // The getter and setter templates take member pointers, so each entry in the tables below can
    // be a captureless lambda, which converts to lua_CFunction.
    lua_pushnumber(L, (toJoint<T>(L, classname)->*get)());
    return 1;
}

template <class T, float (T::*get)() const>
int pushLength(lua_State* L, const char* classname)
{
    // Lengths go through physicsutil_pushLength; plain floats such as angles and speeds are pushed
    // as they are.
    physicsutil_pushLength(L, (toJoint<T>(L, classname)->*get)());
    return 1;
}

template <class T, bool (T::*get)() const>
int pushBool(lua_State* L, const char* classname)
{
    lua_pushboolean(L, (toJoint<T>(L, classname)->*get)());
    return 1;
}

template <class T, void (T::*set)(float)>
int setFloat(lua_State* L, const char* classname)
{
    // The new value must be finite.
    T* joint = toJoint<T>(L, classname);
    (joint->*set)(physicsutil_checkFinite(L, 2));
    return 0;
}

template <class T, void (T::*set)(bool)>
int setTruth(lua_State* L, const char* classname)
{
    T* joint = toJoint<T>(L, classname);
    (joint->*set)(physicsutil_truth(L, 2));
    return 0;
}

template <class T, float (T::*get)(float) const>
int pushPerStep(lua_State* L, const char* classname)
{
    T* joint = toJoint<T>(L, classname);
    // Argument 2 is the inverse time step, as for getReactionForce.
    lua_pushnumber(L, (joint->*get)(physicsutil_checkFinite(L, 2)));
    return 1;
}

// The spring of a mouse, weld or wheel joint as scripts set it.
JointExtra* springOf(b2Joint* joint)
{
    // The record, or null for a joint created without one; mouse, wheel and weld joints always get
    // one at creation.
    return worldOfJoint(joint)->jointExtra(joint);
}

int pushSpring(lua_State* L, const char* classname, float JointExtra::*field)
{
    const JointExtra* extra = springOf(checkJoint(L, 1, classname));
    // A joint with no record reads as 0.
    lua_pushnumber(L, extra ? extra->*field : 0);
    return 1;
}

int setSpring(lua_State* L, const char* classname, float JointExtra::*field)
{
    b2Joint* joint = checkJoint(L, 1, classname);
    const float value = physicsutil_checkFinite(L, 2);
    // Both values are reapplied so that setting one keeps the other; a weld at 4 Hz given damping
    // 0.5 is applied as (4, 0.5). Without a record the call does nothing.
    if (JointExtra* extra = springOf(joint)) {
        extra->*field = value;
        jointsprings_apply(joint, extra->frequencyHz, extra->dampingRatio);
    }
    return 0;
}

// ---- revolute

constexpr const char* kRevolute = "b2RevoluteJoint";

int revoluteSetLimits(lua_State* L)
{
    auto* joint = toJoint<b2RevoluteJoint>(L, kRevolute);
    const float lower = physicsutil_checkFinite(L, 2);
    const float upper = physicsutil_checkFinite(L, 3);
    // Equal limits pass; the error is reported against the upper value, argument 3.
    if (!(lower <= upper))
        raiseLimits(L, 3);
    joint->SetLimits(lower, upper);
    return 0;
}

int revoluteGetLimits(lua_State* L)
{
    auto* joint = toJoint<b2RevoluteJoint>(L, kRevolute);
    // Angles are pushed unconverted, while prismatic limits below go through pushLength.
    lua_pushnumber(L, joint->GetLowerLimit());
    lua_pushnumber(L, joint->GetUpperLimit());
    return 2;
}

// Entries are added to the b2RevoluteJoint class at registration; each lambda fixes the class name
// and the member.
const luaL_Reg kRevoluteFunctions[] = {
    {"getJointAngle", [](lua_State* L) { return pushFloat<b2RevoluteJoint, &b2RevoluteJoint::GetJointAngle>(L, kRevolute); }},
    {"getJointSpeed", [](lua_State* L) { return pushFloat<b2RevoluteJoint, &b2RevoluteJoint::GetJointSpeed>(L, kRevolute); }},
    {"isLimitEnabled", [](lua_State* L) { return pushBool<b2RevoluteJoint, &b2RevoluteJoint::IsLimitEnabled>(L, kRevolute); }},
    {"enableLimit", [](lua_State* L) { return setTruth<b2RevoluteJoint, &b2RevoluteJoint::EnableLimit>(L, kRevolute); }},
    {"getLimits", revoluteGetLimits},
    {"setLimits", revoluteSetLimits},
    {"isMotorEnabled", [](lua_State* L) { return pushBool<b2RevoluteJoint, &b2RevoluteJoint::IsMotorEnabled>(L, kRevolute); }},
    {"enableMotor", [](lua_State* L) { return setTruth<b2RevoluteJoint, &b2RevoluteJoint::EnableMotor>(L, kRevolute); }},
    {"setMotorSpeed", [](lua_State* L) { return setFloat<b2RevoluteJoint, &b2RevoluteJoint::SetMotorSpeed>(L, kRevolute); }},
    {"getMotorSpeed", [](lua_State* L) { return pushFloat<b2RevoluteJoint, &b2RevoluteJoint::GetMotorSpeed>(L, kRevolute); }},
    {"setMaxMotorTorque", [](lua_State* L) { return setFloat<b2RevoluteJoint, &b2RevoluteJoint::SetMaxMotorTorque>(L, kRevolute); }},
    {"getMotorTorque", [](lua_State* L) { return pushPerStep<b2RevoluteJoint, &b2RevoluteJoint::GetMotorTorque>(L, kRevolute); }},
    {nullptr, nullptr},
};

// ---- prismatic

constexpr const char* kPrismatic = "b2PrismaticJoint";

int prismaticSetLimits(lua_State* L)
{
    auto* joint = toJoint<b2PrismaticJoint>(L, kPrismatic);
    // Prismatic limits are lengths, converted like definition lengths.
    const float lower = physicsutil_checkLength(L, 2);
    const float upper = physicsutil_checkLength(L, 3);
    if (!(lower <= upper))
        raiseLimits(L, 3);
    joint->SetLimits(lower, upper);
    return 0;
}

int prismaticGetLimits(lua_State* L)
{
    auto* joint = toJoint<b2PrismaticJoint>(L, kPrismatic);
    physicsutil_pushLength(L, joint->GetLowerLimit());
    physicsutil_pushLength(L, joint->GetUpperLimit());
    return 2;
}

const luaL_Reg kPrismaticFunctions[] = {
    {"getJointTranslation", [](lua_State* L) { return pushLength<b2PrismaticJoint, &b2PrismaticJoint::GetJointTranslation>(L, kPrismatic); }},
    {"getJointSpeed", [](lua_State* L) { return pushFloat<b2PrismaticJoint, &b2PrismaticJoint::GetJointSpeed>(L, kPrismatic); }},
    {"isLimitEnabled", [](lua_State* L) { return pushBool<b2PrismaticJoint, &b2PrismaticJoint::IsLimitEnabled>(L, kPrismatic); }},
    {"enableLimit", [](lua_State* L) { return setTruth<b2PrismaticJoint, &b2PrismaticJoint::EnableLimit>(L, kPrismatic); }},
    {"getLimits", prismaticGetLimits},
    {"setLimits", prismaticSetLimits},
    {"isMotorEnabled", [](lua_State* L) { return pushBool<b2PrismaticJoint, &b2PrismaticJoint::IsMotorEnabled>(L, kPrismatic); }},
    {"enableMotor", [](lua_State* L) { return setTruth<b2PrismaticJoint, &b2PrismaticJoint::EnableMotor>(L, kPrismatic); }},
    {"setMotorSpeed", [](lua_State* L) { return setFloat<b2PrismaticJoint, &b2PrismaticJoint::SetMotorSpeed>(L, kPrismatic); }},
    {"getMotorSpeed", [](lua_State* L) { return pushFloat<b2PrismaticJoint, &b2PrismaticJoint::GetMotorSpeed>(L, kPrismatic); }},
    {"setMaxMotorForce", [](lua_State* L) { return setFloat<b2PrismaticJoint, &b2PrismaticJoint::SetMaxMotorForce>(L, kPrismatic); }},
    {"getMotorForce", [](lua_State* L) { return pushPerStep<b2PrismaticJoint, &b2PrismaticJoint::GetMotorForce>(L, kPrismatic); }},
    {nullptr, nullptr},
};

// ---- distance

constexpr const char* kDistance = "b2DistanceJoint";

// Setters call free joints23 functions, not members; Check reads argument 2 as a length or as a
// finite number.
template <void (*set)(b2DistanceJoint*, float), class Check>
int distanceSet(lua_State* L, Check check)
{
    auto* joint = toJoint<b2DistanceJoint>(L, kDistance);
    set(joint, check(L, 2));
    return 0;
}

template <float (*get)(const b2DistanceJoint*)>
int distanceGet(lua_State* L)
{
    // Reads through a joints23 function, like the setters.
    lua_pushnumber(L, get(toJoint<b2DistanceJoint>(L, kDistance)));
    return 1;
}

const luaL_Reg kDistanceFunctions[] = {
    {"setLength", [](lua_State* L) { return distanceSet<joints23_setLength>(L, physicsutil_checkLength); }},
    {"getLength", [](lua_State* L) { return pushLength<b2DistanceJoint, &b2DistanceJoint::GetLength>(L, kDistance); }},
    {"setFrequency", [](lua_State* L) { return distanceSet<joints23_setFrequency>(L, physicsutil_checkFinite); }},
    {"getFrequency", distanceGet<joints23_frequency>},
    {"setDampingRatio", [](lua_State* L) { return distanceSet<joints23_setDampingRatio>(L, physicsutil_checkFinite); }},
    {"getDampingRatio", distanceGet<joints23_dampingRatio>},
    {nullptr, nullptr},
};

// ---- pulley

constexpr const char* kPulley = "b2PulleyJoint";

// Ground anchors are points, two results each.
const luaL_Reg kPulleyFunctions[] = {
    {"getGroundAnchorA", [](lua_State* L) { physicsutil_pushPoint(L, toJoint<b2PulleyJoint>(L, kPulley)->GetGroundAnchorA()); return 2; }},
    {"getGroundAnchorB", [](lua_State* L) { physicsutil_pushPoint(L, toJoint<b2PulleyJoint>(L, kPulley)->GetGroundAnchorB()); return 2; }},
    {"getLengthA", [](lua_State* L) { return pushLength<b2PulleyJoint, &b2PulleyJoint::GetLengthA>(L, kPulley); }},
    {"getLengthB", [](lua_State* L) { return pushLength<b2PulleyJoint, &b2PulleyJoint::GetLengthB>(L, kPulley); }},
    {"getRatio", [](lua_State* L) { return pushFloat<b2PulleyJoint, &b2PulleyJoint::GetRatio>(L, kPulley); }},
    {nullptr, nullptr},
};

// ---- mouse

constexpr const char* kMouse = "b2MouseJoint";

int mouseSetTarget(lua_State* L)
{
    auto* joint = toJoint<b2MouseJoint>(L, kMouse);
    // The target is read as a point from argument 2.
    joint->SetTarget(physicsutil_checkPoint(L, 2));
    return 0;
}

const luaL_Reg kMouseFunctions[] = {
    {"setTarget", mouseSetTarget},
    {"getTarget", [](lua_State* L) { physicsutil_pushPoint(L, toJoint<b2MouseJoint>(L, kMouse)->GetTarget()); return 2; }},
    {"setMaxForce", [](lua_State* L) { return setFloat<b2MouseJoint, &b2MouseJoint::SetMaxForce>(L, kMouse); }},
    {"getMaxForce", [](lua_State* L) { return pushFloat<b2MouseJoint, &b2MouseJoint::GetMaxForce>(L, kMouse); }},
    {"setFrequency", [](lua_State* L) { return setSpring(L, kMouse, &JointExtra::frequencyHz); }},
    {"getFrequency", [](lua_State* L) { return pushSpring(L, kMouse, &JointExtra::frequencyHz); }},
    {"setDampingRatio", [](lua_State* L) { return setSpring(L, kMouse, &JointExtra::dampingRatio); }},
    {"getDampingRatio", [](lua_State* L) { return pushSpring(L, kMouse, &JointExtra::dampingRatio); }},
    {nullptr, nullptr},
};

// ---- gear

constexpr const char* kGear = "b2GearJoint";

const luaL_Reg kGearFunctions[] = {
    {"setRatio", [](lua_State* L) { return setFloat<b2GearJoint, &b2GearJoint::SetRatio>(L, kGear); }},
    {"getRatio", [](lua_State* L) { return pushFloat<b2GearJoint, &b2GearJoint::GetRatio>(L, kGear); }},
    {nullptr, nullptr},
};

// ---- wheel

constexpr const char* kWheel = "b2WheelJoint";

const luaL_Reg kWheelFunctions[] = {
    {"getJointTranslation", [](lua_State* L) { return pushLength<b2WheelJoint, &b2WheelJoint::GetJointTranslation>(L, kWheel); }},
    {"getJointSpeed", [](lua_State* L) { return pushFloat<b2WheelJoint, &b2WheelJoint::GetJointAngularSpeed>(L, kWheel); }},
    {"isMotorEnabled", [](lua_State* L) { return pushBool<b2WheelJoint, &b2WheelJoint::IsMotorEnabled>(L, kWheel); }},
    {"enableMotor", [](lua_State* L) { return setTruth<b2WheelJoint, &b2WheelJoint::EnableMotor>(L, kWheel); }},
    {"setMotorSpeed", [](lua_State* L) { return setFloat<b2WheelJoint, &b2WheelJoint::SetMotorSpeed>(L, kWheel); }},
    {"getMotorSpeed", [](lua_State* L) { return pushFloat<b2WheelJoint, &b2WheelJoint::GetMotorSpeed>(L, kWheel); }},
    {"setMaxMotorTorque", [](lua_State* L) { return setFloat<b2WheelJoint, &b2WheelJoint::SetMaxMotorTorque>(L, kWheel); }},
    {"getMaxMotorTorque", [](lua_State* L) { return pushFloat<b2WheelJoint, &b2WheelJoint::GetMaxMotorTorque>(L, kWheel); }},
    {"setSpringFrequencyHz", [](lua_State* L) { return setSpring(L, kWheel, &JointExtra::frequencyHz); }},
    {"getSpringFrequencyHz", [](lua_State* L) { return pushSpring(L, kWheel, &JointExtra::frequencyHz); }},
    {"setSpringDampingRatio", [](lua_State* L) { return setSpring(L, kWheel, &JointExtra::dampingRatio); }},
    {"getSpringDampingRatio", [](lua_State* L) { return pushSpring(L, kWheel, &JointExtra::dampingRatio); }},
    {"getMotorTorque", [](lua_State* L) { return pushPerStep<b2WheelJoint, &b2WheelJoint::GetMotorTorque>(L, kWheel); }},
    {nullptr, nullptr},
};

// ---- weld

constexpr const char* kWeld = "b2WeldJoint";

const luaL_Reg kWeldFunctions[] = {
    {"setFrequency", [](lua_State* L) { return setSpring(L, kWeld, &JointExtra::frequencyHz); }},
    {"getFrequency", [](lua_State* L) { return pushSpring(L, kWeld, &JointExtra::frequencyHz); }},
    {"setDampingRatio", [](lua_State* L) { return setSpring(L, kWeld, &JointExtra::dampingRatio); }},
    {"getDampingRatio", [](lua_State* L) { return pushSpring(L, kWeld, &JointExtra::dampingRatio); }},
    {nullptr, nullptr},
};

// ---- friction

constexpr const char* kFriction = "b2FrictionJoint";

// The engine asserts on a negative or non-finite maximum.
template <void (b2FrictionJoint::*set)(float)>
int frictionSetMax(lua_State* L)
{
    // physicsutil_checkFinite rejects non-finite values and the test below rejects negative ones,
    // before the engine sees either.
    auto* joint = toJoint<b2FrictionJoint>(L, kFriction);
    const float value = physicsutil_checkFinite(L, 2);
    if (value < 0)
        luautil_argError(L, 2, "must not be negative");
    (joint->*set)(value);
    return 0;
}

const luaL_Reg kFrictionFunctions[] = {
    {"setMaxForce", frictionSetMax<&b2FrictionJoint::SetMaxForce>},
    {"getMaxForce", [](lua_State* L) { return pushFloat<b2FrictionJoint, &b2FrictionJoint::GetMaxForce>(L, kFriction); }},
    {"setMaxTorque", frictionSetMax<&b2FrictionJoint::SetMaxTorque>},
    {"getMaxTorque", [](lua_State* L) { return pushFloat<b2FrictionJoint, &b2FrictionJoint::GetMaxTorque>(L, kFriction); }},
    {nullptr, nullptr},
};

// ---- rope

constexpr const char* kRope = "b2RopeJoint";

// A rope is the binding's rope joint in a distance joint's clothes
// (b2joints23.h).
const luaL_Reg kRopeFunctions[] = {
    {"setMaxLength", [](lua_State* L) {
         // Ropes are distance joints underneath, so the maximum length is set through joints23.
         auto* rope = toJoint<b2DistanceJoint>(L, kRope);
         joints23_setMaxLength(rope, physicsutil_checkLength(L, 2));
         return 0;
     }},
    {"getMaxLength", [](lua_State* L) { return pushLength<b2DistanceJoint, &b2DistanceJoint::GetMaxLength>(L, kRope); }},
    {nullptr, nullptr},
};

} // namespace

// Collects the gears first and destroys them after the walk, since destroying a gear during the
// walk would unlink the node in use. With a body given, a gear also goes if either of its joints
// touches that body; for example, destroying revolute R first removes the gear that couples R.
void b2jointbinder_destroyGearsOf(lua_State* L, b2WorldED* world, b2Joint* joint, b2Body* body)
{
    std::vector<b2Joint*> gears;
    for (b2Joint* j = world->GetJointList(); j; j = j->GetNext()) {
        if (j->GetType() != e_gearJoint)
            continue;
        auto* gear = static_cast<b2GearJoint*>(j);
        b2Joint* geared[2] = {gear->GetJoint1(), gear->GetJoint2()};
        for (b2Joint* g : geared)
            if (g == joint || (body && attached(g, body))) {
                gears.push_back(gear);
                // Stops at the first match, so a gear whose two joints both match is listed once.
                break;
            }
    }
    for (b2Joint* gear : gears)
        destroyGear(L, world, gear);
}

int b2jointbinder_create(lua_State* L)
{
    LuaStackGuard guard(L, "b2World_createJoint", 1);
    b2WorldED* world = physicsutil_checkWorld(L, 1);
    physicsutil_checkUnlocked(L, world);
    binderutil_checkType(L, 2, LUA_TTABLE);

    lua_getfield(L, 2, "type");
    const lua_Integer type = physicsutil_fieldInteger(L, 2, "type");
    // Valid types are 1 to 10; 0, negative and larger values raise status 2008 naming "joint
    // type".
    if (type < e_revoluteJoint || type > kRopeJoint)
        binderutil_raise(L, GStatus(2008, "joint type"));

    Definitions definitions;
    JointExtra extra;
    // The type-specific keys are read and checked before the bodies, and the bodies are then set
    // on the definition that is returned.
    b2JointDef* def = readDefinition(L, world, static_cast<int>(type), &definitions, &extra);
    def->bodyA = definitionBody(L, world, "bodyA");
    def->bodyB = definitionBody(L, world, "bodyB");
    // The same body on both sides is rejected.
    if (def->bodyA == def->bodyB)
        luautil_argError(L, 2, "a joint needs two different bodies");
    // collideConnected changes the default only when the key is present.
    lua_getfield(L, 2, "collideConnected");
    if (!lua_isnil(L, -1))
        def->collideConnected = lua_toboolean(L, -1) != 0;
    lua_pop(L, 1);

    // For distance and rope joints the pointer is replaced below by what joints23 returns, and
    // only that pointer is used afterwards.
    b2Joint* joint = world->CreateJoint(def);
    if (type == e_distanceJoint)
        joint = joints23_makeDistance(static_cast<b2DistanceJoint*>(joint), definitions.distance.length, extra.frequencyHz,
                                      extra.dampingRatio);
    else if (type == kRopeJoint)
        joint = joints23_makeRope(static_cast<b2DistanceJoint*>(joint), definitions.distance.maxLength);
    else if (extra.spring)
        jointsprings_apply(joint, extra.frequencyHz, extra.dampingRatio);
    // Only rope and spring joints keep a record; a plain distance joint keeps its spring values
    // through joints23.
    if (extra.rope || extra.spring)
        world->setJointExtra(joint, extra);

    // The class comes from the script type, so a rope gets b2RopeJoint.
    LuaBinder(L).pushInstance(kJointClasses[type], joint);
    const int table = lua_gettop(L);
    // The table keeps its world and body tables, which getBodyA and getBodyB return.
    lua_pushvalue(L, 1);
    lua_setfield(L, table, "__world");
    lua_getfield(L, 2, "bodyA");
    lua_setfield(L, table, "__bodyA");
    lua_getfield(L, 2, "bodyB");
    lua_setfield(L, table, "__bodyB");
    // Registers the table in the world's __joints, keyed by the joint pointer.
    lua_pushlightuserdata(L, joint);
    physicsutil_setInField(L, 1, "__joints", table);
    lua_pushvalue(L, table);
    // Maps the pointer to the table; destroyGear finds tables through this map.
    setb2(L, world, joint);
    return 1;
}

int b2jointbinder_destroy(lua_State* L)
{
    LuaStackGuard guard(L, "b2World_destroyJoint");
    b2WorldED* world = physicsutil_checkWorld(L, 1);
    b2Joint* joint = checkJoint(L, 2, "b2Joint");
    // Ownership is checked before the lock, so a foreign joint gets its own message.
    if (worldOfJoint(joint) != world)
        luautil_argError(L, 2, "joint belongs to another world");
    physicsutil_checkUnlocked(L, world);

    // Dependent gears go first, then the joint, its record and its table, in that order.
    b2jointbinder_destroyGearsOf(L, world, joint, nullptr);
    world->DestroyJoint(joint);
    world->forgetJointExtra(joint);
    physicsutil_forgetJoint(L, 2, world, joint);
    return 0;
}

void b2jointbinder_register(lua_State* L)
{
    static const luaL_Reg functions[] = {
        {"getType", getType},
        {"getBodyA", getBodyA},
        {"getBodyB", getBodyB},
        {"getAnchorA", getAnchorA},
        {"getAnchorB", getAnchorB},
        {"isActive", isActive},
        {"getReactionForce", getReactionForce},
        {"getReactionTorque", getReactionTorque},
        {nullptr, nullptr},
    };
    LuaBinder binder(L);
    // The base class is created first so that each typed class can name it as parent.
    binder.createClass("b2Joint", nullptr, nullptr, nullptr, functions);
    const luaL_Reg* const classFunctions[] = {
        nullptr,          kRevoluteFunctions, kPrismaticFunctions, kDistanceFunctions, kPulleyFunctions, kMouseFunctions,
        kGearFunctions,   kWheelFunctions,    kWeldFunctions,      kFrictionFunctions, kRopeFunctions,
    };
    // Indexes kJointClasses and classFunctions with the same numbering, skipping the unused slot
    // 0.
    for (int type = e_revoluteJoint; type <= kRopeJoint; ++type)
        binder.createClass(kJointClasses[type], "b2Joint", nullptr, nullptr, classFunctions[type]);
}
