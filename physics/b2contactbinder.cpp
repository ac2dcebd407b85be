/*
 * Binds Box2D contacts to Lua through one reusable b2Contact object per world, whose native
 * pointer is set only while a contact listener runs. b2contactbinder_dispatch is called from the
 * engine's step. It finds the world's Lua table, points the contact object's slot at the native
 * contact, and runs dispatchProtected under a protected call. dispatchProtected fills the world's
 * prepared event of that kind and calls dispatchEvent with it. Contact methods resolve the pointer
 * through toContact, so they fail outside a listener. b2contactbinder_register must run before any
 * dispatch, because it stores the dispatching function in the registry.
 */
#include <lua.hpp>

#include <string>
#include <utility>

#include "b2chainpair.h"
#include "b2worlded.h"
#include "binderutil.h"
#include "event.h"
#include "luabinder.h"
#include "luastackguard.h"
#include "luautil.h"
#include "outofmemory.h"
#include "physicsbinders.h"
#include "physicsutil.h"

namespace {

// The registry key of the dispatching function, made once: pushing a new C
// function per event would allocate.
char kDispatchKey;

// The field names of the per-kind event objects in the world's table, and the event types the
// kinds dispatch. Both arrays are indexed by kind (begin, end, preSolve, postSolve), so their
// order must match each other and the kind values.
const char* const kEventFields[] = {"__beginContactEvent", "__endContactEvent", "__preSolveEvent", "__postSolveEvent"};
const EventType<Event> kEventTypes[] = {
    EventType<Event>("beginContact"),
    EventType<Event>("endContact"),
    EventType<Event>("preSolve"),
    EventType<Event>("postSolve"),
};

// The native contact is null outside a listener call, because b2contactbinder_dispatch clears the
// slot after each event. A contact object kept by a script therefore raises here once its event is
// over.
b2Contact* toContact(lua_State* L)
{
    auto* contact = static_cast<b2Contact*>(binder_getInstanceFixedName(L, "b2Contact", 1));
    if (!contact)
        luautil_error(L, "%s", "Contact is not valid.");
    return contact;
}

// table must be an absolute index, since the pushed value would shift a negative one.
void setNumber(lua_State* L, int table, const char* name, lua_Number value)
{
    lua_pushnumber(L, value);
    lua_setfield(L, table, name);
}

// t[name] = {x, y} for the table at index, refilling the table there.
void setVector(lua_State* L, int table, const char* name, float x, float y)
{
    // The field must already hold a table made in b2contactbinder_pushContactObject. It is
    // refilled rather than replaced, so nothing is allocated.
    lua_getfield(L, table, name);
    const int v = lua_gettop(L);
    setNumber(L, v, "x", x);
    setNumber(L, v, "y", y);
    lua_pop(L, 1);
}

// Refills the contact object's shared __manifold and returns it, so a manifold a script keeps will
// change at the next call. Positions are scaled from metres to pixels; the normal and the impulses
// are not.
int getManifold(lua_State* L)
{
    LuaStackGuard guard(L, "b2Contact_getManifold", 1);
    const b2Manifold* m = toContact(L)->GetManifold();
    const float scale = physicsutil_scale(L);
    lua_getfield(L, 1, "__manifold");
    const int manifold = lua_gettop(L);
    lua_getfield(L, manifold, "points");
    const int points = lua_gettop(L);
    lua_getfield(L, 1, "__points");
    const int prepared = lua_gettop(L);
    // points[i] gets the i-th prepared table, or nil past pointCount. With one point, points[1] is
    // __points[1] and points[2] is nil; __points holds two tables, one per possible manifold
    // point.
    for (int i = 0; i < b2_maxManifoldPoints; ++i) {
        if (i < m->pointCount) {
            const b2ManifoldPoint& p = m->points[i];
            lua_rawgeti(L, prepared, i + 1);
            const int point = lua_gettop(L);
            setVector(L, point, "localPoint", p.localPoint.x * scale, p.localPoint.y * scale);
            setNumber(L, point, "normalImpulse", p.normalImpulse);
            setNumber(L, point, "tangentImpulse", p.tangentImpulse);
        } else {
            lua_pushnil(L);
        }
        lua_rawseti(L, points, i + 1);
    }
    // Drops the prepared list and the points table, leaving the manifold on top as the return
    // value.
    lua_pop(L, 2);
    setVector(L, manifold, "localNormal", m->localNormal.x, m->localNormal.y);
    setVector(L, manifold, "localPoint", m->localPoint.x * scale, m->localPoint.y * scale);
    // Matches b2Manifold.CIRCLES, FACE_A and FACE_B, which are set up in b2contactbinder_register.
    lua_pushinteger(L, m->type);
    lua_setfield(L, manifold, "type");
    return 1;
}

int getWorldManifold(lua_State* L)
{
    LuaStackGuard guard(L, "b2Contact_getWorldManifold", 1);
    b2Contact* contact = toContact(L);
    b2WorldManifold wm;
    contact->GetWorldManifold(&wm);
    // b2WorldManifold carries no count of its own, so the manifold's pointCount says how many of
    // its points are filled.
    const int count = contact->GetManifold()->pointCount;
    const float scale = physicsutil_scale(L);
    lua_getfield(L, 1, "__worldManifold");
    const int manifold = lua_gettop(L);
    lua_getfield(L, manifold, "points");
    const int points = lua_gettop(L);
    lua_getfield(L, 1, "__worldPoints");
    const int prepared = lua_gettop(L);
    for (int i = 0; i < b2_maxManifoldPoints; ++i) {
        if (i < count) {
            lua_rawgeti(L, prepared, i + 1);
            setNumber(L, lua_gettop(L), "x", wm.points[i].x * scale);
            setNumber(L, lua_gettop(L), "y", wm.points[i].y * scale);
        } else {
            lua_pushnil(L);
        }
        lua_rawseti(L, points, i + 1);
    }
    lua_pop(L, 2);
    // The world normal is a unit direction, so it is not scaled.
    setVector(L, manifold, "normal", wm.normal.x, wm.normal.y);
    return 1;
}

int isTouching(lua_State* L)
{
    LuaStackGuard guard(L, "b2Contact_isTouching", 1);
    lua_pushboolean(L, toContact(L)->IsTouching());
    return 1;
}

int setEnabled(lua_State* L)
{
    LuaStackGuard guard(L, "b2Contact_setEnabled");
    b2Contact* contact = toContact(L);
    contact->SetEnabled(luautil_checkBoolean(L, 2) != 0);
    return 0;
}

int isEnabled(lua_State* L)
{
    LuaStackGuard guard(L, "b2Contact_isEnabled", 1);
    lua_pushboolean(L, toContact(L)->IsEnabled());
    return 1;
}

int getFixtureA(lua_State* L)
{
    LuaStackGuard guard(L, "b2Contact_getFixtureA", 1);
    // getb2 pushes the Lua object of the native fixture. A chain's mirror shares its primary's
    // table, so scripts see the chain they made.
    getb2(L, toContact(L)->GetFixtureA());
    return 1;
}

int getFixtureB(lua_State* L)
{
    LuaStackGuard guard(L, "b2Contact_getFixtureB", 1);
    getb2(L, toContact(L)->GetFixtureB());
    return 1;
}

// A chain's mirror fixture counts its edges the other way round.
int getChildIndexA(lua_State* L)
{
    LuaStackGuard guard(L, "b2Contact_getChildIndexA", 1);
    b2Contact* contact = toContact(L);
    // For example, a mirror with 5 edges reports its native child 1 as 5 - 1 - 1 = 3.
    lua_pushinteger(L, chainpair_scriptChildIndex(contact->GetFixtureA(), contact->GetChildIndexA()));
    return 1;
}

int getChildIndexB(lua_State* L)
{
    LuaStackGuard guard(L, "b2Contact_getChildIndexB", 1);
    b2Contact* contact = toContact(L);
    lua_pushinteger(L, chainpair_scriptChildIndex(contact->GetFixtureB(), contact->GetChildIndexB()));
    return 1;
}

int setFriction(lua_State* L)
{
    LuaStackGuard guard(L, "b2Contact_setFriction");
    b2Contact* contact = toContact(L);
    contact->SetFriction(physicsutil_checkFinite(L, 2));
    return 0;
}

int getFriction(lua_State* L)
{
    LuaStackGuard guard(L, "b2Contact_getFriction", 1);
    lua_pushnumber(L, toContact(L)->GetFriction());
    return 1;
}

int resetFriction(lua_State* L)
{
    LuaStackGuard guard(L, "b2Contact_resetFriction");
    // Restores the value the engine mixes from the two fixtures.
    toContact(L)->ResetFriction();
    return 0;
}

int setRestitution(lua_State* L)
{
    LuaStackGuard guard(L, "b2Contact_setRestitution");
    b2Contact* contact = toContact(L);
    contact->SetRestitution(physicsutil_checkFinite(L, 2));
    return 0;
}

int getRestitution(lua_State* L)
{
    LuaStackGuard guard(L, "b2Contact_getRestitution", 1);
    lua_pushnumber(L, toContact(L)->GetRestitution());
    return 1;
}

int resetRestitution(lua_State* L)
{
    LuaStackGuard guard(L, "b2Contact_resetRestitution");
    toContact(L)->ResetRestitution();
    return 0;
}

// Pushes the userdata that carries the native pointer of the world's
// contact object and returns its slot, or pushes nil and returns null when
// a script has replaced the object's fields. Raises nothing: it runs inside
// the engine's step.
void** pushContactSlot(lua_State* L, int world)
{
    // Only raw reads are used here, so no script metamethod runs inside the step.
    lua_pushliteral(L, "__contact");
    lua_rawget(L, world);
    void** slot = nullptr;
    if (lua_istable(L, -1)) {
        lua_pushliteral(L, "__userdata");
        lua_rawget(L, -2);
        // The userdata must be pointer-sized and carry the b2Contact metatable before its block is
        // written through. lua_getmetatable pushes only when it succeeds, so the pops stay inside
        // this check.
        if (lua_type(L, -1) == LUA_TUSERDATA && lua_objlen(L, -1) == sizeof(void*) && lua_getmetatable(L, -1)) {
            luaL_getmetatable(L, "b2Contact");
            if (lua_rawequal(L, -1, -2))
                slot = static_cast<void**>(lua_touserdata(L, -3));
            lua_pop(L, 2);
        }
        // Leaves the userdata, or whatever __userdata held, in place of the table.
        lua_remove(L, -2);
    }
    // Either way exactly one value is left pushed: the userdata when it is valid, nil otherwise.
    if (!slot) {
        lua_pop(L, 1);
        lua_pushnil(L);
    }
    return slot;
}

// dispatch(world, kind, fixtureA, fixtureB, maxImpulse or nil), called
// protected: fills the world's event object of the kind and calls the
// world's dispatchEvent with it.
int dispatchProtected(lua_State* L)
{
    // Stack: 1 world, 2 kind, 3 and 4 the fixtures as light userdata, 5 maxImpulse or nil. Errors
    // here, in getb2 or in the listener, are caught by the caller's protected call.
    const int kind = static_cast<int>(lua_tointeger(L, 2));
    lua_getfield(L, 1, "dispatchEvent");
    lua_pushvalue(L, 1);
    // Each kind has its own event object, refilled on every dispatch rather than made anew.
    lua_getfield(L, 1, kEventFields[kind]);
    const int event = lua_gettop(L);
    getb2(L, static_cast<b2Fixture*>(lua_touserdata(L, 3)));
    lua_setfield(L, event, "fixtureA");
    getb2(L, static_cast<b2Fixture*>(lua_touserdata(L, 4)));
    lua_setfield(L, event, "fixtureB");
    if (!lua_isnil(L, 5)) {
        lua_pushvalue(L, 5);
        lua_setfield(L, event, "maxImpulse");
    }
    lua_getfield(L, 1, "__contact");
    lua_setfield(L, event, "contact");
    // Calls world:dispatchEvent(event); the function, the world and the event were pushed in call
    // order.
    lua_call(L, 2, 0);
    return 0;
}

} // namespace

