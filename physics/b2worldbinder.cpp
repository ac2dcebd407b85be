/*
 * Binds the engine world as the Lua class b2World, derived from EventDispatcher. create builds a
 * b2WorldED and gives its script table the __bodies and __joints tables, the reused contact event
 * objects and a contact object. Calls that change the world's structure first check that it is
 * unlocked. Calls that may run script code in the middle of the engine's work (destroyBody, step,
 * rayCast) hold a b2WorldBusy for their span, so listeners find the Lua state. step keeps a
 * listener's error as pending and raises it only after the engine has returned.
 */
#include <lua.hpp>

#include <utility>
#include <vector>

#include "b2chainpair.h"
#include "b2worlded.h"
#include "binderutil.h"
#include "gstatus.h"
#include "luabinder.h"
#include "luastackguard.h"
#include "luautil.h"
#include "physicsbinders.h"
#include "physicsutil.h"

namespace {

// The object stored in a world table is its EventDispatcher part, so that
// the inherited dispatcher functions find the right object.
void pushWorld(lua_State* L, b2WorldED* world)
{
    LuaBinder(L).pushInstance("b2World", static_cast<EventDispatcher*>(world));
}

int create(lua_State* L)
{
    // Gravity fills arguments 1 and 2, so the sleep flag is the third.
    const b2Vec2 gravity = physicsutil_checkVector(L, 1);
    // Sleeping is allowed unless a third argument is given and false (an
    // explicit nil included).
    const bool doSleep = lua_gettop(L) >= 3 ? physicsutil_truth(L, 3) : true;

    auto* world = new b2WorldED(gravity);
    world->SetAllowSleeping(doSleep);

    pushWorld(L, world);
    // The new world table is on top. setb2 is handed a copy of it, leaving the original at `table`
    // for the event fields below.
    const int table = lua_gettop(L);
    lua_newtable(L);
    lua_setfield(L, table, "__bodies");
    lua_newtable(L);
    lua_setfield(L, table, "__joints");
    lua_pushvalue(L, table);
    setb2(L, world);

    // One event object per contact event, reused by every dispatch.
    static const struct { const char* field; const char* type; } events[] = {
        {"__beginContactEvent", "beginContact"},
        {"__endContactEvent", "endContact"},
        {"__preSolveEvent", "preSolve"},
        {"__postSolveEvent", "postSolve"},
    };
    for (const auto& e : events) {
        luautil_pushNewEvent(L, e.type);
        lua_setfield(L, table, e.field);
    }

    b2contactbinder_pushContactObject(L);
    lua_setfield(L, table, "__contact");
    return 1;
}

int createBody(lua_State* L)
{
    LuaStackGuard guard(L, "b2World_CreateBody", 1);
    b2WorldED* world = physicsutil_checkWorld(L, 1);
    // Creating a body while the world is locked or busy is refused before the definition is read.
    physicsutil_checkUnlocked(L, world);
    binderutil_checkType(L, 2, LUA_TTABLE);

    b2BodyDef def;
    if (physicsutil_field(L, 2, "type")) {
        const lua_Integer type = physicsutil_fieldInteger(L, 2, "type");
        // The type is range-checked before the cast, so no out-of-range value reaches the engine's
        // enum.
        if (type < b2_staticBody || type > b2_dynamicBody)
            binderutil_raise(L, GStatus(2008, "type"));
        def.type = static_cast<b2BodyType>(type);
    }
    if (physicsutil_field(L, 2, "position"))
        def.position = physicsutil_fieldVector(L, 2, "position", true);
    if (physicsutil_field(L, 2, "angle"))
        def.angle = physicsutil_fieldFinite(L, 2, "angle");
    if (physicsutil_field(L, 2, "linearVelocity"))
        def.linearVelocity = physicsutil_fieldVector(L, 2, "linearVelocity", false);
    if (physicsutil_field(L, 2, "angularVelocity"))
        def.angularVelocity = physicsutil_fieldFinite(L, 2, "angularVelocity");
    // Each damping is read only when present, and a negative value is refused with the field's
    // name in the message.
    for (auto [name, damping] : {std::pair{"linearDamping", &def.linearDamping},
                                 std::pair{"angularDamping", &def.angularDamping}}) {
        if (physicsutil_field(L, 2, name)) {
            *damping = physicsutil_fieldFinite(L, 2, name);
            if (*damping < 0)
                luautil_argError(L, 2, lua_pushfstring(L, "field '%s': damping must not be negative", name));
        }
    }
    // An absent or nil field keeps the definition's default; any other value follows Lua truth, so
    // 0 counts as true. The script's "active" sets the definition's enabled.
    for (auto [name, flag] : {std::pair{"allowSleep", &def.allowSleep}, std::pair{"awake", &def.awake},
                              std::pair{"fixedRotation", &def.fixedRotation}, std::pair{"bullet", &def.bullet},
                              std::pair{"active", &def.enabled}}) {
        lua_getfield(L, 2, name);
        if (!lua_isnil(L, -1))
            *flag = lua_toboolean(L, -1) != 0;
        lua_pop(L, 1);
    }
    if (physicsutil_field(L, 2, "gravityScale"))
        def.gravityScale = physicsutil_fieldFinite(L, 2, "gravityScale");

    b2Body* body = world->CreateBody(&def);
    physicsutil_setStaticAwake(body, def.type == b2_staticBody && def.awake);
    physicsutil_keepMass(body);

    // The body's table gets an empty __fixtures table and a __world reference to the world table
    // at argument 1.
    LuaBinder(L).pushInstance("b2Body", body);
    const int table = lua_gettop(L);
    lua_newtable(L);
    lua_setfield(L, table, "__fixtures");
    lua_pushvalue(L, 1);
    lua_setfield(L, table, "__world");
    // The body pointer pushed here is the key under which physicsutil_setInField files the body
    // table in the world's __bodies.
    lua_pushlightuserdata(L, body);
    physicsutil_setInField(L, 1, "__bodies", table);
    return 1;
}

int destroyBody(lua_State* L)
{
    LuaStackGuard guard(L, "b2World_DestroyBody");
    b2WorldED* world = physicsutil_checkWorld(L, 1);
    b2Body* body = physicsutil_checkBody(L, 2);
    // The body must belong to this world, and the world must be idle.
    physicsutil_checkBodyOf(L, world, body, 2);
    physicsutil_checkUnlocked(L, world);
    // Gear joints tied to the body are destroyed by the binder first, before the engine takes the
    // body away.
    b2jointbinder_destroyGearsOf(L, world, nullptr, body);
    {
        // Its joints and fixtures are cleared by the destruction listener;
        // ending its contacts may call end-contact listeners.
        b2WorldBusy busy(world, L);
        world->DestroyBody(body);
    }
    // The script side of the body is cleared only after the busy scope has closed.
    physicsutil_forgetBody(L, 2);
    return 0;
}

int step(lua_State* L)
{
    LuaStackGuard guard(L, "b2World_Step");
    b2WorldED* world = physicsutil_checkWorld(L, 1);
    const float timeStep = physicsutil_checkFinite(L, 2);
    const int velocityIterations = binderutil_checkInt(L, 3, 0);
    const int positionIterations = binderutil_checkInt(L, 4, 0);
    // Also from a listener of this very world's events.
    physicsutil_checkUnlocked(L, world);

    // Cleared first, so only an error from this step's listeners is raised below.
    world->pendingError().clear();
    // Springs are converted before the busy scope and before Step, so their stiffness reflects the
    // bodies' current masses.
    world->updateSprings();
    {
        b2WorldBusy busy(world, L);
        physicsutil_beforeStep(world);
        world->step(timeStep, velocityIterations, positionIterations);
        physicsutil_afterStep(world);
    }
    if (!world->pendingError().empty()) {
        // Raised as the listener raised it: no position in front.
        binderutil_raiseText(L, std::exchange(world->pendingError(), std::string()), RaisePosition::None);
    }
    return 0;
}

int clearForces(lua_State* L)
{
    LuaStackGuard guard(L, "b2World_ClearForces");
    physicsutil_checkWorld(L, 1)->ClearForces();
    return 0;
}

// Collects every reported fixture; a chain's two native fixtures and its
// several edges count as one script fixture.
class MyQueryCallback : public b2QueryCallback
{
public:
    // The scratch vector is the world's own, so it is cleared here and each query starts empty.
    explicit MyQueryCallback(std::vector<b2Fixture*>& fixtures) : fixtures_(fixtures) { fixtures_.clear(); }

