/*
 * Binds the engine's circle, polygon, edge and chain shapes as Lua classes under a common b2Shape
 * base, each script object owning the native shape that the shared finaliser deletes. Constructors
 * allocate a native shape and push it as a script instance, while the setters read coordinates
 * through the physicsutil checks. The setters then test the vertices against the conditions the
 * engine would assert on, raising a script error before the engine ever sees bad input. Chain
 * vertices can be set once only, and b2shapebinder_testOverlap checks two shapes' children under
 * two transforms.
 */
#include <lua.hpp>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <vector>

#include "b2chainpair.h"
#include "binderutil.h"
#include "luabinder.h"
#include "luastackguard.h"
#include "physicsbinders.h"
#include "physicsutil.h"

BINDERUTIL_CLASS(b2Shape, "b2Shape");
BINDERUTIL_CLASS(b2CircleShape, "b2CircleShape");
BINDERUTIL_CLASS(b2PolygonShape, "b2PolygonShape");
BINDERUTIL_CLASS(b2EdgeShape, "b2EdgeShape");
BINDERUTIL_CLASS(b2ChainShape, "b2ChainShape");

namespace {

// Finaliser of every shape class: the shape object owns its native shape.
int deleteShape(lua_State* L)
{
    // The slot is accepted only when the userdata is exactly one pointer wide and still holds a
    // shape.
    void** slot = static_cast<void**>(lua_touserdata(L, 1));
    if (slot && lua_objlen(L, 1) == sizeof(void*) && *slot) {
        auto* shape = static_cast<b2Shape*>(*slot);
        *slot = nullptr;
        // The slot is nulled before the delete, so a second run of the finaliser on the same
        // object finds null and does nothing.
        delete shape;
    }
    return 0;
}

// The numbers after the shape, in pairs, as vertices in metres; an odd last
// number is read and dropped.
void readVertices(lua_State* L, std::vector<b2Vec2>& vertices)
{
    // Vertex pairs start at argument 2, right after the shape.
    const int top = lua_gettop(L);
    vertices.clear();
    for (int i = 2; i + 1 <= top; i += 2)
        vertices.push_back(physicsutil_checkPoint(L, i));
    // With a top of 8, the pairs 2–3, 4–5 and 6–7 give three vertices, and argument 8 is still
    // type-checked as a length before being dropped, so a non-number there raises.
    if ((top - 1) % 2 == 1)
        physicsutil_checkLength(L, top);
}

// Z component of the 2D cross product in float: positive when b lies counter-clockwise of a.
float cross(const b2Vec2& a, const b2Vec2& b)
{
    return a.x * b.y - a.y * b.x;
}

// --- CircleShape

int circleCreate(lua_State* L)
{
    LuaStackGuard guard(L, "b2CircleShape_create", 1);
    b2Vec2 center(0, 0);
    float radius = 0;
    // A point takes two arguments, so a centre and radius need at least three (x, y, radius); with
    // fewer, the engine's default circle is kept.
    const bool set = lua_gettop(L) >= 3;
    if (set) {
        center = physicsutil_checkPoint(L, 1);
        radius = physicsutil_checkLength(L, 3);
    }
    // The shape is allocated only after the argument checks, so a check that raises leaves nothing
    // to leak.
    auto* circle = new b2CircleShape;
    if (set) {
        circle->m_p = center;
        circle->m_radius = radius;
    }
    LuaBinder(L).pushInstance("b2CircleShape", circle);
    return 1;
}

int circleSet(lua_State* L)
{
    LuaStackGuard guard(L, "b2CircleShape_set");
    auto* circle = binderutil_check<b2CircleShape>(L, 1);
    const b2Vec2 center = physicsutil_checkPoint(L, 2);
    // The centre fills arguments 2 and 3, so the radius is at 4.
    const float radius = physicsutil_checkLength(L, 4);
    circle->m_p = center;
    circle->m_radius = radius;
    return 0;
}

// --- PolygonShape

int polygonCreate(lua_State* L)
{
    LuaStackGuard guard(L, "b2PolygonShape_create", 1);
    LuaBinder(L).pushInstance("b2PolygonShape", new b2PolygonShape);
    return 1;
}

int polygonSetAsBox(lua_State* L)
{
    LuaStackGuard guard(L, "b2PolygonShape_SetAsBox");
    auto* polygon = binderutil_check<b2PolygonShape>(L, 1);
    const float hx = physicsutil_checkLength(L, 2);
    const float hy = physicsutil_checkLength(L, 3);
    // Four or fewer arguments give a box centred on the shape's origin. A fifth selects the form
    // with a centre at 4–5 and an angle at 6.
    if (lua_gettop(L) < 5) {
        polygon->SetAsBox(hx, hy);
        return 0;
    }
    const b2Vec2 center = physicsutil_checkPoint(L, 4);
    const float angle = physicsutil_checkFinite(L, 6);
    polygon->SetAsBox(hx, hy, center, angle);
    return 0;
}

// What the engine's polygon set-up asserts beyond the checks scripts have
// always had: no two vertices it would weld into one, and an area its
// float arithmetic still finds above epsilon.
const char* polygonFault(const std::vector<b2Vec2>& v)
{
    const int n = static_cast<int>(v.size());
    // Squared welding distance: two vertices closer than half the linear slop count as one.
    const float weld = (0.5f * b2_linearSlop) * (0.5f * b2_linearSlop);
    double diameter2 = 0;
    for (int i = 0; i < n; ++i) {
        for (int j = i + 1; j < n; ++j) {
            if (b2DistanceSquared(v[i], v[j]) < weld)
                return "Polygon vertices are too close together.";
            // The largest squared distance between any two vertices feeds the area tolerance
            // below.
            diameter2 = std::max(diameter2, double(b2DistanceSquared(v[i], v[j])));
        }
    }
    // The area is summed as a fan of triangles from v[0], in double. For the unit square
    // (0,0),(1,0),(1,1),(0,1), the two triangles give 0.5 + 0.5 = 1. The negated comparison below
    // also rejects a NaN area.
    double area = 0;
    for (int i = 1; i + 1 < n; ++i) {
        const double ax = double(v[i].x) - v[0].x, ay = double(v[i].y) - v[0].y;
        const double bx = double(v[i + 1].x) - v[0].x, by = double(v[i + 1].y) - v[0].y;
        area += 0.5 * (ax * by - ay * bx);
    }
    // The rounding of float cross products grows with the polygon's size.
    if (!(area > b2_epsilon + 4.0 * FLT_EPSILON * n * diameter2))
        return "Polygon has no area.";
    return nullptr;
}

int polygonSet(lua_State* L)
{
    LuaStackGuard guard(L, "b2PolygonShape_Set");
    auto* polygon = binderutil_check<b2PolygonShape>(L, 1);
    std::vector<b2Vec2> v;
    readVertices(L, v);
    const int n = static_cast<int>(v.size());
    // Counts outside the engine's limit are refused before anything is read into the shape.
    if (n < 3 || n > b2_maxPolygonVertices)
        binderutil_raiseText(L, "Number of polygon vertices should be between 3 and 8.");
    for (int i = 0; i < n; ++i) {
        // The modulo includes the closing edge from the last vertex back to the first.
        if ((v[(i + 1) % n] - v[i]).LengthSquared() <= FLT_EPSILON * FLT_EPSILON)
            binderutil_raiseText(L, "Polygon edges should have non-zero length.");
    }
    // Every vertex other than an edge's own two must lie strictly left of that edge. For the
    // square, edge (0,0)→(1,0) and vertex (1,1) give cross((1,0),(1,1)) = 1 > 0. A collinear,
    // clockwise or NaN vertex fails the negated test.
    for (int j = 0; j < n; ++j) {
        const b2Vec2 edge = v[(j + 1) % n] - v[j];
        for (int k = 0; k < n; ++k) {
            if (k == j || k == (j + 1) % n)
                continue;
            if (!(cross(edge, v[k] - v[j]) > 0.0f))
                binderutil_raiseText(L, "Polygon should be convex and should have a CCW winding order.");
        }
    }
    // All checks run before Set, so the engine's own assertions are never reached from script
    // input.
    if (const char* fault = polygonFault(v))
        binderutil_raiseText(L, fault);
    polygon->Set(v.data(), n);
    return 0;
}

// --- EdgeShape

// The engine divides by an edge's squared length when a circle meets its
// middle: a length so small that its square underflows ends at an
// assertion. An edge of no length at all (the default) never gets there;
// one whose square merely underflows to zero does, so only equal vertices
// are exempt.
void checkEdge(lua_State* L, const b2Vec2& v1, const b2Vec2& v2)
{
    if (v1 == v2)
        return;
    const float length2 = (v2 - v1).LengthSquared();
    if (!(length2 > FLT_EPSILON * FLT_EPSILON))
        binderutil_raiseText(L, "Edge vertices are too close together.");
}

int edgeCreate(lua_State* L)
{
    LuaStackGuard guard(L, "b2EdgeShape_create", 1);
    // Two points take four arguments; with fewer, both vertices stay at the origin.
    const bool set = lua_gettop(L) >= 4;
    b2Vec2 v1(0, 0), v2(0, 0);
    if (set) {
        v1 = physicsutil_checkPoint(L, 1);
        v2 = physicsutil_checkPoint(L, 3);
    }
    // The edge is checked before allocation, so a raise leaks no shape.
    if (set)
        checkEdge(L, v1, v2);
    // The engine leaves the vertices unset: without arguments they are the origin.
    auto* edge = new b2EdgeShape;
    edge->SetTwoSided(v1, v2);
    LuaBinder(L).pushInstance("b2EdgeShape", edge);
    return 1;
}

int edgeSet(lua_State* L)
{
    LuaStackGuard guard(L, "b2EdgeShape_set");
    auto* edge = binderutil_check<b2EdgeShape>(L, 1);
    const b2Vec2 v1 = physicsutil_checkPoint(L, 2);
    const b2Vec2 v2 = physicsutil_checkPoint(L, 4);
    checkEdge(L, v1, v2);
    edge->SetTwoSided(v1, v2);
    return 0;
}

// --- ChainShape

int chainCreate(lua_State* L)
{
    LuaStackGuard guard(L, "b2ChainShape_create", 1);
    LuaBinder(L).pushInstance("b2ChainShape", new b2ChainShape);
    return 1;
}

// The engine asserts that consecutive vertices (for a loop also the last
// and the first) are farther apart than its linear slop.
bool tooClose(const std::vector<b2Vec2>& v, bool loop)
{
    const float slop2 = b2_linearSlop * b2_linearSlop;
    const size_t n = v.size();
    for (size_t i = 1; i < n; ++i)
        if (!(b2DistanceSquared(v[i - 1], v[i]) > slop2))
            return true;
    // Only reached after readChain's count check, so a loop has at least three vertices and v[n -
    // 1] exists.
    return loop && !(b2DistanceSquared(v[n - 1], v[0]) > slop2);
}

// Checks run in order: vertex count, then whether the chain already has vertices, then spacing.
// The first failure raises, and the chain is returned only when all of them pass.
b2ChainShape* readChain(lua_State* L, std::vector<b2Vec2>& v, size_t minimum, const char* countMessage, bool loop)
{
    auto* chain = binderutil_check<b2ChainShape>(L, 1);
    readVertices(L, v);
    if (v.size() < minimum)
        binderutil_raiseText(L, countMessage);
    // A non-zero count means createLoop or createChain has already run on this shape; a second
    // call is refused.
    if (chain->m_count != 0)
        binderutil_raiseText(L, "Vertices are set already.");
    if (tooClose(v, loop))
        binderutil_raiseText(L, "Chain vertices are too close together.");
    return chain;
}

int chainCreateLoop(lua_State* L)
{
    LuaStackGuard guard(L, "b2ChainShape_createLoop");
    std::vector<b2Vec2> v;
    b2ChainShape* chain = readChain(L, v, 3, "Number of vertices should be greater than or equal to 3.", true);
    chain->CreateLoop(v.data(), static_cast<int>(v.size()));
    return 0;
}

int chainCreateChain(lua_State* L)
{
    LuaStackGuard guard(L, "b2ChainShape_createChain");
    std::vector<b2Vec2> v;
    b2ChainShape* chain = readChain(L, v, 2, "Number of vertices should be greater than or equal to 2.", false);
    // Open chains go through chainpair_createChain instead of calling the engine directly.
    chainpair_createChain(chain, v.data(), static_cast<int>(v.size()));
    return 0;
}

// A 1-based child index of the shape as the engine's 0-based one.
int checkChild(lua_State* L, const b2Shape* shape, int index)
{
    // binderutil_checkIndex yields the 0-based child, which is then range-checked against the
    // shape's own child count.
    const int child = binderutil_checkIndex(L, index);
    if (child < 0 || child >= shape->GetChildCount())
        luautil_argError(L, index, "child index out of range");
    // A polygon created but never given vertices has a count of 0 and cannot take part in an
    // overlap test.
    if (shape->GetType() == b2Shape::e_polygon && static_cast<const b2PolygonShape*>(shape)->m_count == 0)
        binderutil_raiseText(L, "Shape has no vertices.");
    return child;
}

b2Transform checkTransform(lua_State* L, int index)
{
    const b2Vec2 position = physicsutil_checkPoint(L, index);
    // A transform takes three arguments: the position at index and index + 1, and the angle at
    // index + 2.
    return b2Transform(position, b2Rot(physicsutil_checkFinite(L, index + 2)));
}

} // namespace

