/*
 * Drives the Lua Box2D body binding: body definition tables, transforms, velocities, forces,
 * impulses, damping, body types and flags. It also covers sleep and wake behaviour, including
 * static bodies and islands. Each test runs one script through output and compares everything it
 * prints with an exact expected text. Scripts use helpers from the shared test utilities. The
 * expected output shows that f prints numbers with two decimals and that err returns an error
 * message. Positions are given in pixels, and the script's own comment equates a 15 by 30
 * half-size box with a 1 by 2 metre box.
 */
#include "physicstestutil.h"

TEST_F(PhysicsTest, BodyDefinitionDefaultsAndKeys)
{
    // An empty definition gives a static body (type 0) at the origin. A missing position.y is
    // reported under its dotted field name, and a missing table as argument #2.
    EXPECT_EQ(output(R"(
        local world = b2.World.new(0, 0)
        local body = world:createBody{}
        print(body:getType(), body:getPosition())
        print(body:getAngle(), body:isAwake(), body:isActive(), body:isSleepingAllowed(), body:getGravityScale())
        print(body:isFixedRotation(), body:isBullet(), body:getLinearDamping(), body:getAngularDamping())
        body = world:createBody{type = b2.DYNAMIC_BODY, position = {x = 60, y = 90}, angle = 0.5,
                                linearVelocity = {x = 3, y = 0}, angularVelocity = 2, linearDamping = 0.25,
                                angularDamping = 0.5, allowSleep = false, awake = false, fixedRotation = true,
                                bullet = true, active = false, gravityScale = -1}
        print(body:getType(), body:getPosition())
        print(body:getWorldCenter())
        print(body:getAngle(), body:getLinearVelocity())
        print(body:getAngularVelocity(), body:getLinearDamping(), body:getAngularDamping())
        print(body:isSleepingAllowed(), body:isAwake(), body:isFixedRotation(), body:isBullet(), body:isActive(), body:getGravityScale())
        print(err(world.createBody, world, {position = {x = 1}}))
        print(err(world.createBody, world, {angle = "a"}))
        print(err(world.createBody, world))
    )"),
              "0\t0\t0\n"
              "0\ttrue\ttrue\ttrue\t1\n"
              "false\tfalse\t0\t0\n"
              "2\t60\t90\n"
              "60\t90\n"
              "0.5\t3\t0\n"
              "2\t0.25\t0.5\n"
              "false\tfalse\ttrue\ttrue\tfalse\t-1\n"
              "bad argument #2 to '?' (field 'position.y': number expected, got nil)\n"
              "bad argument #2 to '?' (field 'angle': number expected, got string)\n"
              "bad argument #2 to '?' (table expected, got no value)\n");
}

TEST_F(PhysicsTest, BodyTransforms)
{
    // Angles passed to setAngle are read back unchanged by getAngle, but getTransform's angle
    // shows 7 reduced by 2π, about 0.72.
    EXPECT_EQ(output(R"(
        local world = b2.World.new(0, 0)
        local body = world:createBody{type = b2.DYNAMIC_BODY}
        body:setTransform(30, 60, math.pi / 2)
        local x, y, a = body:getTransform()
        print(f(x), f(y), f(a), f(body:getAngle()))
        body:setAngle(7)
        print(f(body:getAngle()), f(select(3, body:getTransform())), f(7 - 2 * math.pi))
        body:setPosition(90, 30)
        print(body:getPosition())
        body:setAngle(math.pi / 2)
        local wx, wy = body:getWorldPoint(0, 0)
        print(f(wx), f(wy))
        wx, wy = body:getWorldPoint(30, 0)
        print(f(wx), f(wy))
        local lx, ly = body:getLocalPoint(body:getWorldPoint(12, -7))
        print(f(lx), f(ly))
        print(f(select(1, body:getWorldVector(1, 0))), f(select(2, body:getWorldVector(1, 0))))
        print(f(select(1, body:getLocalVector(0, 1))), f(select(2, body:getLocalVector(0, 1))))
    )"),
              "30.00\t60.00\t1.57\t1.57\n"
              "7.00\t0.72\t0.72\n"
              "90\t30\n"
              "90.00\t30.00\n"
              "90.00\t60.00\n"
              "12.00\t-7.00\n"
              "0.00\t1.00\n"
              "1.00\t0.00\n");
}