// kind indexes the table unchecked, so it must be one of the four kinds.
const EventTypeBase& b2contactbinder_eventType(int kind)
{
    return kEventTypes[kind];
}

// Pushes a b2Contact instance with no native pointer, holding the tables getManifold and
// getWorldManifold refill. These are a b2Manifold with points, localNormal and localPoint, two
// prepared point tables under __points, a b2WorldManifold with points and normal, and two point
// tables under __worldPoints. The instance is left on the stack.
void b2contactbinder_pushContactObject(lua_State* L)
{
    LuaBinder binder(L);
    binder.pushInstance("b2Contact", nullptr);
    const int contact = lua_gettop(L);

    binder.pushInstance("b2Manifold", nullptr);
    for (const char* field : {"points", "localNormal", "localPoint"}) {
        lua_newtable(L);
        lua_setfield(L, -2, field);
    }
    lua_setfield(L, contact, "__manifold");
    // Two entries, one per possible manifold point.
    lua_createtable(L, 2, 0);
    for (int i = 1; i <= 2; ++i) {
        lua_createtable(L, 0, 3);
        lua_newtable(L);
        lua_setfield(L, -2, "localPoint");
        lua_rawseti(L, -2, i);
    }
    lua_setfield(L, contact, "__points");

    binder.pushInstance("b2WorldManifold", nullptr);
    for (const char* field : {"points", "normal"}) {
        lua_newtable(L);
        lua_setfield(L, -2, field);
    }
    lua_setfield(L, contact, "__worldManifold");
    lua_createtable(L, 2, 0);
    for (int i = 1; i <= 2; ++i) {
        lua_createtable(L, 0, 2);
        lua_rawseti(L, -2, i);
    }
    lua_setfield(L, contact, "__worldPoints");
}

