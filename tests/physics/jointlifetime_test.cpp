/*
 * Checks joints over their whole life. It covers what a destroyed joint does and how destroying a
 * body or another joint takes dependent joints with it. It also covers which pairs of bodies a
 * joint lets collide, and how joint definitions and setters turn values the engine would abort on
 * into Lua errors. Each test builds its worlds in Lua and compares printed results, reading
 * world.__joints to count the joints still alive.
 */
#include "physicstestutil.h"

// Destroying joint ab makes all its methods raise "Joint is already destroyed.", and a second
// destroyJoint raises it too. It also clears ab's __world, __bodyA and __bodyB links and removes
// ab from world.__joints. Destroying body c takes the distance joint bc with it. Afterwards
// next(world.__joints) is nil, because ab and bc were the only joints.
TEST_F(PhysicsTest, DestroyedJointsAndTheirTables)
{
    // A pulley definition leaves collideConnected as nil rather than false, and a weld starts with
    // frequency and damping ratio 0. The three refusals are all on argument 2 of createJoint or
    // destroyJoint: a body from another world, a joint from another world, and a joint from a body
    // to itself.
    EXPECT_EQ(output(R"(
        local world = b2.World.new(0, 10)
        local a = world:createBody{type = b2.DYNAMIC_BODY, position = {x = 0, y = 0}}
        local b = world:createBody{type = b2.DYNAMIC_BODY, position = {x = 30, y = 0}}
        local c = world:createBody{type = b2.DYNAMIC_BODY, position = {x = 60, y = 0}}
        local ab = world:createJoint(b2.createRevoluteJointDef(a, b, 15, 0))
        local bc = world:createJoint(b2.createDistanceJointDef(b, c, 30, 0, 60, 0))
        world:destroyJoint(ab)
        print(err(ab.getType, ab), err(ab.getAnchorA, ab), err(ab.getJointAngle, ab), err(world.destroyJoint, world, ab))
        print(ab.__world, ab.__bodyA, ab.__bodyB, world.__joints[ab])
        world:destroyBody(c)
        print(err(bc.getLength, bc), err(bc.getBodyA, bc), bc.__world, bc.__bodyA, bc.__bodyB, next(world.__joints))
        -- Pulleys collide their bodies unless told otherwise; others do not.
        local d = b2.createPulleyJointDef(a, b, 0, -50, 30, -50, 0, 0, 30, 0, 1)
        local pulley = world:createJoint(d)
        local weld = world:createJoint(b2.createWeldJointDef(a, b, 15, 0))
        print(d.collideConnected, weld:getFrequency(), weld:getDampingRatio())
        -- Objects of another world.
        local other = b2.World.new(0, 0)
        local o = other:createBody{}
        print(err(world.createJoint, world, b2.createWeldJointDef(a, o, 0, 0)))
        print(err(other.destroyJoint, other, weld))
        print(err(world.createJoint, world, b2.createWeldJointDef(a, a, 0, 0)))
    )"),
              "Joint is already destroyed.\tJoint is already destroyed.\tJoint is already destroyed.\tJoint is already destroyed.\n"
              "nil\tnil\tnil\tnil\n"
              "Joint is already destroyed.\tJoint is already destroyed.\tnil\tnil\tnil\tnil\n"
              "nil\t0\t0\n"
              "bad argument #2 to '?' (body belongs to another world)\n"
              "bad argument #2 to '?' (joint belongs to another world)\n"
              "bad argument #2 to '?' (a joint needs two different bodies)\n");
}