TEST_F(PhysicsTest, BodyVelocitiesForcesAndImpulses)
{
    // Velocities, forces and impulses on a static body change nothing: after a one-second step it
    // is still at rest at the origin.
    EXPECT_EQ(output(R"(
        local world = b2.World.new(0, 0)
        local static = world:createBody{}
        static:setLinearVelocity(5, 0)
        static:setAngularVelocity(1)
        static:applyForce(100, 0, 0, 0)
        static:applyLinearImpulse(100, 0, 0, 0)
        world:step(1, 8, 3)
        print(static:getPosition())
        print(static:getLinearVelocity())

        -- A 1 x 2 metre box of density 1: mass 2, centre at the origin.
        local body = world:createBody{type = b2.DYNAMIC_BODY}
        local box = b2.PolygonShape.new()
        box:setAsBox(15, 30)
        body:createFixture{shape = box, density = 1}
        print(f(body:getMass()), f(body:getInertia()), body:getLocalCenter())
        body:applyLinearImpulse(4, 2, 0, 0)
        print(f(select(1, body:getLinearVelocity())), f(select(2, body:getLinearVelocity())), f(body:getAngularVelocity()))
        body:applyAngularImpulse(1)
        print(f(body:getAngularVelocity()))

        -- Forces accumulate until the step uses them.
        local other = world:createBody{type = b2.DYNAMIC_BODY, position = {x = 300, y = 0}}
        other:createFixture{shape = box, density = 1}
        other:setAwake(false)
        other:applyForce(2, 0, 0, 0)
        print(other:isAwake())
        other:applyForce(2, 0, 0, 0)
        world:step(0.5, 8, 3)
        print(f(select(1, other:getLinearVelocity())))
        other:applyTorque(1)
        world:clearForces()
        world:step(0.5, 8, 3)
        print(f(other:getAngularVelocity()))

        -- An impulse off the centre also turns the body.
        local spun = world:createBody{type = b2.DYNAMIC_BODY, position = {x = 600, y = 0}}
        spun:createFixture{shape = box, density = 1}
        spun:applyLinearImpulse(0, 1, 615, 0)
        print(spun:getAngularVelocity() > 0)

        -- Waking: a velocity wakes a sleeping dynamic body.
        spun:setAwake(false)
        print(spun:isAwake(), f(spun:getAngularVelocity()))
        spun:setLinearVelocity(5, 0)
        print(spun:isAwake(), spun:getLinearVelocity())
    )"),
              "0\t0\n"
              "0\t0\n"
              "2.00\t0.83\t0\t0\n"
              "2.00\t1.00\t0.00\n"
              "1.20\n"
              "true\n"
              "1.00\n"
              "0.00\n"
              "true\n"
              "false\t0.00\n"
              "true\t5\t0\n");
}

TEST_F(PhysicsTest, BodyDampingTypesAndFlags)
{
    // Gravity scale 0 cancels the world's gravity of 10, so vy stays 0. A damping of 1 over 1/60 s
    // gives 10 / (1 + 1/60) ≈ 9.84.
    EXPECT_EQ(output(R"(
        local world = b2.World.new(0, 10)
        local body = world:createBody{type = b2.DYNAMIC_BODY, linearVelocity = {x = 10, y = 0}}
        body:setLinearDamping(1)
        body:setAngularDamping(2)
        body:setGravityScale(0)
        print(body:getLinearDamping(), body:getAngularDamping(), body:getGravityScale())
        world:step(1 / 60, 8, 3)
        local vx, vy = body:getLinearVelocity()
        print(vx < 10 and vx > 9.8, vy)

        body:setType(b2.KINEMATIC_BODY)
        print(body:getType(), f(body:getMass()))
        body:setType(b2.STATIC_BODY)
        print(body:getType(), body:getLinearVelocity())
        body:setType(b2.DYNAMIC_BODY)
        print(body:getType(), body:getMass())

        -- Fixed rotation: no turning from an off-centre impulse.
        local box = b2.PolygonShape.new()
        box:setAsBox(15, 15)
        body:createFixture{shape = box, density = 1}
        body:setFixedRotation(true)
        body:applyLinearImpulse(0, 1, 15, 0)
        print(body:isFixedRotation(), body:getAngularVelocity())
        body:setFixedRotation(nil)
        print(body:isFixedRotation(), err(body.setFixedRotation, body))
        body:setBullet(true)
        print(body:isBullet(), err(body.setBullet, body))
        body:setBullet(false)
        print(body:isBullet())

        -- Truth arguments: a missing one is false.
        body:setActive(false)
        print(body:isActive())
        body:setActive(1)
        print(body:isActive())
        body:setAwake()
        print(body:isAwake())
        body:setAwake(0)
        print(body:isAwake())

        -- Sleeping: forbidding it wakes the body; allowing it back lets it sleep.
        body:setAwake(false)
        body:setSleepingAllowed(false)
        print(body:isSleepingAllowed(), body:isAwake(), err(body.setSleepingAllowed, body))
        body:setSleepingAllowed(true)
        print(body:isSleepingAllowed())
    )"),
              "1\t2\t0\n"
              "true\t0\n"
              "1\t0.00\n"
              "0\t0\t0\n"
              "2\t1\n"
              "true\t0\n"
              "false\tbad argument #2 to '?' (boolean expected, got no value)\n"
              "true\tbad argument #2 to '?' (boolean expected, got no value)\n"
              "false\n"
              "false\n"
              "true\n"
              "false\n"
              "true\n"
              "false\ttrue\tbad argument #2 to '?' (boolean expected, got no value)\n"
              "true\n");
}