    bool ReportFixture(b2Fixture* fixture) override
    {
        // A chain is reported once per edge and per native fixture. Each report is mapped to its
        // primary fixture and dropped when already listed, which is a linear search for each chain
        // report.
        if (fixture->GetType() == b2Shape::e_chain) {
            fixture = chainpair_primary(fixture);
            for (b2Fixture* f : fixtures_)
                if (f == fixture)
                    return true;
        }
        fixtures_.push_back(fixture);
        // Returning true keeps the query going over the whole box.
        return true;
    }

private:
    std::vector<b2Fixture*>& fixtures_;
};

int queryAABB(lua_State* L)
{
    LuaStackGuard guard(L, "b2World_Query", 1);
    b2WorldED* world = physicsutil_checkWorld(L, 1);
    b2AABB box;
    box.lowerBound = physicsutil_checkPoint(L, 2);
    box.upperBound = physicsutil_checkPoint(L, 4);

    MyQueryCallback callback(world->queryFixtures());
    world->QueryAABB(&callback, box);

    const auto& fixtures = world->queryFixtures();
    // Fixtures become a 1-based array of their script objects.
    lua_createtable(L, static_cast<int>(fixtures.size()), 0);
    for (size_t i = 0; i < fixtures.size(); ++i) {
        getb2(L, fixtures[i]);
        lua_rawseti(L, -2, static_cast<int>(i + 1));
    }
    return 1;
}

class MyRayCastCallback : public b2RayCastCallback
{
public:
    MyRayCastCallback(lua_State* L, bool hasData) : L(L), hasData_(hasData) {}

