/*
 * Runs Lua chunks through the PhysicsTest host and compares what they print with the expected
 * text. The chunks cover a world's gravity, sleeping, stepping and lifetime, the destruction of
 * bodies and fixtures, ownership checks, AABB queries and ray casts. Each script uses the
 * fixture's helpers f, err and newWorld, so error texts appear without their chunk position.
 * Positions and sizes are in pixels, but gravity is not: a body dropped under gravity 10 covers
 * about 150 pixels in one second.
 */
#include "physicstestutil.h"

TEST_F(PhysicsTest, WorldGravityAndSleeping)
{
    // A box resting on the ground falls asleep only where sleeping is allowed.
    EXPECT_EQ(output(R"(
        print(b2.World.new(1.5, -9.8):getGravity())
        local function settle(...)
            local world = b2.World.new(...)
            local ground = world:createBody{}
            ground:createFixture{shape = b2.EdgeShape.new(-300, 0, 300, 0)}
            local box = b2.PolygonShape.new()
            box:setAsBox(15, 15)
            local body = world:createBody{type = b2.DYNAMIC_BODY, position = {x = 0, y = -15}}
            body:createFixture{shape = box, density = 1}
            for i = 1, 240 do world:step(1 / 60, 8, 3) end
            return body:isAwake()
        end
        print(settle(0, 9.8), settle(0, 9.8, true), settle(0, 9.8, nil), settle(0, 9.8, false))
        local world = b2.World.new(0, 0)
        world:setGravity(3, 4)
        print(world:getGravity())
    )"),
              "1.5\t-9.8000001907349\nfalse\tfalse\ttrue\ttrue\n3\t4\n");
}

TEST_F(PhysicsTest, BallRestsOnEdge)
{
    // A ball of radius 15 dropped at y = 0 onto newWorld's edge at y = 300 should rest with its
    // centre at 285. The check allows up to half a pixel of sinking into the edge. Restitution 0
    // keeps the ball from bouncing, so both velocities print as 0.00 after three seconds.
    EXPECT_EQ(output(R"(
        local world = newWorld()
        local ball = world:createBody{type = b2.DYNAMIC_BODY, position = {x = 100, y = 0}}
        ball:createFixture{shape = b2.CircleShape.new(0, 0, 15), density = 1, restitution = 0}
        for i = 1, 180 do world:step(1 / 60, 8, 3) end
        local x, y = ball:getPosition()
        local vx, vy = ball:getLinearVelocity()
        print(f(x), y > 284.5 and y <= 285, f(vx), f(vy))
    )"),
              "100.00\ttrue\t0.00\t0.00\n");
}

TEST_F(PhysicsTest, WorldReachedThroughBodiesStaysAlive)
{
    // The world local is dropped and collected twice, yet the global body still reaches the world
    // through body.__world, so the world must stay alive while a body refers to it. A body with no
    // fixtures reports mass 1 and type 2, the value of b2.DYNAMIC_BODY. Over 60 steps of 1/60 s
    // under gravity 10, the velocity grows by 1/6 per step. y reaches 10/3600 x 1830 ≈ 5.08 units,
    // about 152 pixels at the default scale of 30, which is past 100.
    EXPECT_EQ(output(R"(
        local world = b2.World.new(0, 10)
        body = world:createBody{type = b2.DYNAMIC_BODY}
        world = nil
        collectgarbage("collect")
        collectgarbage("collect")
        local w = body.__world
        for i = 1, 60 do w:step(1 / 60, 8, 3) end
        local x, y = body:getPosition()
        print(y > 100, body:getType(), body:getMass())
    )"),
              "true\t2\t1\n");
    collect();
    // A separate chunk, run after collect(), still steps the world through the global body. One
    // step of a whole second adds far more than the 8 pixels needed to go from about 152 past 160.
    EXPECT_EQ(output("body.__world:step(1, 8, 3) print(select(2, body:getPosition()) > 160)"), "true\n");
}

