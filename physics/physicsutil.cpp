/*
 * Shared helpers for the physics binders, in three groups. First, a registry table maps native
 * worlds, fixtures and joints to their Lua tables, keyed by serial keys from luautil_pushObjectKey
 * or b2WorldED::objectKey rather than by address. Second, script numbers are range-checked and
 * converted between pixels and metres with the application's scale on the way in and out; the
 * definition-table readers take the value physicsutil_field pushed and pop it. Third, the forget
 * functions unlink a destroyed object's table from its owner and from the map, and the step hooks
 * keep a script-visible awake flag for static bodies in their user data.
 */
#include "physicsutil.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

#include "binderutil.h"
#include "b2worlded.h"
#include "gstatus.h"
#include "luaapplication.h"
#include "luabinder.h"
#include "luautil.h"

namespace {

// map[key] = the value on top (popped).
void setMapped(lua_State* L)
{
    luautil_rawGetByPointer(L, LUA_REGISTRYINDEX, &LuaApplication::kPhysicsWeakTable);
    // Turns [key, value, map] into [map, key, value]; rawset consumes key and value, leaving only
    // the map to pop.
    lua_insert(L, -3);
    lua_rawset(L, -3);
    lua_pop(L, 1);
}

void getMapped(lua_State* L)
{
    luautil_rawGetByPointer(L, LUA_REGISTRYINDEX, &LuaApplication::kPhysicsWeakTable);
    // Turns [key, map] into [map, key]; rawget replaces the key with its value, and the map under
    // it is removed.
    lua_insert(L, -2);
    lua_rawget(L, -2);
    lua_remove(L, -2);
}

b2WorldED* worldOf(b2Joint* joint)
{
    // A joint's world is taken from its first body.
    return static_cast<b2WorldED*>(joint->GetBodyA()->GetWorld());
}

void setKeyed(lua_State* L, b2WorldED* world, const void* object)
{
    // A nil value asks objectKey with false; a zero key means the object has no entry, and the nil
    // is simply popped.
    const bool clear = lua_isnil(L, -1);
    const uint64_t key = world->objectKey(object, !clear);
    if (!key) {
        lua_pop(L, 1);
        return;
    }
    luautil_pushSerialKey(L, key);
    lua_insert(L, -2);
    setMapped(L);
    // After a clear, the world also drops the object's key.
    if (clear)
        world->forgetObjectKey(object);
}

void getKeyed(lua_State* L, b2WorldED* world, const void* object)
{
    // A zero key means no map entry, so nil is pushed without touching the map.
    if (const uint64_t key = world->objectKey(object, false)) {
        luautil_pushSerialKey(L, key);
        getMapped(L);
    } else {
        lua_pushnil(L);
    }
}

} // namespace

void setb2(lua_State* L, b2WorldED* world)
{
    // The world's key is moved under the value, the order setMapped expects.
    luautil_pushObjectKey(L, world);
    lua_insert(L, -2);
    setMapped(L);
}

void setb2(lua_State* L, b2WorldED* world, const void* object)
{
    setKeyed(L, world, object);
}

void getb2(lua_State* L, b2WorldED* world)
{
    luautil_pushObjectKey(L, world);
    getMapped(L);
}

void getb2(lua_State* L, b2Fixture* fixture)
{
    getKeyed(L, physicsutil_worldOf(fixture->GetBody()), fixture);
}

void getb2(lua_State* L, b2Joint* joint)
{
    getKeyed(L, worldOf(joint), joint);
}

float physicsutil_scale(lua_State* L)
{
    auto* application = static_cast<LuaApplication*>(luautil_getApplication(L));
    return application ? application->getPhysicsScale() : 30.0f;
}

void physicsutil_raise(lua_State* L, int code)
{
    binderutil_raise(L, GStatus(code));
}

