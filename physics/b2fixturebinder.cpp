#include <lua.hpp>

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "b2chainpair.h"
#include "b2worlded.h"
#include "binderutil.h"
#include "luabinder.h"
#include "luastackguard.h"
#include "physicsbinders.h"
#include "physicsutil.h"

namespace {

// The body's centred inertia is computed in float as the inertia about the
// origin less mass times the squared centre distance; the engine asserts
// that it stays positive. A shape whose own centred inertia is below this
// share of its inertia about the origin loses it in that rounding.
constexpr double kInertiaShare = 1e-5;

// Polygon mass terms per unit density, in double: area, and inertia about
// the centroid and about the origin. Areas are signed (clockwise is
// negative); areaByNormals is the area the stored normals describe, negative
// for a box set with negative half-extents.
struct PolygonMass
{
    double area = 0, areaByNormals = 0, centred = 0, origin = 0;
};

PolygonMass polygonMass(const b2PolygonShape& polygon)
{
    PolygonMass m;
    const int n = polygon.m_count;
    const b2Vec2 s = polygon.m_vertices[0];
    double cx = 0, cy = 0, inertia = 0;
    for (int i = 0; i < n; ++i) {
        const b2Vec2& a = polygon.m_vertices[i];
        const b2Vec2& b = polygon.m_vertices[(i + 1) % n];
        const double e1x = double(a.x) - s.x, e1y = double(a.y) - s.y;
        const double e2x = double(b.x) - s.x, e2y = double(b.y) - s.y;
        const double d = e1x * e2y - e1y * e2x;
        m.area += 0.5 * d;
        cx += d * (e1x + e2x) / 6;
        cy += d * (e1y + e2y) / 6;
        inertia += d / 12 * (e1x * e1x + e2x * e1x + e2x * e2x + e1y * e1y + e2y * e1y + e2y * e2y);
        const double length = std::hypot(double(b.x) - a.x, double(b.y) - a.y);
        m.areaByNormals += 0.5 * length * (double(polygon.m_normals[i].x) * a.x + double(polygon.m_normals[i].y) * a.y);
    }
    if (m.area != 0) {
        cx /= m.area;
        cy /= m.area;
    }
    m.centred = inertia - m.area * (cx * cx + cy * cy);
    const double ox = cx + s.x, oy = cy + s.y;
    m.origin = m.centred + m.area * (ox * ox + oy * oy);
    return m;
}

// Bounds of a fixture's mass (kilograms) and of its radius of gyration
// (squared, square metres) that keep the solver's products of masses,
// inverse masses and velocities finite.
constexpr double kMinMass = 1e-12, kMaxMass = 1e15;
constexpr double kMinGyration2 = 1e-12;

// Whether the engine can give the shape a mass when it carries density:
// area, rotational inertia that survives the float arithmetic, and a mass
// within bounds.
bool canCarryDensity(const b2Shape* shape, double density)
{
    double mass = 0, centred = 0, origin = 0;
    switch (shape->GetType()) {
    case b2Shape::e_circle: {
        const auto* circle = static_cast<const b2CircleShape*>(shape);
        const double r2 = double(circle->m_radius) * circle->m_radius;
        const double p2 = double(circle->m_p.x) * circle->m_p.x + double(circle->m_p.y) * circle->m_p.y;
        mass = density * b2_pi * r2;
        centred = mass * 0.5 * r2;
        origin = centred + mass * p2;
        break;
    }
    case b2Shape::e_polygon: {
        const auto* polygon = static_cast<const b2PolygonShape*>(shape);
        if (polygon->m_count < 3)
            return false;
        const PolygonMass m = polygonMass(*polygon);
        // The engine asserts that the area exceeds epsilon; twice that
        // leaves room for its float rounding.
        if (!(m.area > 2 * b2_epsilon && m.areaByNormals > 2 * b2_epsilon))
            return false;
        mass = density * m.area;
        centred = density * m.centred;
        origin = density * m.origin;
        break;
    }
    default:
        return true; // edges and chains have no mass
    }
    return mass >= kMinMass && mass <= kMaxMass && centred >= kMinGyration2 * mass &&
           centred > kInertiaShare * origin;
}

void raiseNoMass(lua_State* L)
{
    luautil_error(L, "%s", "Shape cannot carry density: it has no area or no rotational inertia, or its mass is out of range.");
}

bool isEmpty(const b2Shape* shape)
{
    if (shape->GetType() == b2Shape::e_polygon)
        return static_cast<const b2PolygonShape*>(shape)->m_count == 0;
    if (shape->GetType() == b2Shape::e_chain)
        return static_cast<const b2ChainShape*>(shape)->m_count == 0;
    return false;
}

// A filter table: every key optional, missing ones take the defaults.
b2Filter readFilter(lua_State* L, int table, int arg)
{
    table = table < 0 ? lua_gettop(L) + table + 1 : table;
    b2Filter filter;
    if (physicsutil_field(L, table, "categoryBits"))
        filter.categoryBits = static_cast<uint16>(physicsutil_fieldInteger(L, arg, "categoryBits"));
    if (physicsutil_field(L, table, "maskBits"))
        filter.maskBits = static_cast<uint16>(physicsutil_fieldInteger(L, arg, "maskBits"));
    if (physicsutil_field(L, table, "groupIndex"))
        filter.groupIndex = static_cast<int16>(physicsutil_fieldInteger(L, arg, "groupIndex"));
    return filter;
}

b2Fixture* toFixture(lua_State* L)
{
    return physicsutil_checkFixture(L, 1);
}

int getBody(lua_State* L)
{
    LuaStackGuard guard(L, "b2Fixture_GetBody", 1);
    toFixture(L);
    lua_getfield(L, 1, "__body");
    return 1;
}

int setSensor(lua_State* L)
{
    LuaStackGuard guard(L, "b2Fixture_SetSensor");
    b2Fixture* fixture = toFixture(L);
    const bool sensor = physicsutil_truth(L, 2);
    fixture->SetSensor(sensor);
    if (b2Fixture* mirror = chainpair_mirror(fixture))
        mirror->SetSensor(sensor);
    return 0;
}

int isSensor(lua_State* L)
{
    LuaStackGuard guard(L, "b2Fixture_IsSensor", 1);
    lua_pushboolean(L, toFixture(L)->IsSensor());
    return 1;
}

int setFilterData(lua_State* L)
{
    LuaStackGuard guard(L, "b2Fixture_SetFilterData");
    b2Fixture* fixture = toFixture(L);
    binderutil_checkType(L, 2, LUA_TTABLE);
    const b2Filter filter = readFilter(L, 2, 2);
    fixture->SetFilterData(filter);
    if (b2Fixture* mirror = chainpair_mirror(fixture))
        mirror->SetFilterData(filter);
    return 0;
}

int getFilterData(lua_State* L)
{
    LuaStackGuard guard(L, "b2Fixture_GetFilterData", 1);
    const b2Filter& filter = toFixture(L)->GetFilterData();
    lua_createtable(L, 0, 3);
    lua_pushinteger(L, filter.categoryBits);
    lua_setfield(L, -2, "categoryBits");
    lua_pushinteger(L, filter.maskBits);
    lua_setfield(L, -2, "maskBits");
    lua_pushinteger(L, filter.groupIndex);
    lua_setfield(L, -2, "groupIndex");
    return 1;
}

} // namespace

