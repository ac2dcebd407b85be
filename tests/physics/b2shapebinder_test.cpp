/*
 * Exercises the shape bindings: polygon validation, the circle, box and edge setters, cross-type
 * calls, and b2.testOverlap with its child indices and transforms. Most tests run scripts whose
 * printed output is compared with an expected text. The last test calls the EdgeShape constructor
 * through the Lua C API. It then reads the engine edge behind the result with binder_getInstance,
 * so it can check fields that no script getter shows.
 */
#include "physicstestutil.h"

#include <cstring>

#include <box2d/b2_edge_shape.h>

#include "luabinder.h"

// Vertices come as x, y pairs after the shape, so a trailing odd value is ignored and a string in
// the sixth value is argument 7. Clockwise order and collinear points both fail the convexity
// check, and a repeated point fails on edge length. Two or nine vertices fail the count, and a
// point 0.05 pixels off a corner is too close. The 30-pixel square at density 1 has mass 1.00 and
// its centre at (15, 15) pixels.
TEST_F(PhysicsTest, PolygonValidation)
{
    EXPECT_EQ(output(R"(
        local polygon = b2.PolygonShape.new()
        local cases = {
            {0, 0, 100, 0, 100, 100},
            {0, 0, 100, 0, 100, 100, 5},
            {0, 0, 100, 100, 100, 0},
            {0, 0, 50, 0, 100, 0, 100, 100},
            {0, 0, 0, 0, 100, 100},
            {0, 0, 100, 0},
            {0, 0, 10, -5, 20, -7, 30, -8, 40, -7, 50, -5, 60, 0, 30, 30},
            {0, 0, 10, -5, 20, -7, 30, -8, 40, -7, 50, -5, 60, 0, 45, 20, 30, 30},
            {0, 0, 100, 0, 100, 100, 99.99, 100.05},
            {0, 0, 100, 0, 50, 0.000001},
            {0, 0, 100, 0, 100, "x"},
        }
        for _, vertices in ipairs(cases) do
            print(err(polygon.set, polygon, unpack(vertices)))
        end
        polygon:set(0, 0, 30, 0, 30, 30, 0, 30)
        local body = b2.World.new(0, 0):createBody{type = b2.DYNAMIC_BODY}
        body:createFixture{shape = polygon, density = 1}
        print(f(body:getMass()), body:getLocalCenter())
    )"),
              "ok\n"
              "ok\n"
              "Polygon should be convex and should have a CCW winding order.\n"
              "Polygon should be convex and should have a CCW winding order.\n"
              "Polygon edges should have non-zero length.\n"
              "Number of polygon vertices should be between 3 and 8.\n"
              "ok\n"
              "Number of polygon vertices should be between 3 and 8.\n"
              "Polygon vertices are too close together.\n"
              "Polygon has no area.\n"
              "bad argument #7 to '?' (number expected, got string)\n"
              "1.00\t15\t15\n");
}

// A circle made without a radius cannot carry density. setAsBox takes either no centre or a full
// centre with angle: four numbers are an error at argument 6, while a centre x alone is dropped.
// Moving the circle or box to x 30 moves the local centre to (30, 0). Setting the edge to end at
// 60 makes it reach the circle of radius 5 at 50, and each class's set refuses the other class's
// instance.
TEST_F(PhysicsTest, ShapeConstructorsAndSetters)
{
    EXPECT_EQ(output(R"(
        local world = b2.World.new(0, 0)
        local body = world:createBody{type = b2.DYNAMIC_BODY}
        local function mass(shape) return f(world:createBody{type = b2.DYNAMIC_BODY}:createFixture{shape = shape, density = 1}:getBody():getMass()) end
        print(mass(b2.CircleShape.new(0, 0, 15)), f(math.pi * 0.25))
        print(err(body.createFixture, body, {shape = b2.CircleShape.new(1, 2), density = 1}))
        local circle = b2.CircleShape.new()
        circle:set(30, 0, 30)
        local b = world:createBody{type = b2.DYNAMIC_BODY}
        b:createFixture{shape = circle, density = 1}
        print(b:getLocalCenter())
        local box = b2.PolygonShape.new()
        box:setAsBox(30, 15)
        print(mass(box))
        print(err(box.setAsBox, box, 30, 15, 0, 0))
        box:setAsBox(30, 15, 30, 0, math.pi / 2)
        local c = world:createBody{type = b2.DYNAMIC_BODY}
        c:createFixture{shape = box, density = 1}
        print(c:getLocalCenter())
        -- A centre x without its y is not a centre: the box stays on the body.
        box:setAsBox(30, 15, 30)
        local d = world:createBody{type = b2.DYNAMIC_BODY}
        d:createFixture{shape = box, density = 1}
        print(d:getLocalCenter())
        local edge = b2.EdgeShape.new(0, 0, 30, 0)
        edge:set(0, 0, 60, 0)
        print(b2.testOverlap(edge, 1, b2.CircleShape.new(50, 0, 5), 1, 0, 0, 0, 0, 0, 0))
        print(err(b2.CircleShape.set, box, 0, 0, 1), err(b2.PolygonShape.set, circle, 0, 0, 1, 0, 1, 1))
    )"),
              "0.79\t0.79\n"
              "Shape cannot carry density: it has no area or no rotational inertia, or its mass is out of range.\n"
              "30\t0\n"
              "2.00\n"
              "bad argument #6 to '?' (number expected, got no value)\n"
              "30\t0\n"
              "0\t0\n"
              "true\n"
              "bad argument #1 to '?' (b2CircleShape expected, got table)\t"
              "bad argument #1 to '?' (b2PolygonShape expected, got table)\n");
}