namespace {

// Beyond these magnitudes the engine's float arithmetic (squared lengths,
// products of masses, lengths and velocities) overflows into infinities and
// NaN, which end at its assertions: lengths in metres (100 km) and every
// other quantity.
constexpr double kMaxLength = 1e5;
constexpr double kMaxQuantity = 1e9;

// Null when the value is usable, else what is wrong with it.
const char* rangeFault(double value, double limit)
{
    if (!std::isfinite(value))
        return "finite number expected";
    // Written as a negated <= so that any value failing the comparison is refused.
    if (!(std::fabs(value) <= limit))
        return "number out of range";
    return nullptr;
}

float checkedArgument(lua_State* L, int index, double value, double limit)
{
    if (const char* fault = rangeFault(value, limit))
        luautil_argError(L, index, fault);
    // Checked in double before narrowing, so a value within either limit fits a float.
    return static_cast<float>(value);
}

[[noreturn]] void fieldError(lua_State* L, int arg, const char* name, const char* expected)
{
    // luaL_typename reads the offending field value still on top; the formatted message is pushed
    // above it.
    luautil_argError(L, arg, lua_pushfstring(L, "field '%s': %s expected, got %s", name, expected, luaL_typename(L, -1)));
    __builtin_unreachable();
}

// The number on top (popped), divided.
float fieldNumber(lua_State* L, int arg, const char* name, double divisor, double limit)
{
    if (!lua_isnumber(L, -1))
        fieldError(L, arg, name, "number");
    // Dividing first makes the limit apply to the converted value: with scale 30, a field of 60
    // becomes 2 metres.
    const double value = lua_tonumber(L, -1) / divisor;
    if (const char* fault = rangeFault(value, limit))
        luautil_argError(L, arg, lua_pushfstring(L, "field '%s': %s", name, fault));
    lua_pop(L, 1);
    return static_cast<float>(value);
}

} // namespace

float physicsutil_checkFinite(lua_State* L, int index)
{
    return checkedArgument(L, index, binderutil_checkNumber(L, index), kMaxQuantity);
}

float physicsutil_checkLength(lua_State* L, int index)
{
    // With scale 30, an argument of 3e6 pixels gives exactly 1e5 metres and passes; 3.1e6 is
    // refused as out of range.
    return checkedArgument(L, index, binderutil_checkNumber(L, index) / physicsutil_scale(L), kMaxLength);
}

b2Vec2 physicsutil_checkPoint(lua_State* L, int index)
{
    // x is read into a local so the arguments are checked in order, index before index + 1;
    // argument evaluation order is unspecified.
    const float x = physicsutil_checkLength(L, index);
    return b2Vec2(x, physicsutil_checkLength(L, index + 1));
}

b2Vec2 physicsutil_checkVector(lua_State* L, int index)
{
    const float x = physicsutil_checkFinite(L, index);
    return b2Vec2(x, physicsutil_checkFinite(L, index + 1));
}

void physicsutil_pushLength(lua_State* L, float metres)
{
    // Back to pixels: 2 metres at scale 30 pushes 60.
    lua_pushnumber(L, metres * physicsutil_scale(L));
}

void physicsutil_pushPoint(lua_State* L, const b2Vec2& metres)
{
    const float scale = physicsutil_scale(L);
    lua_pushnumber(L, metres.x * scale);
    lua_pushnumber(L, metres.y * scale);
}

void physicsutil_pushVector(lua_State* L, const b2Vec2& v)
{
    lua_pushnumber(L, v.x);
    lua_pushnumber(L, v.y);
}

bool physicsutil_field(lua_State* L, int arg, const char* name)
{
    // Only nil counts as absent; false or any other value stays pushed for a reader to check.
    lua_getfield(L, arg, name);
    if (!lua_isnil(L, -1))
        return true;
    lua_pop(L, 1);
    return false;
}

float physicsutil_fieldFinite(lua_State* L, int arg, const char* name)
{
    return fieldNumber(L, arg, name, 1, kMaxQuantity);
}

float physicsutil_fieldLength(lua_State* L, int arg, const char* name)
{
    return fieldNumber(L, arg, name, physicsutil_scale(L), kMaxLength);
}

lua_Integer physicsutil_fieldInteger(lua_State* L, int arg, const char* name)
{
    // Takes the value physicsutil_field pushed; unlike the number readers, it applies no range
    // check and no scale.
    if (!lua_isnumber(L, -1))
        fieldError(L, arg, name, "number");
    const lua_Integer value = lua_tointeger(L, -1);
    lua_pop(L, 1);
    return value;
}