int b2shapebinder_testOverlap(lua_State* L)
{
    // Arguments: shape A at 1, its child at 2, shape B at 3, its child at 4, A's transform at 5–7
    // and B's at 8–10.
    LuaStackGuard guard(L, "testOverlap", 1);
    auto* a = binderutil_check<b2Shape>(L, 1);
    const int childA = checkChild(L, a, 2);
    auto* b = binderutil_check<b2Shape>(L, 3);
    const int childB = checkChild(L, b, 4);
    const b2Transform xfA = checkTransform(L, 5);
    const b2Transform xfB = checkTransform(L, 8);
    lua_pushboolean(L, b2TestOverlap(a, childA, b, childB, xfA, xfB));
    return 1;
}

void b2shapebinder_register(lua_State* L)
{
    LuaBinder binder(L);
    static const luaL_Reg none[] = {{nullptr, nullptr}};
    // The base class has no constructor and no methods. It exists to carry the shared finaliser
    // and to let b2Shape checks accept every subclass.
    binder.createClass("b2Shape", nullptr, nullptr, deleteShape, none);

    static const luaL_Reg circle[] = {{"set", circleSet}, {nullptr, nullptr}};
    binder.createClass("b2CircleShape", "b2Shape", circleCreate, deleteShape, circle);

    static const luaL_Reg polygon[] = {
        {"setAsBox", polygonSetAsBox},
        {"set", polygonSet},
        {nullptr, nullptr},
    };
    binder.createClass("b2PolygonShape", "b2Shape", polygonCreate, deleteShape, polygon);

    static const luaL_Reg edge[] = {{"set", edgeSet}, {nullptr, nullptr}};
    binder.createClass("b2EdgeShape", "b2Shape", edgeCreate, deleteShape, edge);

    static const luaL_Reg chain[] = {
        {"createLoop", chainCreateLoop},
        {"createChain", chainCreateChain},
        {nullptr, nullptr},
    };
    binder.createClass("b2ChainShape", "b2Shape", chainCreate, deleteShape, chain);
}