// Arguments are each shape with its child index, then x, y and angle for each transform. Child
// indices count from 1: the three-vertex chain has two edges, so 0 and 3 are out of range, as is 2
// for a circle and any index for an empty chain. Circles of radius 10 overlap at 15 apart but not
// at 25. The 50 by 5 half-extent box reaches the circle 30 away only when turned by π/2.
TEST_F(PhysicsTest, TestOverlap)
{
    EXPECT_EQ(output(R"(
        local a, b = b2.CircleShape.new(0, 0, 10), b2.CircleShape.new(0, 0, 10)
        print(b2.testOverlap(a, 1, b, 1, 0, 0, 0, 15, 0, 0), b2.testOverlap(a, 1, b, 1, 0, 0, 0, 25, 0, 0))
        local box = b2.PolygonShape.new()
        box:setAsBox(50, 5)
        print(b2.testOverlap(box, 1, b, 1, 0, 0, 0, 0, 30, 0), b2.testOverlap(box, 1, b, 1, 0, 0, math.pi / 2, 0, 30, 0))
        local chain = b2.ChainShape.new()
        chain:createChain(0, 0, 100, 0, 100, 100)
        print(b2.testOverlap(chain, 1, b, 1, 0, 0, 0, 50, 5, 0), b2.testOverlap(chain, 2, b, 1, 0, 0, 0, 50, 5, 0),
              b2.testOverlap(chain, 2, b, 1, 0, 0, 0, 95, 50, 0))
        print(err(b2.testOverlap, chain, 3, b, 1, 0, 0, 0, 0, 0, 0))
        print(err(b2.testOverlap, chain, 0, b, 1, 0, 0, 0, 0, 0, 0))
        print(err(b2.testOverlap, a, 2, b, 1, 0, 0, 0, 0, 0, 0))
        print(err(b2.testOverlap, b2.ChainShape.new(), 1, b, 1, 0, 0, 0, 0, 0, 0))
        print(err(b2.testOverlap, a, 1, b2.PolygonShape.new(), 1, 0, 0, 0, 0, 0, 0))
        print(err(b2.testOverlap, a, 1, b, 1, 0, 0, 0, 0, 0))
        print(err(b2.testOverlap, a, 1, b, 1, 0, 0, 0, 0, 0, 1/0))
    )"),
              "true\tfalse\n"
              "false\ttrue\n"
              "true\tfalse\ttrue\n"
              "bad argument #2 to '?' (child index out of range)\n"
              "bad argument #2 to '?' (child index out of range)\n"
              "bad argument #2 to '?' (child index out of range)\n"
              "bad argument #2 to '?' (child index out of range)\n"
              "Shape has no vertices.\n"
              "bad argument #10 to '?' (number expected, got no value)\n"
              "bad argument #10 to '?' (finite number expected)\n");
}

// The engine leaves a new edge's vertices unset: an edge made without them
// must not carry whatever the memory held (it once met a circle in the
// engine's middle case and ended the process on an assertion).
TEST_F(PhysicsTest, EdgeMadeWithoutVerticesLiesAtTheOrigin)
{
    lua_getglobal(L, "b2");
    lua_getfield(L, -1, "EdgeShape");
    lua_getfield(L, -1, "new");
    {
        // Freed just before, so the allocator hands this block out next.
        void* block = ::operator new(sizeof(b2EdgeShape));
        // A nonzero byte pattern fills the block, so vertices the constructor left unwritten would
        // not read as zero.
        std::memset(block, 0x7f, sizeof(b2EdgeShape));
        ::operator delete(block);
    }
    lua_call(L, 0, 1);
    const auto* edge = static_cast<b2EdgeShape*>(binder_getInstance(L, "b2EdgeShape", -1));
    ASSERT_NE(edge, nullptr);
    EXPECT_EQ(edge->m_vertex1, b2Vec2(0, 0));
    EXPECT_EQ(edge->m_vertex2, b2Vec2(0, 0));
    // The call replaced the function with the new edge, leaving b2, EdgeShape and the edge as the
    // three values to pop.
    lua_pop(L, 3);
}