// Runs from the engine's listener during a step, so it raises nothing. A failing listener's
// message goes to the world's pendingError instead.
void b2contactbinder_dispatch(lua_State* L, b2WorldED* world, int kind, b2Contact* contact, float maxImpulse)
{
    const int top = lua_gettop(L);
    getb2(L, world);
    // A world with no Lua object has no listeners to call.
    if (!lua_istable(L, -1)) {
        lua_settop(L, top);
        return;
    }
    const int table = lua_gettop(L);
    // The userdata stays on the stack through the call, so the slot stays
    // valid whatever the listener does to the tables.
    void** slot = pushContactSlot(L, table);

    // step raises the error once the step is over: the host then shows it
    // with the listener's frames, kept now.
    luautil_pushKeepingHandler(L);
    const int handler = lua_gettop(L);
    // The arguments follow dispatchProtected's order: world, kind, fixtures, impulse.
    luautil_rawGetByPointer(L, LUA_REGISTRYINDEX, &kDispatchKey);
    lua_pushvalue(L, table);
    lua_pushinteger(L, kind);
    lua_pushlightuserdata(L, contact->GetFixtureA());
    lua_pushlightuserdata(L, contact->GetFixtureB());
    // Only postSolve carries an impulse. The other kinds pass nil, so dispatchProtected leaves
    // maxImpulse unset on their events.
    if (kind == b2contact_postSolve)
        lua_pushnumber(L, maxImpulse);
    else
        lua_pushnil(L);
    // The slot points at the contact only for the duration of the call. Once it is cleared
    // afterwards, toContact fails.
    if (slot)
        *slot = contact;
    if (outofmemory_pcallText(L, 5, 0, handler) != 0) {
        size_t length = 0;
        const char* message = lua_tolstring(L, -1, &length);
        // lua_tolstring also converts a number error. Any other value yields null and is described
        // by its type name instead.
        if (message)
            world->pendingError().assign(message, length);
        else
            world->pendingError() = std::string("(error object is a ") + luaL_typename(L, -1) + " value)";
    }
    if (slot)
        *slot = nullptr;
    // Drops the userdata, the handler and any error, restoring the caller's stack.
    lua_settop(L, top);
}

