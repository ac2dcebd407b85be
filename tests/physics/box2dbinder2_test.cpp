/*
 * Checks the box2d module as a script sees it: what require returns and caches, and which class
 * names stay out of the globals. It also checks the body type, joint type and contact event
 * constants, and how the pixel scale converts positions and rejects bad values.
 */
#include "physicstestutil.h"

TEST_F(PhysicsTest, ModuleTableAndConstants)
{
    // Requiring box2d yields the same table the fixture stored in b2, and none of the b2-prefixed
    // class names is left as a global. Body types are numbered 0 to 2 and joint types 1 to 10.
    // Shape classes inherit from b2.Shape, and the world inherits from EventDispatcher.
    EXPECT_EQ(output(R"(
        print(require "box2d" == b2, package.loaded.box2d == b2)
        local globals = {}
        for _, name in ipairs{"b2World", "b2Body", "b2Fixture", "b2Shape", "b2CircleShape",
                              "b2PolygonShape", "b2EdgeShape", "b2ChainShape"} do
            globals[#globals + 1] = tostring(_G[name])
        end
        print(table.concat(globals, " "))
        print(type(b2.World.new), type(b2.Body), type(b2.Fixture), type(b2.Shape), type(b2.CircleShape.new),
              type(b2.PolygonShape.new), type(b2.EdgeShape.new), type(b2.ChainShape.new))
        print(b2.STATIC_BODY, b2.KINEMATIC_BODY, b2.DYNAMIC_BODY)
        print(b2.REVOLUTE_JOINT, b2.PRISMATIC_JOINT, b2.DISTANCE_JOINT, b2.PULLEY_JOINT, b2.MOUSE_JOINT,
              b2.GEAR_JOINT, b2.WHEEL_JOINT, b2.WELD_JOINT, b2.FRICTION_JOINT, b2.ROPE_JOINT)
        print(Event.BEGIN_CONTACT, Event.END_CONTACT, Event.PRE_SOLVE, Event.POST_SOLVE)
        print(getmetatable(b2.CircleShape) == b2.Shape, getmetatable(b2.World) == EventDispatcher)
    )"),
              "true\ttrue\n"
              "nil nil nil nil nil nil nil nil\n"
              "function\ttable\ttable\ttable\tfunction\tfunction\tfunction\tfunction\n"
              "0\t1\t2\n"
              "1\t2\t3\t4\t5\t6\t7\t8\t9\t10\n"
              "beginContact\tendContact\tpreSolve\tpostSolve\n"
              "true\ttrue\n");
}

TEST_F(PhysicsTest, LoadedOnce)
{
    // A second require returns the cached table without putting it back into the cleared global
    // b2.
    EXPECT_EQ(output(R"(
        local first = b2
        b2 = nil
        print(require "box2d" == first, b2 == nil)
    )"),
              "true\ttrue\n");
}

TEST_F(PhysicsTest, ScaleConvertsPixels)
{
    // Bodies keep their positions in world units, and the scale converts only at the boundary.
    // (60, 90) placed at scale 30 is stored as (2, 3) units and reads back at scale 60 as (120,
    // 180). The other body, placed at x 120 under scale 60, is 2 units, so under scale 30 it reads
    // 60.
    EXPECT_EQ(output(R"(
        print(b2.getScale())
        local world = b2.World.new(0, 0)
        local body = world:createBody{type = b2.DYNAMIC_BODY, position = {x = 60, y = 90}}
        print(body:getPosition())
        b2.setScale(60)
        print(b2.getScale(), body:getPosition())
        local other = world:createBody{position = {x = 120, y = 0}}
        print(other:getPosition())
        b2.setScale(30)
        print(other:getPosition())
    )"),
              "30\n60\t90\n60\t120\t180\n120\t0\n60\t0\n");
}

TEST_F(PhysicsTest, ScaleMustBePositiveAndFinite)
{
    // Zero, negative, infinite and NaN scales are all refused, and so is a missing one. None of
    // the failed calls changes the scale from 30.
    EXPECT_EQ(output(R"(
        for _, scale in ipairs{0, -1, 1/0, 0/0} do print(err(b2.setScale, scale)) end
        print(err(b2.setScale), b2.getScale())
    )"),
              "bad argument #1 to '?' (scale must be a positive finite number)\n"
              "bad argument #1 to '?' (scale must be a positive finite number)\n"
              "bad argument #1 to '?' (scale must be a positive finite number)\n"
              "bad argument #1 to '?' (scale must be a positive finite number)\n"
              "bad argument #1 to '?' (number expected, got no value)\t30\n");
}