TEST_F(PhysicsTest, DestroyedObjectsRaiseTheirStatus)
{
    // After a fixture or body is destroyed, every later method call on it raises an error naming
    // what was destroyed, and so does a second destroy. The sibling fixture b keeps working until
    // its body goes. Destroying the body also destroys b and clears the links __world, __body and
    // __fixtures. world.__bodies still holds newWorld's ground, so it is not empty.
    EXPECT_EQ(output(R"(
        local world = newWorld()
        local body = world:createBody{type = b2.DYNAMIC_BODY}
        local a = body:createFixture{shape = b2.CircleShape.new(0, 0, 5)}
        local b = body:createFixture{shape = b2.CircleShape.new(10, 0, 5)}
        body:destroyFixture(a)
        print(err(a.getBody, a), b:getBody() == body)
        print(err(body.destroyFixture, body, a))
        world:destroyBody(body)
        print(err(body.getPosition, body), err(b.getBody, b), err(world.destroyBody, world, body))
        print(body.__world, b.__body, next(body.__fixtures), next(world.__bodies) ~= nil)
    )"),
              "Fixture is already destroyed.\ttrue\n"
              "Fixture is already destroyed.\n"
              "Body is already destroyed.\tFixture is already destroyed.\tBody is already destroyed.\n"
              "nil\tnil\tnil\ttrue\n");
}

TEST_F(PhysicsTest, ObjectsOfAnotherWorldOrBodyAreRefused)
{
    // Both refusals are errors on argument 2. They leave the foreign fixture on its body and that
    // body at the origin.
    EXPECT_EQ(output(R"(
        local w1, w2 = b2.World.new(0, 0), b2.World.new(0, 0)
        local b1, b2body = w1:createBody{}, w2:createBody{}
        print(err(w1.destroyBody, w1, b2body))
        local fixture = b2body:createFixture{shape = b2.CircleShape.new(0, 0, 5)}
        print(err(b1.destroyFixture, b1, fixture))
        print(fixture:getBody() == b2body, b2body:getPosition())
    )"),
              "bad argument #2 to '?' (body belongs to another world)\n"
              "bad argument #2 to '?' (fixture belongs to another body)\n"
              "true\t0\t0\n");
}