void b2contactbinder_register(lua_State* L)
{
    // Must run before any dispatch, since dispatch fetches this function by its key.
    lua_pushcfunction(L, dispatchProtected);
    luautil_rawSetByPointer(L, LUA_REGISTRYINDEX, &kDispatchKey);

    static const luaL_Reg functions[] = {
        {"getManifold", getManifold},
        {"getWorldManifold", getWorldManifold},
        {"isTouching", isTouching},
        {"setEnabled", setEnabled},
        {"isEnabled", isEnabled},
        {"getFixtureA", getFixtureA},
        {"getChildIndexA", getChildIndexA},
        {"getFixtureB", getFixtureB},
        {"getChildIndexB", getChildIndexB},
        {"setFriction", setFriction},
        {"getFriction", getFriction},
        {"resetFriction", resetFriction},
        {"setRestitution", setRestitution},
        {"getRestitution", getRestitution},
        {"resetRestitution", resetRestitution},
        {nullptr, nullptr},
    };
    LuaBinder binder(L);
    binder.createClass("b2Contact", nullptr, nullptr, nullptr, functions);
    static const luaL_Reg none[] = {{nullptr, nullptr}};
    binder.createClass("b2Manifold", nullptr, nullptr, nullptr, none);
    lua_getglobal(L, "b2Manifold");
    // These are the values of Box2D's b2Manifold::Type (e_circles, e_faceA, e_faceB), which
    // getManifold reports as type.
    for (auto [name, value] : {std::pair{"CIRCLES", 0}, std::pair{"FACE_A", 1}, std::pair{"FACE_B", 2}}) {
        lua_pushinteger(L, value);
        lua_setfield(L, -2, name);
    }
    lua_pop(L, 1);
    binder.createClass("b2WorldManifold", nullptr, nullptr, nullptr, none);
}