// The boxes have half-size 10 and centres 15 apart, so they overlap by 5 pixels. y1 - y2 > 19
// holds only if contact pushes them to about their full 20-pixel separation within one second of
// zero-gravity steps. The pulley with collideConnected left unset separates them. The same pulley
// with it set to false does not, and neither does the rope.
TEST_F(PhysicsTest, PulleyBodiesCollideByDefault)
{
    // Two overlapping boxes: only where their joint lets them collide are
    // they pushed apart.
    EXPECT_EQ(output(R"(
        local function stacked(makeDef)
            local world = b2.World.new(0, 0)
            local box = b2.PolygonShape.new()
            box:setAsBox(10, 10)
            local lower = world:createBody{type = b2.DYNAMIC_BODY, position = {x = 0, y = 100}}
            lower:createFixture{shape = box, density = 1}
            local upper = world:createBody{type = b2.DYNAMIC_BODY, position = {x = 0, y = 85}}
            upper:createFixture{shape = box, density = 1}
            local joint = world:createJoint(makeDef(lower, upper))
            for i = 1, 60 do world:step(1 / 60, 8, 3) end
            local _, y1 = lower:getPosition()
            local _, y2 = upper:getPosition()
            return y1 - y2 > 19
        end
        print(stacked(function(a, b) return b2.createPulleyJointDef(a, b, -100, 0, 100, 0, 0, 100, 0, 85, 1) end))
        print(stacked(function(a, b)
            local d = b2.createPulleyJointDef(a, b, -100, 0, 100, 0, 0, 100, 0, 85, 1)
            d.collideConnected = false
            return d
        end))
        print(stacked(function(a, b) return b2.createRopeJointDef(a, b, 0, 100, 0, 85, 200) end))
    )"),
              "true\nfalse\nfalse\n");
}

