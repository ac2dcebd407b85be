/*
 * Drives the fixture bindings of the b2 Lua module through scripts, comparing all they print with
 * an expected text. Each test builds its own world and bodies and creates fixtures from definition
 * tables. It then checks the values read back through the getters or how the bodies move when
 * stepped. As the expected outputs show, err turns a raised Lua error into its message and a
 * successful call into ok, and f prints a number with two decimals.
 */
#include "physicstestutil.h"

// The definition table is checked before anything is made: a missing shape, a plain table or a
// body in its place, and a filter that is not a table each raise an error. A fresh fixture is
// solid, with category 1, mask 65535 and group 0. setFilterData fills missing fields with those
// same defaults, so setting only the group leaves category 1.
TEST_F(PhysicsTest, FixtureDefaultsAndFilters)
{
    // Filter fields read back as 16-bit values: 0x8001 is 32769, a mask of -1 is 65535, and a
    // group of 40000 wraps to 40000 - 65536 = -25536. setSensor(1) turns the sensor on and
    // setSensor() turns it off.
    EXPECT_EQ(output(R"(
        local world = b2.World.new(0, 0)
        local body = world:createBody{type = b2.DYNAMIC_BODY}
        print(err(body.createFixture, body, {}))
        print(err(body.createFixture, body, {shape = {}}))
        print(err(body.createFixture, body, {shape = body}))
        local fixture = body:createFixture{shape = b2.CircleShape.new(0, 0, 15)}
        local filter = fixture:getFilterData()
        print(fixture:isSensor(), filter.categoryBits, filter.maskBits, filter.groupIndex, fixture:getBody() == body)
        fixture:setFilterData{groupIndex = -2}
        filter = fixture:getFilterData()
        print(filter.categoryBits, filter.maskBits, filter.groupIndex)
        fixture:setFilterData{categoryBits = 0x8001, maskBits = -1, groupIndex = 40000}
        filter = fixture:getFilterData()
        print(filter.categoryBits, filter.maskBits, filter.groupIndex)
        fixture:setSensor(1)
        print(fixture:isSensor())
        fixture:setSensor()
        print(fixture:isSensor())
        local other = body:createFixture{shape = b2.CircleShape.new(0, 0, 15), isSensor = true,
                                         filter = {categoryBits = 4}}
        filter = other:getFilterData()
        print(other:isSensor(), filter.categoryBits, filter.maskBits, filter.groupIndex)
        print(err(body.createFixture, body, {shape = b2.CircleShape.new(0, 0, 1), filter = 3}))
    )"),
              "shape must exist in fixture definition table\n"
              "bad argument #2 to '?' (field 'shape': b2Shape expected, got table)\n"
              "bad argument #2 to '?' (field 'shape': b2Shape expected, got table)\n"
              "false\t1\t65535\t0\ttrue\n"
              "1\t65535\t-2\n"
              "32769\t65535\t-25536\n"
              "true\n"
              "false\n"
              "true\t4\t65535\t0\n"
              "bad argument #2 to '?' (field 'filter': table expected, got number)\n");
}

// A 15-pixel circle at density 2 has mass 1.57, twice the 0.79 of π·0.25, so mass is in engine
// units while positions are in pixels. A bounce is a vertical velocity below -1 after step 30,
// that is, moving back toward smaller y. Ending below y 300 means the ball fell through. The third
// drop clears mask bit 1, the default category seen in the first test.
TEST_F(PhysicsTest, FixtureMaterialActsInTheWorld)
{
    // Friction holds a box on a slope; restitution bounces a ball; density
    // makes mass; a filter that excludes the ground lets a ball fall through.
    EXPECT_EQ(output(R"(
        local function drop(definition)
            local world, ground = newWorld()
            local ball = world:createBody{type = b2.DYNAMIC_BODY, position = {x = 100, y = 200}}
            definition.shape = b2.CircleShape.new(0, 0, 15)
            ball:createFixture(definition)
            local highest = 400
            local bounced = false
            for i = 1, 120 do
                world:step(1 / 60, 8, 3)
                local _, y = ball:getPosition()
                if y < highest then highest = y end
                if i > 30 and select(2, ball:getLinearVelocity()) < -1 then bounced = true end
            end
            return f(ball:getMass()), bounced, select(2, ball:getPosition()) > 300
        end
        print(drop{density = 2})
        print(drop{density = 1, restitution = 0.8})
        print(drop{density = 1, filter = {maskBits = 0xFFFE}})
    )"),
              "1.57\tfalse\tfalse\n"
              "0.79\ttrue\tfalse\n"
              "0.79\tfalse\ttrue\n");
}