    float ReportFixture(b2Fixture* fixture, const b2Vec2& point, const b2Vec2& normal, float fraction) override
    {
        // The callback is argument 6 and the optional data argument 7. The fixture, the point (two
        // numbers), the normal (two) and the fraction make 6 arguments, or 7 with the data.
        lua_pushvalue(L, 6);
        if (hasData_)
            lua_pushvalue(L, 7);
        getb2(L, fixture);
        physicsutil_pushPoint(L, point);
        physicsutil_pushVector(L, normal);
        lua_pushnumber(L, fraction);
        // Unprotected: an error ends the cast and reaches rayCast's caller.
        lua_call(L, hasData_ ? 7 : 6, 1);
        // The engine reads the result as usual: nil becomes -1, which filters the fixture out. A
        // non-number becomes 0, which ends the cast, and a fraction between 0 and 1 clips the ray.
        const float result = lua_isnil(L, -1) ? -1.0f : static_cast<float>(lua_tonumber(L, -1));
        lua_pop(L, 1);
        return result;
    }

private:
    lua_State* L;
    bool hasData_;
};

int rayCast(lua_State* L)
{
    LuaStackGuard guard(L, "b2World_rayCast");
    b2WorldED* world = physicsutil_checkWorld(L, 1);
    const b2Vec2 p1 = physicsutil_checkPoint(L, 2);
    const b2Vec2 p2 = physicsutil_checkPoint(L, 4);
    binderutil_checkType(L, 6, LUA_TFUNCTION);
    // Any seventh argument counts as data, nil included.
    const bool hasData = lua_gettop(L) >= 7;
    // The engine asserts on a ray of no length.
    if (!((p2 - p1).LengthSquared() > 0.0f))
        luautil_argError(L, 4, "the ray has no length");

    MyRayCastCallback callback(L, hasData);
    b2WorldBusy busy(world, L);
    world->RayCast(&callback, p1, p2);
    return 0;
}

int getGravity(lua_State* L)
{
    LuaStackGuard guard(L, "b2World_getGravity", 2);
    // Gravity is returned as two numbers.
    physicsutil_pushVector(L, physicsutil_checkWorld(L, 1)->GetGravity());
    return 2;
}

int setGravity(lua_State* L)
{
    LuaStackGuard guard(L, "b2World_setGravity");
    b2WorldED* world = physicsutil_checkWorld(L, 1);
    world->SetGravity(physicsutil_checkVector(L, 2));
    return 0;
}

} // namespace

void b2worldbinder_register(lua_State* L)
{
    static const luaL_Reg functions[] = {
        {"createBody", createBody},
        {"destroyBody", destroyBody},
        {"step", step},
        {"clearForces", clearForces},
        {"queryAABB", queryAABB},
        {"rayCast", rayCast},
        {"createJoint", b2jointbinder_create},
        {"destroyJoint", b2jointbinder_destroy},
        {"getGravity", getGravity},
        {"setGravity", setGravity},
        {"setDebugDraw", b2debugdrawbinder_setDebugDraw},
        {nullptr, nullptr},
    };
    LuaBinder(L).createClass("b2World", "EventDispatcher", create, binderutil_unrefFinalizer, functions);
}