b2Vec2 physicsutil_fieldVector(lua_State* L, int arg, const char* name, bool pixels)
{
    if (!lua_istable(L, -1))
        fieldError(L, arg, name, "table");
    // Pixel vectors are scaled and limited as lengths, others only as quantities.
    const double divisor = pixels ? physicsutil_scale(L) : 1;
    const double limit = pixels ? kMaxLength : kMaxQuantity;
    // Names such as "center.x" are built for error messages; snprintf cuts a name too long for the
    // buffer.
    char x[64], y[64];
    std::snprintf(x, sizeof(x), "%s.x", name);
    std::snprintf(y, sizeof(y), "%s.y", name);
    b2Vec2 v;
    // Each getfield pushes above the vector table and fieldNumber pops it again, so -1 is the
    // vector table for both reads.
    lua_getfield(L, -1, "x");
    v.x = fieldNumber(L, arg, x, divisor, limit);
    lua_getfield(L, -1, "y");
    v.y = fieldNumber(L, arg, y, divisor, limit);
    // Pops the vector table that physicsutil_field pushed.
    lua_pop(L, 1);
    return v;
}

b2WorldED* physicsutil_checkWorld(lua_State* L, int index)
{
    // static_cast down from EventDispatcher adjusts the pointer through the class hierarchy
    // instead of reinterpreting it.
    auto* dispatcher = static_cast<EventDispatcher*>(binderutil_checkInstance(L, "b2World", index));
    return static_cast<b2WorldED*>(dispatcher);
}

b2Body* physicsutil_checkBody(lua_State* L, int index)
{
    auto* body = static_cast<b2Body*>(binder_getInstanceFixedName(L, "b2Body", index));
    // A forgotten body's table holds a null pointer, so a destroyed body raises its status here.
    if (!body)
        physicsutil_raise(L, 5001);
    return body;
}

b2Fixture* physicsutil_checkFixture(lua_State* L, int index)
{
    auto* fixture = static_cast<b2Fixture*>(binder_getInstanceFixedName(L, "b2Fixture", index));
    if (!fixture)
        physicsutil_raise(L, 5002);
    return fixture;
}

b2WorldED* physicsutil_worldOf(b2Body* body)
{
    return static_cast<b2WorldED*>(body->GetWorld());
}

void physicsutil_checkBodyOf(lua_State* L, b2WorldED* world, b2Body* body, int index)
{
    if (physicsutil_worldOf(body) != world)
        luautil_argError(L, index, "body belongs to another world");
}

void physicsutil_checkUnlocked(lua_State* L, b2WorldED* world)
{
    if (world->isBusy())
        physicsutil_raise(L, 5004);
}

void physicsutil_setInField(lua_State* L, int index, const char* field, int keyIndex)
{
    // Makes a relative index absolute before pushes move the top, leaving pseudo-indices alone;
    // with 5 values, -2 becomes 4.
    index = index < 0 && index > LUA_REGISTRYINDEX ? lua_gettop(L) + index + 1 : index;
    keyIndex = keyIndex < 0 && keyIndex > LUA_REGISTRYINDEX ? lua_gettop(L) + keyIndex + 1 : keyIndex;
    lua_getfield(L, index, field);
    if (!lua_istable(L, -1)) {
        lua_pop(L, 2);
        return;
    }
    lua_pushvalue(L, keyIndex);
    // On entry the stack is [value, fieldTable, key]; -3 pushes the value, rawset stores
    // fieldTable[key] = value, and value and fieldTable are left for the pop.
    lua_pushvalue(L, -3);
    lua_rawset(L, -3);
    lua_pop(L, 2);
}

namespace {

// Clears the table (at index) of a destroyed object: null pointer, out of
// its owner's list (owner = t[ownerField], list = owner[listField]) and
// ownerField nil.
void forget(lua_State* L, int index, const char* ownerField, const char* listField)
{
    index = index < 0 && index > LUA_REGISTRYINDEX ? lua_gettop(L) + index + 1 : index;
    // With the pointer nulled, physicsutil_checkBody and physicsutil_checkFixture refuse this
    // table from now on.
    LuaBinder(L).setInstance(index, nullptr);
    lua_getfield(L, index, ownerField);
    if (lua_istable(L, -1)) {
        // The pushed nil removes this table, keyed by itself, from owner[listField]; -2 is the
        // owner under the nil.
        lua_pushnil(L);
        physicsutil_setInField(L, -2, listField, index);
    }
    lua_pop(L, 1);
    lua_pushnil(L);
    lua_setfield(L, index, ownerField);
}

} // namespace

void physicsutil_forgetBody(lua_State* L, int index)
{
    forget(L, index, "__world", "__bodies");
}

void physicsutil_forgetFixture(lua_State* L, int index, b2WorldED* world, b2Fixture* fixture, b2Fixture* mirror)
{
    forget(L, index, "__body", "__fixtures");
    // The map entry is cleared under the fixture and, for a two-sided chain, under its mirror as
    // well.
    lua_pushnil(L);
    setb2(L, world, fixture);
    if (mirror) {
        lua_pushnil(L);
        setb2(L, world, mirror);
    }
}