TEST_F(PhysicsTest, StaticBodiesKeepTheirAwakeFlag)
{
    // A static body starts awake unless awake = false is given, and setAwake sets its flag either
    // way. Forbidding sleep wakes it. A sleeping dynamic body made static comes out awake.
    EXPECT_EQ(output(R"(
        local world = b2.World.new(0, 10)
        local static = world:createBody{}
        print(static:isAwake(), world:createBody{awake = false}:isAwake())
        static:setAwake(false)
        print(static:isAwake())
        static:setAwake(true)
        print(static:isAwake())
        static:setAwake(false)
        static:setSleepingAllowed(false)
        print(static:isAwake())
        local body = world:createBody{type = b2.DYNAMIC_BODY, awake = false}
        body:setType(b2.STATIC_BODY)
        print(body:isAwake(), body:getType())
    )"),
              "true\tfalse\nfalse\ntrue\ntrue\ntrue\t0\n");
}

TEST_F(PhysicsTest, BulletStopsAtThinWall)
{
    // A fast small body meets a thin dynamic wall only with continuous
    // collision against dynamic bodies, which the bullet flag turns on.
    EXPECT_EQ(output(R"(
        local function fire(bullet)
            local world = b2.World.new(0, 0)
            local wall = world:createBody{type = b2.DYNAMIC_BODY, position = {x = 300, y = 0}}
            local plank = b2.PolygonShape.new()
            plank:setAsBox(1, 100)
            wall:createFixture{shape = plank, density = 1000}
            local shot = world:createBody{type = b2.DYNAMIC_BODY, position = {x = 0, y = 0}, bullet = bullet,
                                          linearVelocity = {x = 59, y = 0}}
            shot:createFixture{shape = b2.CircleShape.new(0, 0, 2), density = 1}
            for i = 1, 30 do world:step(1 / 60, 8, 3) end
            return (shot:getPosition()) < 300
        end
        print(fire(false), fire(true))
    )"),
              "false\ttrue\n");
}

// A static body sleeps with the island resting on it and wakes with it; one
// that no awake body touches keeps its flag.
TEST_F(PhysicsTest, StaticBodyAwakeFollowsItsIsland)
{
    // The ball drops until it sleeps, with the loop capped at 600 steps. The ground then sleeps
    // with it, while the separate edge body keeps its awake flag.
    EXPECT_EQ(output(R"(
        local world, ground = newWorld()
        local apart = world:createBody{position = {x = 900, y = 0}}
        apart:createFixture{shape = b2.EdgeShape.new(0, 0, 100, 0)}
        local ball = world:createBody{type = b2.DYNAMIC_BODY, position = {x = 300, y = 270}}
        local circle = b2.CircleShape.new(0, 0, 15)
        ball:createFixture{shape = circle, density = 1}
        local steps = 0
        while ball:isAwake() and steps < 600 do
            world:step(1 / 60, 8, 3)
            steps = steps + 1
        end
        print(ball:isAwake(), ground:isAwake(), apart:isAwake())
        ball:setAwake(true)
        world:step(1 / 60, 8, 3)
        print(ball:isAwake(), ground:isAwake())
        -- A sensor resting on the ground holds no island with it.
        while ball:isAwake() do world:step(1 / 60, 8, 3) end
        local sensor = world:createBody{type = b2.DYNAMIC_BODY, position = {x = 100, y = 300}, gravityScale = 0}
        sensor:createFixture{shape = circle, density = 1, isSensor = true}
        world:step(1 / 60, 8, 3)
        print(sensor:isAwake(), ground:isAwake())
    )"),
              "false\tfalse\ttrue\n"
              "true\ttrue\n"
              "true\tfalse\n");
}