void b2fixturebinder_checkMass(lua_State* L, b2Body* body)
{
    for (b2Fixture* f = body->GetFixtureList(); f; f = f->GetNext())
        if (f->GetDensity() > 0 && !canCarryDensity(f->GetShape(), f->GetDensity()))
            raiseNoMass(L);
}

int b2fixturebinder_create(lua_State* L)
{
    LuaStackGuard guard(L, "b2Body_CreateFixture", 1);
    b2Body* body = physicsutil_checkBody(L, 1);
    physicsutil_checkUnlocked(L, physicsutil_worldOf(body));
    binderutil_checkType(L, 2, LUA_TTABLE);

    b2FixtureDef def;
    lua_getfield(L, 2, "shape");
    if (lua_isnil(L, -1))
        luautil_error(L, "%s", "shape must exist in fixture definition table");
    const int shape = lua_gettop(L);
    def.shape = binder_isInstanceOf(L, "b2Shape", shape) ? static_cast<b2Shape*>(binder_getInstance(L, "b2Shape", shape))
                                                         : nullptr;
    if (!def.shape)
        luautil_argError(L, 2, lua_pushfstring(L, "field 'shape': b2Shape expected, got %s", luaL_typename(L, shape)));
    lua_pop(L, 1);
    if (physicsutil_field(L, 2, "friction"))
        def.friction = physicsutil_fieldFinite(L, 2, "friction");
    if (physicsutil_field(L, 2, "restitution"))
        def.restitution = physicsutil_fieldFinite(L, 2, "restitution");
    if (physicsutil_field(L, 2, "density")) {
        def.density = physicsutil_fieldFinite(L, 2, "density");
        if (def.density < 0)
            luautil_argError(L, 2, "field 'density': density must not be negative");
    }
    lua_getfield(L, 2, "isSensor");
    def.isSensor = lua_toboolean(L, -1) != 0;
    lua_pop(L, 1);
    if (physicsutil_field(L, 2, "filter")) {
        if (!lua_istable(L, -1))
            luautil_argError(L, 2, lua_pushfstring(L, "field 'filter': table expected, got %s", luaL_typename(L, -1)));
        def.filter = readFilter(L, -1, 2);
        lua_pop(L, 1);
    }

    // The engine cannot copy a chain without vertices, and reads a
    // polygon's first vertex whatever its count.
    if (isEmpty(def.shape))
        luautil_error(L, "%s", "Shape has no vertices.");
    // A static or kinematic body computes no mass, until it becomes dynamic
    // (setType checks again then).
    if (body->GetType() == b2_dynamicBody && def.density > 0 && !canCarryDensity(def.shape, def.density))
        raiseNoMass(L);

    b2Fixture* fixture = body->CreateFixture(&def);
    b2Fixture* mirror = def.shape->GetType() == b2Shape::e_chain ? chainpair_createMirror(body, fixture, def) : nullptr;
    if (mirror)
        physicsutil_worldOf(body)->noteChainPair();
    physicsutil_keepMass(body);

    LuaBinder(L).pushInstance("b2Fixture", fixture);
    const int table = lua_gettop(L);
    lua_pushvalue(L, 1);
    lua_setfield(L, table, "__body");
    lua_pushlightuserdata(L, fixture);
    physicsutil_setInField(L, 1, "__fixtures", table);
    b2WorldED* world = physicsutil_worldOf(body);
    lua_pushvalue(L, table);
    setb2(L, world, fixture);
    if (mirror) {
        lua_pushvalue(L, table);
        setb2(L, world, mirror);
    }
    return 1;
}