void physicsutil_forgetJoint(lua_State* L, int index, b2WorldED* world, b2Joint* joint)
{
    // Made absolute here too, because the loop below pushes nil before each setfield.
    index = index < 0 && index > LUA_REGISTRYINDEX ? lua_gettop(L) + index + 1 : index;
    forget(L, index, "__world", "__joints");
    lua_pushnil(L);
    setb2(L, world, joint);
    for (const char* field : {"__bodyA", "__bodyB"}) {
        lua_pushnil(L);
        lua_setfield(L, index, field);
    }
}

namespace {
// Bit in a static body's user-data pointer holding the awake flag that scripts see.
constexpr uintptr_t kStaticAwake = 1;
// Set before a step on a static body that an awake body touches or is
// jointed to: the island solved in the step holds the static body.
constexpr uintptr_t kStaticInAwakeIsland = 2;

// Whether a body that islands reach from this static body is awake: touching,
// enabled contacts without sensors and joints, as islands are built.
bool touchesAwakeBody(b2Body* body)
{
    for (b2ContactEdge* edge = body->GetContactList(); edge != nullptr; edge = edge->next) {
        const b2Contact* contact = edge->contact;
        if (!contact->IsTouching() || !contact->IsEnabled() || contact->GetFixtureA()->IsSensor() ||
            contact->GetFixtureB()->IsSensor())
            continue;
        // A static neighbour never joins an island, so only a non-static, awake and enabled body
        // counts.
        if (edge->other->GetType() != b2_staticBody && edge->other->IsAwake() && edge->other->IsEnabled())
            return true;
    }
    for (b2JointEdge* edge = body->GetJointList(); edge != nullptr; edge = edge->next) {
        if (edge->other->GetType() != b2_staticBody && edge->other->IsAwake() && edge->other->IsEnabled())
            return true;
    }
    return false;
}
}

bool physicsutil_isAwake(b2Body* body)
{
    if (body->GetType() == b2_staticBody)
        return (body->GetUserData().pointer & kStaticAwake) != 0;
    return body->IsAwake();
}

void physicsutil_setStaticAwake(b2Body* body, bool awake)
{
    uintptr_t& flags = body->GetUserData().pointer;
    // Only the kStaticAwake bit changes; kStaticInAwakeIsland is kept.
    flags = awake ? (flags | kStaticAwake) : (flags & ~kStaticAwake);
}

void physicsutil_beforeStep(b2World* world)
{
    for (b2Body* body = world->GetBodyList(); body != nullptr; body = body->GetNext()) {
        if (body->GetType() != b2_staticBody)
            continue;
        uintptr_t& flags = body->GetUserData().pointer;
        // Recorded before stepping so that afterStep can tell an island that fell asleep during
        // the step from a body no solved island reached.
        flags = touchesAwakeBody(body) ? (flags | kStaticInAwakeIsland) : (flags & ~kStaticInAwakeIsland);
    }
}

void physicsutil_afterStep(b2World* world)
{
    for (b2Body* body = world->GetBodyList(); body != nullptr; body = body->GetNext()) {
        if (body->GetType() != b2_staticBody)
            continue;
        uintptr_t& flags = body->GetUserData().pointer;
        // An island that stays awake wakes the static bodies it holds; one
        // that falls asleep puts them to sleep with it. Static bodies that no
        // solved island held keep their flag.
        if (touchesAwakeBody(body))
            flags |= kStaticAwake;
        else if (flags & kStaticInAwakeIsland)
            flags &= ~kStaticAwake;
        // The island bit only lives between beforeStep and afterStep. For a box that sleeps during
        // the step while resting on the ground, the ground has bit 2 before the step and no awake
        // neighbour after it, so its bit 1 is cleared and it reads asleep.
        flags &= ~kStaticInAwakeIsland;
    }
}

void physicsutil_keepMass(b2Body* body)
{
    // Static and kinematic bodies, and dynamic ones that already have mass, are left alone.
    if (body->GetType() != b2_dynamicBody || body->GetMass() > 0)
        return;
    b2MassData mass;
    mass.mass = 1; // SetMassData also turns a zero mass into one
    // Keeps the current local centre so the body does not shift; I = 0 gives it no rotational
    // inertia.
    mass.center = body->GetLocalCenter();
    mass.I = 0;
    body->SetMassData(&mass);
}