// A gear uses the first bodies of its two joints without the engine
// linking it to them: whatever it depends on going destroys it first.
TEST_F(PhysicsTest, GearGoesBeforeWhatItDependsOn)
{
    // gearWorld builds two static grounds, g1 and g2, and two wheels. Wheel a at x 0 is held to g1
    // by revolute joint j1, and wheel b at x 100 is held to g2 by prismatic joint j2 along (0, 1).
    // A gear joins a and b over j1 and j2 with ratio 1. The defining chunk must print nothing
    // before later chunks call gearWorld.
    ASSERT_EQ(run(R"(
        function gearWorld()
            local world = b2.World.new(0, 10)
            local g1, g2 = world:createBody{}, world:createBody{}
            local function wheel(x)
                local body = world:createBody{type = b2.DYNAMIC_BODY, position = {x = x, y = 0}}
                body:createFixture{shape = b2.CircleShape.new(0, 0, 10), density = 1}
                return body
            end
            local a, b = wheel(0), wheel(100)
            local j1 = world:createJoint(b2.createRevoluteJointDef(g1, a, 0, 0))
            local j2 = world:createJoint(b2.createPrismaticJointDef(g2, b, 100, 0, 0, 1))
            local gear = world:createJoint(b2.createGearJointDef(a, b, j1, j2, 1))
            return {world = world, g1 = g1, g2 = g2, a = a, b = b, j1 = j1, j2 = j2, gear = gear}
        end
    )"), "");
    // Each case builds a fresh gear world, destroys one thing the gear needs, steps 30 times and
    // counts the joints left. Destroying j1 leaves j2. Destroying g1 takes j1 and leaves j2, and
    // destroying wheel a does the same. Destroying j2 or g2 leaves j1. In every case the gear is
    // gone with its links cleared, and exactly one joint remains. The reverse does not hold:
    // destroying the gear leaves j1 (type 1, revolute) and j2 (type 2, prismatic) working.
    EXPECT_EQ(output(R"(
        local cases = {
            {"joint1", function(t) t.world:destroyJoint(t.j1) end},
            {"joint2", function(t) t.world:destroyJoint(t.j2) end},
            {"ground of joint1", function(t) t.world:destroyBody(t.g1) end},
            {"ground of joint2", function(t) t.world:destroyBody(t.g2) end},
            {"wheel", function(t) t.world:destroyBody(t.a) end},
        }
        for _, c in ipairs(cases) do
            local t = gearWorld()
            c[2](t)
            for i = 1, 30 do t.world:step(1 / 60, 8, 3) end
            local left = 0
            for _ in pairs(t.world.__joints) do left = left + 1 end
            print(c[1], err(t.gear.getRatio, t.gear), t.gear.__world, left)
        end
        local t = gearWorld()
        t.world:destroyJoint(t.gear)
        print(t.j1:getType(), t.j2:getType(), err(t.gear.getType, t.gear))
    )"),
              "joint1\tJoint is already destroyed.\tnil\t1\n"
              "joint2\tJoint is already destroyed.\tnil\t1\n"
              "ground of joint1\tJoint is already destroyed.\tnil\t1\n"
              "ground of joint2\tJoint is already destroyed.\tnil\t1\n"
              "wheel\tJoint is already destroyed.\tnil\t1\n"
              "1\t2\tJoint is already destroyed.\n");
}

// Inputs that would reach one of the engine's assertions are Lua errors.
TEST_F(PhysicsTest, JointInputsThatWouldAbortAreRefused)
{
    // Each case is called through err, so a refused value prints its message and the loop goes on.
    // Most refusals are argument errors naming the definition field, such as 'localAnchorA.x'. A
    // missing joint2 and a destroyed joint raise plain messages instead. A pulley ratio of 1e-300
    // is refused as zero because it becomes 0 in single precision, and a length of 1e300 lies
    // beyond that range. A revolute definition with lower above upper is accepted, while setLimits
    // refuses the same values. The final 0 0 shows the failed setLimits calls left revolute's
    // limits unchanged.
    EXPECT_EQ(output(R"(
        local inf, nan = 1 / 0, 0 / 0
        local world = b2.World.new(0, 10)
        local ground = world:createBody{}
        local kinematic = world:createBody{type = b2.KINEMATIC_BODY}
        local function dyn(x)
            local body = world:createBody{type = b2.DYNAMIC_BODY, position = {x = x, y = 0}}
            body:createFixture{shape = b2.CircleShape.new(0, 0, 10), density = 1}
            return body
        end
        local a, b = dyn(0), dyn(100)
        local revolute = world:createJoint(b2.createRevoluteJointDef(ground, a, 0, 0))
        local prismatic = world:createJoint(b2.createPrismaticJointDef(ground, b, 100, 0, 1, 0))
        local distance = world:createJoint(b2.createDistanceJointDef(a, b, 0, 0, 100, 0))
        local rope = world:createJoint(b2.createRopeJointDef(a, b, 0, 0, 100, 0, 200))
        local toStatic = world:createJoint(b2.createRevoluteJointDef(a, ground, 0, 0))
        local toKinematic = world:createJoint(b2.createRevoluteJointDef(a, kinematic, 0, 0))
        local friction = world:createJoint(b2.createFrictionJointDef(a, b, 50, 0))
        local gear = world:createJoint(b2.createGearJointDef(a, b, revolute, prismatic))
        local otherWorld = b2.World.new(0, 0)
        local foreign = otherWorld:createJoint(b2.createRevoluteJointDef(otherWorld:createBody{},
            (function() local x = otherWorld:createBody{type = b2.DYNAMIC_BODY}; return x end)(), 0, 0))
        local destroyed = world:createJoint(b2.createWeldJointDef(a, b, 0, 0))
        world:destroyJoint(destroyed)
        local function gearDef(j1, j2, ratio) return {type = b2.GEAR_JOINT, bodyA = a, bodyB = b, joint1 = j1, joint2 = j2, ratio = ratio} end
        local function pulleyDef(ratio)
            local d = b2.createPulleyJointDef(a, b, 0, -50, 100, -50, 0, 0, 100, 0, 1)
            d.ratio = ratio
            return d
        end
        local prismaticDef = b2.createPrismaticJointDef(a, b, 0, 0, 1, 0)
        prismaticDef.lowerTranslation, prismaticDef.upperTranslation = 10, -10
        local revoluteDef = b2.createRevoluteJointDef(a, b, 0, 0)
        revoluteDef.lowerAngle, revoluteDef.upperAngle, revoluteDef.enableLimit = 1, -1, true
        local cases = {
            {"same body", world.createJoint, world, b2.createRevoluteJointDef(a, a, 0, 0)},
            {"gear of distance", world.createJoint, world, gearDef(distance, prismatic)},
            {"gear of rope", world.createJoint, world, gearDef(revolute, rope)},
            {"gear of gear", world.createJoint, world, gearDef(gear, prismatic)},
            {"gear without joint2", world.createJoint, world, gearDef(revolute, nil)},
            {"gear on static", world.createJoint, world, gearDef(revolute, toStatic)},
            {"gear on kinematic", world.createJoint, world, gearDef(toKinematic, prismatic)},
            {"gear of destroyed", world.createJoint, world, gearDef(revolute, destroyed)},
            {"gear of other world", world.createJoint, world, gearDef(revolute, foreign)},
            {"gear ratio", world.createJoint, world, gearDef(revolute, prismatic, inf)},
            {"gear def of destroyed", b2.createGearJointDef, a, b, revolute, destroyed},
            {"pulley ratio 0", world.createJoint, world, pulleyDef(0)},
            {"pulley ratio nan", world.createJoint, world, pulleyDef(nan)},
            {"pulley ratio tiny", world.createJoint, world, pulleyDef(1e-300)},
            {"pulley def ratio 0", b2.createPulleyJointDef, a, b, 0, -50, 100, -50, 0, 0, 100, 0, 0},
            {"pulley def ratio inf", b2.createPulleyJointDef, a, b, 0, -50, 100, -50, 0, 0, 100, 0, inf},
            {"prismatic def limits", world.createJoint, world, prismaticDef},
            {"revolute limits", revolute.setLimits, revolute, 1, -1},
            {"revolute limits nan", revolute.setLimits, revolute, nan, 1},
            {"prismatic limits", prismatic.setLimits, prismatic, 30, 0},
            {"friction force", friction.setMaxForce, friction, -1},
            {"friction torque", friction.setMaxTorque, friction, inf},
            {"gear setRatio", gear.setRatio, gear, nan},
            {"anchor", world.createJoint, world, {type = b2.REVOLUTE_JOINT, bodyA = a, bodyB = b, localAnchorA = {x = nan, y = 0}}},
            {"motor speed", revolute.setMotorSpeed, revolute, inf},
            {"length", distance.setLength, distance, 1e300},
            {"target", world.createJoint, world, b2.createMouseJointDef(ground, a, inf, 0, 10)},
            {"other world's body", world.createJoint, world, b2.createWeldJointDef(a, otherWorld:createBody{}, 0, 0)},
        }
        for _, c in ipairs(cases) do print(c[1], err(unpack(c, 2))) end
        print("revolute def limits", err(world.createJoint, world, revoluteDef))
        for i = 1, 60 do world:step(1 / 60, 8, 3) end
        print(revolute:getLimits())
    )"),
              "same body\tbad argument #2 to '?' (a joint needs two different bodies)\n"
              "gear of distance\tbad argument #2 to '?' (field 'joint1': a gear joint needs revolute or prismatic joints)\n"
              "gear of rope\tbad argument #2 to '?' (field 'joint2': a gear joint needs revolute or prismatic joints)\n"
              "gear of gear\tbad argument #2 to '?' (field 'joint1': a gear joint needs revolute or prismatic joints)\n"
              "gear without joint2\tjoint2 must exist in gear joint definition table\n"
              "gear on static\tbad argument #2 to '?' (field 'joint2': the joint's second body must be dynamic)\n"
              "gear on kinematic\tbad argument #2 to '?' (field 'joint1': the joint's second body must be dynamic)\n"
              "gear of destroyed\tJoint is already destroyed.\n"
              "gear of other world\tbad argument #2 to '?' (field 'joint2': joint belongs to another world)\n"
              "gear ratio\tbad argument #2 to '?' (field 'ratio': finite number expected)\n"
              "gear def of destroyed\tJoint is already destroyed.\n"
              "pulley ratio 0\tbad argument #2 to '?' (field 'ratio': pulley ratio must not be zero)\n"
              "pulley ratio nan\tbad argument #2 to '?' (field 'ratio': finite number expected)\n"
              "pulley ratio tiny\tbad argument #2 to '?' (field 'ratio': pulley ratio must not be zero)\n"
              "pulley def ratio 0\tbad argument #11 to '?' (pulley ratio must not be zero)\n"
              "pulley def ratio inf\tbad argument #11 to '?' (finite number expected)\n"
              "prismatic def limits\tbad argument #2 to '?' (lower limit must not exceed upper limit)\n"
              "revolute limits\tbad argument #3 to '?' (lower limit must not exceed upper limit)\n"
              "revolute limits nan\tbad argument #2 to '?' (finite number expected)\n"
              "prismatic limits\tbad argument #3 to '?' (lower limit must not exceed upper limit)\n"
              "friction force\tbad argument #2 to '?' (must not be negative)\n"
              "friction torque\tbad argument #2 to '?' (finite number expected)\n"
              "gear setRatio\tbad argument #2 to '?' (finite number expected)\n"
              "anchor\tbad argument #2 to '?' (field 'localAnchorA.x': finite number expected)\n"
              "motor speed\tbad argument #2 to '?' (finite number expected)\n"
              "length\tbad argument #2 to '?' (number out of range)\n"
              "target\tbad argument #2 to '?' (field 'target.x': finite number expected)\n"
              "other world's body\tbad argument #2 to '?' (body belongs to another world)\n"
              "revolute def limits\tok\n"
              "0\t0\n");
}