int b2fixturebinder_destroy(lua_State* L)
{
    LuaStackGuard guard(L, "b2Body_DestroyFixture");
    b2Body* body = physicsutil_checkBody(L, 1);
    b2Fixture* fixture = physicsutil_checkFixture(L, 2);
    // The engine unlinks the fixture from the body it is asked to.
    if (fixture->GetBody() != body)
        luautil_argError(L, 2, "fixture belongs to another body");
    b2WorldED* world = physicsutil_worldOf(body);
    physicsutil_checkUnlocked(L, world);

    b2Fixture* mirror = chainpair_mirror(fixture);
    {
        // Ending the fixture's contacts may call end-contact listeners.
        b2WorldBusy busy(world, L);
        body->DestroyFixture(fixture);
        if (mirror)
            body->DestroyFixture(mirror);
    }
    physicsutil_keepMass(body);
    physicsutil_forgetFixture(L, 2, world, fixture, mirror);
    return 0;
}

void b2fixturebinder_register(lua_State* L)
{
    static const luaL_Reg functions[] = {
        {"getBody", getBody},
        {"setSensor", setSensor},
        {"isSensor", isSensor},
        {"setFilterData", setFilterData},
        {"getFilterData", getFilterData},
        {nullptr, nullptr},
    };
    LuaBinder(L).createClass("b2Fixture", nullptr, nullptr, nullptr, functions);
}