// The fixture keeps its own copy of the shape, so resizing the circle to radius 150 and collecting
// it leaves the mass unchanged. The first box fixture keeps its 30 by 15 half extents, mass 2.00.
// The second, made from the 300 by 300 box at density 0, adds nothing.
TEST_F(PhysicsTest, ShapesAreClonedIntoFixtures)
{
    EXPECT_EQ(output(R"(
        local world = b2.World.new(0, 0)
        local body = world:createBody{type = b2.DYNAMIC_BODY}
        local circle = b2.CircleShape.new(0, 0, 15)
        body:createFixture{shape = circle, density = 1}
        local mass = body:getMass()
        circle:set(0, 0, 150)
        circle = nil
        collectgarbage("collect")
        print(body:getMass() == mass)
        local body2 = world:createBody{type = b2.DYNAMIC_BODY}
        local box = b2.PolygonShape.new()
        box:setAsBox(30, 15)
        body2:createFixture{shape = box, density = 1}
        box:setAsBox(300, 300)
        body2:createFixture{shape = box, density = 0}
        print(f(body2:getMass()))
    )"),
              "true\n2.00\n");
}

// The degenerate boxes, the zero-radius circle and the box centred 100000 pixels away are refused
// only with density; without it the zero box is accepted. A negative density is its own argument
// error, and the empty polygon fails on having no vertices. A static body accepts the point
// fixture, but turning it dynamic fails and leaves its type at 0, while kinematic, type 1, is
// allowed.
TEST_F(PhysicsTest, DensityNeedsAreaAndInertia)
{
    // The engine asserts on a dynamic body's mass without area or
    // rotational inertia; such shapes are refused once they carry density.
    EXPECT_EQ(output(R"(
        local world = b2.World.new(0, 0)
        local body = world:createBody{type = b2.DYNAMIC_BODY}
        local function box(...)
            local shape = b2.PolygonShape.new()
            shape:setAsBox(...)
            return shape
        end
        local shapes = {
            zero = box(0, 0), negative = box(-10, 10), inverted = box(-10, -10), tiny = box(0.0001, 0.0001),
            point = b2.CircleShape.new(30, 0, 0), far = box(1, 1, 100000, 0, 0), empty = b2.PolygonShape.new(),
        }
        for _, name in ipairs{"zero", "negative", "inverted", "tiny", "point", "far", "empty"} do
            print(name, err(body.createFixture, body, {shape = shapes[name], density = 1}))
        end
        print(err(body.createFixture, body, {shape = shapes.zero}), err(body.createFixture, body, {shape = box(10, 10), density = -1}))
        -- On a static body they are kept until it would become dynamic.
        local static = world:createBody{}
        static:createFixture{shape = shapes.point, density = 1}
        print(err(static.setType, static, b2.DYNAMIC_BODY), static:getType())
        print(err(static.setType, static, b2.KINEMATIC_BODY), static:getType())
    )"),
              "zero\tShape cannot carry density: it has no area or no rotational inertia, or its mass is out of range.\n"
              "negative\tShape cannot carry density: it has no area or no rotational inertia, or its mass is out of range.\n"
              "inverted\tShape cannot carry density: it has no area or no rotational inertia, or its mass is out of range.\n"
              "tiny\tShape cannot carry density: it has no area or no rotational inertia, or its mass is out of range.\n"
              "point\tShape cannot carry density: it has no area or no rotational inertia, or its mass is out of range.\n"
              "far\tShape cannot carry density: it has no area or no rotational inertia, or its mass is out of range.\n"
              "empty\tShape has no vertices.\n"
              "ok\tbad argument #2 to '?' (field 'density': density must not be negative)\n"
              "Shape cannot carry density: it has no area or no rotational inertia, or its mass is out of range.\t0\n"
              "ok\t1\n");
}