// Circles of radius 10 sit at a (0, 0), b (100, 0) and c (0, 100). The box from x 112 to 120
// misses b's circle, which ends at x 110, yet it still finds b through b's fat box. The box from
// 125 to 130 lies past that margin and finds nothing. Corners given with min above max make an
// empty box and an empty result, not an error.
TEST_F(PhysicsTest, QueryAABB)
{
    // Argument order minX, minY, maxX, maxY; the broad phase's fat boxes
    // may bring in fixtures just outside the box.
    EXPECT_EQ(output(R"(
        local world = b2.World.new(0, 0)
        local names = {}
        local function add(name, x, y)
            local body = world:createBody{position = {x = x, y = y}}
            names[body:createFixture{shape = b2.CircleShape.new(0, 0, 10)}] = name
        end
        add("a", 0, 0)
        add("b", 100, 0)
        add("c", 0, 100)
        local function query(...)
            local list = {}
            for i, fixture in ipairs(world:queryAABB(...)) do list[i] = names[fixture] end
            table.sort(list)
            return table.concat(list, ",")
        end
        print(query(-20, -20, 20, 20), query(-20, -20, 120, 20), query(-20, -20, 120, 120), "[" .. query(300, 300, 400, 400) .. "]")
        print(query(112, -5, 120, 5), query(125, -5, 130, 5) == "")
        print(#world:queryAABB(20, 20, -20, -20))
    )"),
              "a\ta,b\ta,b,c\t[]\nb\ttrue\n0\n");
}

TEST_F(PhysicsTest, RayCastListenerRules)
{
    // Three boxes of half-size 10 lie at x 100, 200 and 300 on a ray from 0 to 400. Their near
    // faces are hit at x 90, 190 and 290 with normal (-1, 0), at fractions of 90/400, 190/400 and
    // 290/400, which print as 0.23, 0.47 and 0.73. Returning nil or -1 reports all three boxes.
    // Returning 0 stops after the first report, in whatever order the tree visits them. The
    // listener gets six arguments unless a data argument follows it; even an explicit nil is
    // passed as the first of seven.
    EXPECT_EQ(output(R"(
        local world = b2.World.new(0, 0)
        local names = {}
        for i, x in ipairs{100, 200, 300} do
            local body = world:createBody{position = {x = x, y = 0}}
            local box = b2.PolygonShape.new()
            box:setAsBox(10, 10)
            names[body:createFixture{shape = box}] = "box" .. i
        end
        local function cast(result, ...)
            local hits = {}
            world:rayCast(0, 0, 400, 0, function(fixture, x, y, nx, ny, fraction)
                hits[#hits + 1] = names[fixture] .. "@" .. f(x) .. "," .. f(y) .. " n" .. f(nx) .. "," .. f(ny) .. " " .. f(fraction)
                if result == "fraction" then return fraction end
                return result
            end, ...)
            table.sort(hits)
            return table.concat(hits, " ")
        end
        print(cast(nil))
        print(cast(-1))
        local stopped = cast(0)
        print(select(2, stopped:gsub("box", "")))
        -- Clipping to each hit's fraction: the last report is the closest hit.
        local last
        world:rayCast(0, 0, 400, 0, function(fixture, x, y, nx, ny, fraction) last = names[fixture]; return fraction end)
        print(last)
        world:rayCast(0, 0, 400, 0, function(...) print(select("#", ...), (...)) return 0 end, nil)
        world:rayCast(0, 0, 400, 0, function(data, fixture) print(data, names[fixture] ~= nil) return 0 end, "data")
    )"),
              "box1@90.00,0.00 n-1.00,0.00 0.23 box2@190.00,0.00 n-1.00,0.00 0.47 box3@290.00,0.00 n-1.00,0.00 0.73\n"
              "box1@90.00,0.00 n-1.00,0.00 0.23 box2@190.00,0.00 n-1.00,0.00 0.47 box3@290.00,0.00 n-1.00,0.00 0.73\n"
              "1\n"
              "box1\n"
              "7\tnil\n"
              "data\ttrue\n");
}

// Every change listed here, when made from inside the listener, is refused with "World is
// locked.". An error whose value is a table rather than a string still ends the cast with an
// error. error("boom", 0) shows the listener's message passes through unchanged. The step and
// destroyBody afterwards show the lock did not outlive the failed casts.
TEST_F(PhysicsTest, RayCastBusyGuard)
{
    // Changing the world from a ray-cast listener would free the tree the
    // cast walks; the listener's error ends the cast and the guard is
    // released, so the world works on.
    EXPECT_EQ(output(R"(
        local world = b2.World.new(0, 0)
        local body = world:createBody{position = {x = 100, y = 0}}
        body:createFixture{shape = b2.CircleShape.new(0, 0, 10)}
        local attempts = {
            function() world:step(1 / 60, 8, 3) end,
            function() world:destroyBody(body) end,
            function() world:createBody{} end,
            function() body:createFixture{shape = b2.CircleShape.new(0, 0, 1)} end,
            function() body:setTransform(0, 0, 0) end,
            function() body:setType(b2.DYNAMIC_BODY) end,
        }
        for _, attempt in ipairs(attempts) do
            print(err(world.rayCast, world, 0, 0, 200, 0, function() attempt() end))
        end
        print(err(world.rayCast, world, 0, 0, 200, 0, function() error({}) end) ~= "ok")
        print(err(world.rayCast, world, 0, 0, 200, 0, function() error("boom", 0) end))
        world:step(1 / 60, 8, 3)
        world:destroyBody(body)
        print("released", err(body.getPosition, body))
    )"),
              "World is locked.\nWorld is locked.\nWorld is locked.\nWorld is locked.\nWorld is locked.\nWorld is locked.\n"
              "true\nboom\nreleased\tBody is already destroyed.\n");
}

TEST_F(PhysicsTest, StepArguments)
{
    // step takes the time step and two iteration counts, and all three are required. A NaN time
    // step is refused as not finite. Calling a method with a plain table as self names the
    // expected b2World type in the error.
    EXPECT_EQ(output(R"(
        local world = b2.World.new(0, 10)
        print(err(world.step, world, 1 / 60, 8))
        print(err(world.step, world, 0 / 0, 8, 3))
        print(err(world.step, world, 1 / 60, 8, 3))
        print(err(world.clearForces, world), err(world.step, {}, 1, 1, 1))
    )"),
              "bad argument #4 to '?' (number expected, got no value)\n"
              "bad argument #2 to '?' (finite number expected)\n"
              "ok\n"
              "ok\tbad argument #1 to '?' (b2World expected, got table)\n");
}
