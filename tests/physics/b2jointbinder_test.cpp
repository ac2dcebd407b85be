/*
 * Checks the joint bindings of the b2 Lua module by running scripts and comparing their printed
 * output. The b2.create*JointDef helpers turn pixel coordinates into definition tables whose
 * anchors and axes are local to each body. world:createJoint builds the joint class that matches
 * the numeric type field and records the joint in world.__joints; it refuses unknown types and
 * missing bodies. Later tests step worlds and read positions, forces and joint state to show that
 * lengths, springs, motors and limits act as defined and that setters change what the getters
 * report.
 */
#include "physicstestutil.h"

// Anchors come out relative to each body and rotated into its frame. For the revolute joint, the
// anchor at (100, 50) lies (-30, 0) from b; rotated by -0.5 that gives (-26.33, 14.38), and the
// reference angle is 0.5 - 0 = 0.5. Lengths are measured between anchors: 190 - 100 = 90 for the
// distance joint, and 50 from each pulley ground anchor down to its body anchor. Fields a kind
// lacks or that were not given stay nil: the wheel and friction reference angle, the mouse spring
// values and the gear ratio when omitted.
TEST_F(PhysicsTest, JointDefinitionsInPixels)
{
    // The printed type numbers run 1 revolute, 2 prismatic, 3 distance, 4 pulley, 5 mouse, 6 gear,
    // 7 wheel, 8 weld, 9 friction and 10 rope. The prismatic axis (0, 2) is stored as given,
    // without normalising.
    EXPECT_EQ(output(R"(
        local world = b2.World.new(0, 0)
        local a = world:createBody{type = b2.DYNAMIC_BODY, position = {x = 100, y = 50}}
        local b = world:createBody{type = b2.DYNAMIC_BODY, position = {x = 130, y = 50}, angle = 0.5}
        local function v(t) return f(t.x) .. "," .. f(t.y) end
        local d = b2.createRevoluteJointDef(a, b, 100, 50)
        print(d.type, d.bodyA == a, d.bodyB == b, v(d.localAnchorA), v(d.localAnchorB), f(d.referenceAngle))
        d = b2.createPrismaticJointDef(a, b, 100, 50, 0, 2)
        print(d.type, v(d.localAxisA), f(d.referenceAngle))
        d = b2.createWheelJointDef(a, b, 130, 50, 1, 0)
        print(d.type, v(d.localAnchorB), v(d.localAxisA), d.referenceAngle)
        d = b2.createDistanceJointDef(a, b, 100, 50, 190, 50)
        print(d.type, v(d.localAnchorA), f(d.length))
        d = b2.createPulleyJointDef(a, b, 100, 0, 130, 0, 100, 50, 130, 50, 2)
        print(d.type, v(d.groundAnchorA), v(d.groundAnchorB), f(d.lengthA), f(d.lengthB), d.ratio)
        d = b2.createMouseJointDef(a, b, 10, 20, 1000)
        print(d.type, v(d.target), d.maxForce, d.frequencyHz, d.dampingRatio)
        d = b2.createMouseJointDef(a, b, 10, 20, 1000, 3, 0.5)
        print(d.frequencyHz, d.dampingRatio)
        d = b2.createWeldJointDef(a, b, 115, 50)
        print(d.type, v(d.localAnchorA), f(d.referenceAngle))
        d = b2.createFrictionJointDef(a, b, 115, 50)
        print(d.type, v(d.localAnchorA), d.referenceAngle)
        d = b2.createRopeJointDef(a, b, 100, 50, 130, 50, 77)
        print(d.type, v(d.localAnchorB), d.maxLength)
        local j1 = world:createJoint(b2.createRevoluteJointDef(world:createBody{}, a, 100, 50))
        local j2 = world:createJoint(b2.createRevoluteJointDef(world:createBody{}, b, 130, 50))
        d = b2.createGearJointDef(a, b, j1, j2)
        print(d.type, d.joint1 == j1, d.joint2 == j2, d.ratio)
        print(b2.createGearJointDef(a, b, j1, j2, 3).ratio)
    )"),
              "1\ttrue\ttrue\t0.00,0.00\t-26.33,14.38\t0.50\n"
              "2\t0.00,2.00\t0.50\n"
              "7\t0.00,0.00\t1.00,0.00\tnil\n"
              "3\t0.00,0.00\t90.00\n"
              "4\t100.00,0.00\t130.00,0.00\t50.00\t50.00\t2\n"
              "5\t10.00,20.00\t1000\tnil\tnil\n"
              "3\t0.5\n"
              "8\t15.00,0.00\t0.50\n"
              "9\t15.00,0.00\tnil\n"
              "10\t0.00,0.00\t77\n"
              "6\ttrue\ttrue\tnil\n"
              "3\n");
}

// Every kind made from its definition: its class, type and anchors.
TEST_F(PhysicsTest, TenJointKindsFromTheirDefinitions)
{
    // Each joint links dynamic bodies that have fixtures and density. The gear joins a revolute
    // and a prismatic joint that each tie a body to the static ground. For each kind the test
    // checks that the metatable is the b2 class of that name and that both bodies match the
    // definition. getAnchorA returns the world anchor in pixels: 130 for the wheel and 115 for
    // weld and friction, as defined. Types 0 and 11 are outside the accepted values, a missing
    // body is named in its own message, and a missing type is a field error.
    EXPECT_EQ(output(R"(
        local world = b2.World.new(0, 10)
        local ground = world:createBody{}
        local function dyn(x, y)
            local body = world:createBody{type = b2.DYNAMIC_BODY, position = {x = x, y = y}}
            body:createFixture{shape = b2.CircleShape.new(0, 0, 10), density = 1}
            return body
        end
        local a, b = dyn(100, 50), dyn(130, 50)
        local r1 = world:createJoint(b2.createRevoluteJointDef(ground, a, 100, 50))
        local p1 = world:createJoint(b2.createPrismaticJointDef(ground, b, 130, 50, 0, 1))
        local defs = {
            b2.createRevoluteJointDef(a, b, 100, 50),
            b2.createPrismaticJointDef(a, b, 100, 50, 1, 0),
            b2.createDistanceJointDef(a, b, 100, 50, 130, 50),
            b2.createPulleyJointDef(a, b, 100, 0, 130, 0, 100, 50, 130, 50, 1),
            b2.createMouseJointDef(ground, a, 100, 50, 100),
            b2.createGearJointDef(a, b, r1, p1, 2),
            b2.createWheelJointDef(a, b, 130, 50, 0, 1),
            b2.createWeldJointDef(a, b, 115, 50),
            b2.createFrictionJointDef(a, b, 115, 50),
            b2.createRopeJointDef(a, b, 100, 50, 130, 50, 60),
        }
        local classes = {"RevoluteJoint", "PrismaticJoint", "DistanceJoint", "PulleyJoint", "MouseJoint",
                         "GearJoint", "WheelJoint", "WeldJoint", "FrictionJoint", "RopeJoint"}
        for i, def in ipairs(defs) do
            local joint = world:createJoint(def)
            local ax, ay = joint:getAnchorA()
            print(i, joint:getType(), getmetatable(joint) == b2[classes[i]], joint:getBodyA() == def.bodyA,
                  joint:getBodyB() == def.bodyB, f(ax), f(ay), joint:isActive(), world.__joints[joint] ~= nil)
        end
        for i = 1, 30 do world:step(1 / 60, 8, 3) end
        print(err(world.createJoint, world, {type = 11, bodyA = a, bodyB = b}))
        print(err(world.createJoint, world, {type = 0, bodyA = a, bodyB = b}))
        print(err(world.createJoint, world, {type = 1, bodyA = a}))
        print(err(world.createJoint, world, {type = 1, bodyB = a}))
        print(err(world.createJoint, world, {bodyA = a, bodyB = b}))
    )"),
              "1\t1\ttrue\ttrue\ttrue\t100.00\t50.00\ttrue\ttrue\n"
              "2\t2\ttrue\ttrue\ttrue\t100.00\t50.00\ttrue\ttrue\n"
              "3\t3\ttrue\ttrue\ttrue\t100.00\t50.00\ttrue\ttrue\n"
              "4\t4\ttrue\ttrue\ttrue\t100.00\t50.00\ttrue\ttrue\n"
              "5\t5\ttrue\ttrue\ttrue\t100.00\t50.00\ttrue\ttrue\n"
              "6\t6\ttrue\ttrue\ttrue\t100.00\t50.00\ttrue\ttrue\n"
              "7\t7\ttrue\ttrue\ttrue\t130.00\t50.00\ttrue\ttrue\n"
              "8\t8\ttrue\ttrue\ttrue\t115.00\t50.00\ttrue\ttrue\n"
              "9\t9\ttrue\ttrue\ttrue\t115.00\t50.00\ttrue\ttrue\n"
              "10\t10\ttrue\ttrue\ttrue\t100.00\t50.00\ttrue\ttrue\n"
              "Parameter 'joint type' must be one of the accepted values.\n"
              "Parameter 'joint type' must be one of the accepted values.\n"
              "bodyB must exist in joint definition table\n"
              "bodyA must exist in joint definition table\n"
              "bad argument #2 to '?' (field 'type': number expected, got nil)\n");
}

// One world with gravity 10 along y holds every case. The distance joint keeps the 90-pixel length
// taken from its anchors, with spring values 0. The mouse joint, given no spring, reports 5 Hz and
// damping 0.7 and brings its body within 2 pixels of the target. With frequencyHz 0 the wheel
// spring is off, so the slider falls more than 100 pixels along the (0, 1) axis and its
// translation equals sy - 100. After the rope is cut to 30, the hanging body is woken by hand and
// then stays within 30.5 pixels.
TEST_F(PhysicsTest, JointBehaviour)
{
    // A pendulum on a distance joint keeps its length; a mouse joint pulls
    // its body to the target; a rope lets its body come closer but not
    // farther; a wheel at 0 Hz slides freely along its axis.
    EXPECT_EQ(output(R"(
        local world = b2.World.new(0, 10)
        local ground = world:createBody{}
        local function dyn(x, y)
            local body = world:createBody{type = b2.DYNAMIC_BODY, position = {x = x, y = y}}
            body:createFixture{shape = b2.CircleShape.new(0, 0, 5), density = 1}
            return body
        end
        local function dist(body, x, y)
            local bx, by = body:getPosition()
            return math.sqrt((bx - x) ^ 2 + (by - y) ^ 2)
        end
        local pendulum = dyn(190, 100)
        local distance = world:createJoint(b2.createDistanceJointDef(ground, pendulum, 100, 100, 190, 100))
        local pulled = dyn(300, 300)
        -- The joint grips the body where the target is when it is made.
        local mouse = world:createJoint(b2.createMouseJointDef(ground, pulled, 300, 300, 1000))
        mouse:setTarget(400, 250)
        local hanging = dyn(500, 100)
        local rope = world:createJoint(b2.createRopeJointDef(ground, hanging, 500, 40, 500, 100, 90))
        local slider = world:createBody{type = b2.DYNAMIC_BODY, position = {x = 700, y = 100}}
        slider:createFixture{shape = b2.CircleShape.new(0, 0, 5), density = 1}
        local wheelDef = b2.createWheelJointDef(ground, slider, 700, 100, 0, 1)
        wheelDef.frequencyHz = 0
        local wheel = world:createJoint(wheelDef)
        for i = 1, 120 do world:step(1 / 60, 8, 3) end
        print("distance", f(distance:getLength()), math.abs(dist(pendulum, 100, 100) - 90) < 0.5,
              distance:getFrequency(), distance:getDampingRatio())
        print("mouse", dist(pulled, 400, 250) < 2, mouse:getFrequency(), f(mouse:getDampingRatio()), mouse:getMaxForce())
        print("rope", rope:getType(), f(rope:getMaxLength()), dist(hanging, 500, 40) <= 90.5, dist(hanging, 500, 40) > 85)
        local _, sy = slider:getPosition()
        print("wheel", wheel:getSpringFrequencyHz(), f(wheel:getSpringDampingRatio()), sy > 200, f(wheel:getJointTranslation()) == f(sy - 100))
        -- The setters wake nothing.
        rope:setMaxLength(30)
        hanging:setAwake(true)
        mouse:setTarget(450, 250)
        print(f(select(1, mouse:getTarget())))
        for i = 1, 120 do world:step(1 / 60, 8, 3) end
        print("shorter rope", dist(hanging, 500, 40) <= 30.5, f(rope:getMaxLength()), "moved", dist(pulled, 450, 250) < 2)
    )"),
              "distance\t90.00\ttrue\t0\t0\n"
              "mouse\ttrue\t5\t0.70\t1000\n"
              "rope\t10\t90.00\ttrue\ttrue\n"
              "wheel\t0\t0.70\ttrue\ttrue\n"
              "450.00\n"
              "shorter rope\ttrue\t30.00\tmoved\ttrue\n");
}

// The steps last 1/600 s, so i/600 is the elapsed time. A 2 Hz spring has period 0.5 s: the body,
// released 30 pixels past the rest length of 100, first returns through 100 from below at 0.375 s,
// printed 0.38. This holds at density 1 or 50, or with a fixture added after the joint; at 4 Hz it
// is 0.19. At 0 Hz the joint is rigid, so x never drops below 100. The weld ignores its
// definition's 3 Hz and holds b at (60, 0) until setFrequency(1) lets it sag.
TEST_F(PhysicsTest, SpringsKeepTheirFrequencyMeaning)
{
    // A body of mass m on a spring of f Hz swings with period 1/f whatever
    // m is: the frequency is converted with the masses, again when they
    // change. A weld starts rigid (0 Hz) and a distance joint at 0 Hz is
    // rigid.
    EXPECT_EQ(output(R"(
        local function period(density, hz, grow)
            local world = b2.World.new(0, 0)
            local ground = world:createBody{}
            local body = world:createBody{type = b2.DYNAMIC_BODY, position = {x = 130, y = 0}}
            body:createFixture{shape = b2.CircleShape.new(0, 0, 10), density = density}
            local def = b2.createDistanceJointDef(ground, body, 0, 0, 130, 0)
            def.length = 100
            def.frequencyHz = hz
            local joint = world:createJoint(def)
            if grow then body:createFixture{shape = b2.CircleShape.new(0, 0, 10), density = density * 3} end
            -- Time of the first return through the rest length after the
            -- first swing inward: three quarters of the period.
            local t, last = 0, 130
            for i = 1, 600 do
                world:step(1 / 600, 8, 3)
                local x = body:getPosition()
                if last < 100 and x >= 100 then return string.format("%.2f", i / 600) end
                last = x
            end
            return "none, at " .. f(last)
        end
        print(period(1, 2), period(50, 2), period(1, 2, true), period(1, 4))
        print(period(1, 0))
        local world = b2.World.new(0, 10)
        local a = world:createBody{}
        local b = world:createBody{type = b2.DYNAMIC_BODY, position = {x = 60, y = 0}}
        b:createFixture{shape = b2.CircleShape.new(0, 0, 10), density = 1}
        local def = b2.createWeldJointDef(a, b, 0, 0)
        def.frequencyHz, def.dampingRatio = 3, 0.5
        local weld = world:createJoint(def)
        print(weld:getFrequency(), weld:getDampingRatio())
        for i = 1, 60 do world:step(1 / 60, 8, 3) end
        local x, y = b:getPosition()
        print(f(x), f(y), f(b:getAngle()))
        weld:setFrequency(1)
        weld:setDampingRatio(0.2)
        b:setAwake(true)
        for i = 1, 30 do world:step(1 / 60, 8, 3) end
        print(weld:getFrequency(), f(weld:getDampingRatio()), select(2, b:getPosition()) > 5)
    )"),
              "0.38\t0.38\t0.38\t0.19\n"
              "none, at 100.00\n"
              "0\t0\n"
              "60.00\t0.00\t0.00\n"
              "1\t0.20\ttrue\n");
}

// Making the zero-length spring either way, from the definition or by setters on a made joint,
// leaves the body at the same x after 40 steps, 37.28. getReactionForce takes the inverse time
// step, 60 for 1/60 s steps. Once the rope and rod hang still, each force plus the body's weight
// mass·10 is zero in both axes. After setMaxLength(200) the rope is slack, so the woken body,
// stepped once, feels no force from it.
TEST_F(PhysicsTest, DistanceAndRopeJointsAsTheirDefinitionsGiveThem)
{
    // A spring of rest length 0 from its definition moves as one set so
    // after it is made (the scenario physics_joints_through_anchor holds
    // the motion itself); a rope pulls its hanging body with the body's
    // weight, and with nothing once slack, as does a rod.
    EXPECT_EQ(output(R"(
        local function sling(fromDefinition)
            local world = b2.World.new(0, 0)
            local ground = world:createBody{}
            local body = ball(world, 200, 100)
            local def = b2.createDistanceJointDef(ground, body, 100, 100, 200, 100)
            local joint
            if fromDefinition then
                def.length, def.frequencyHz, def.dampingRatio = 0, 0.8, 0.1
                joint = world:createJoint(def)
            else
                joint = world:createJoint(def)
                joint:setLength(0)
                joint:setFrequency(0.8)
                joint:setDampingRatio(0.1)
            end
            for i = 1, 40 do world:step(1 / 60, 8, 3) end
            return joint, body:getPosition()
        end
        local joint, x = sling(true)
        print(f(joint:getLength()), f(joint:getFrequency()), f(joint:getDampingRatio()), f(x), f(x) == f(select(2, sling(false))))

        local world = b2.World.new(0, 10)
        local ground = world:createBody{}
        local a, b = ball(world, 100, 100), ball(world, 200, 100)
        local rope = world:createJoint(b2.createRopeJointDef(ground, a, 100, 40, 100, 100, 60))
        local rod = world:createJoint(b2.createDistanceJointDef(ground, b, 200, 40, 200, 100))
        for i = 1, 30 do world:step(1 / 60, 8, 3) end
        local function pull(joint, body)
            local fx, fy = joint:getReactionForce(60)
            return f(fx) .. "," .. f(fy + body:getMass() * 10)
        end
        print(pull(rope, a), pull(rod, b), f(select(2, a:getPosition())))
        rope:setMaxLength(200) -- wakes nothing
        a:setAwake(true)
        world:step(1 / 60, 8, 3)
        local fx, fy = rope:getReactionForce(60)
        print(f(rope:getMaxLength()), f(fx), f(fy))
    )"),
              "0.00\t0.80\t0.10\t37.28\ttrue\n"
              "0.00,0.00\t0.00,0.00\t100.00\n"
              "200.00\t0.00\t0.00\n");
}

// Both the revolute and prismatic joints start with limits disabled at 0 and 0, and getLimits
// returns the numbers as set. The motor at speed 2 for one second of 60 steps turns the free wheel
// by 2.00 radians. With the limit on, it is held near 0.25 with positive motor torque. enableMotor
// with no argument switches the motor off. The prismatic motor ends the second at its 60-pixel
// upper limit, with y unchanged because its axis is x.
TEST_F(PhysicsTest, JointMotorsAndLimits)
{
    // getMotorTorque, getMotorForce, getReactionForce and getReactionTorque each take the inverse
    // time step, 60 here. The gear keeps ratio 2 from its definition until setRatio, and the
    // friction limits read back as set. The pulley returns its ground anchors in pixels and
    // lengths of 100 from each ground anchor at y 0 to its body at y 100.
    EXPECT_EQ(output(R"(
        local world = b2.World.new(0, 0)
        local ground = world:createBody{}
        local wheelBody = world:createBody{type = b2.DYNAMIC_BODY, position = {x = 100, y = 100}}
        wheelBody:createFixture{shape = b2.CircleShape.new(0, 0, 10), density = 1}
        local revolute = world:createJoint(b2.createRevoluteJointDef(ground, wheelBody, 100, 100))
        print(revolute:isMotorEnabled(), revolute:isLimitEnabled(), revolute:getLimits())
        revolute:enableMotor(true)
        revolute:setMotorSpeed(2)
        revolute:setMaxMotorTorque(1000)
        for i = 1, 60 do world:step(1 / 60, 8, 3) end
        print(revolute:isMotorEnabled(), f(revolute:getMotorSpeed()), f(revolute:getJointSpeed()), f(revolute:getJointAngle()))
        revolute:setLimits(-0.5, 0.25)
        revolute:enableLimit(true)
        print(revolute:isLimitEnabled(), revolute:getLimits())
        for i = 1, 60 do world:step(1 / 60, 8, 3) end
        -- Held at the upper limit (the engine's limits give a little).
        print(math.abs(revolute:getJointAngle() - 0.25) < 0.05, revolute:getMotorTorque(60) > 0)
        revolute:enableMotor()
        print(revolute:isMotorEnabled())

        local slide = world:createBody{type = b2.DYNAMIC_BODY, position = {x = 300, y = 100}}
        slide:createFixture{shape = b2.CircleShape.new(0, 0, 10), density = 1}
        local prismatic = world:createJoint(b2.createPrismaticJointDef(ground, slide, 300, 100, 1, 0))
        print(prismatic:isLimitEnabled(), prismatic:getLimits())
        prismatic:enableLimit(true)
        prismatic:setLimits(-30, 60)
        print(prismatic:isLimitEnabled(), prismatic:getLimits())
        prismatic:enableMotor(true)
        prismatic:setMotorSpeed(3)
        prismatic:setMaxMotorForce(500)
        for i = 1, 60 do world:step(1 / 60, 8, 3) end
        print(f(prismatic:getJointTranslation()), f(prismatic:getMotorSpeed()), prismatic:getMotorForce(60) > 0,
              f(select(2, slide:getPosition())))

        local gearDef = b2.createGearJointDef(wheelBody, slide, revolute, prismatic, 2)
        local gear = world:createJoint(gearDef)
        print(gear:getRatio())
        gear:setRatio(4)
        print(gear:getRatio())

        local fb = world:createBody{type = b2.DYNAMIC_BODY, position = {x = 500, y = 100}}
        fb:createFixture{shape = b2.CircleShape.new(0, 0, 10), density = 1}
        local friction = world:createJoint(b2.createFrictionJointDef(ground, fb, 500, 100))
        friction:setMaxForce(10)
        friction:setMaxTorque(5)
        print(friction:getMaxForce(), friction:getMaxTorque())

        local pulleyDef = b2.createPulleyJointDef(wheelBody, fb, 100, 0, 500, 0, 100, 100, 500, 100, 1.5)
        local pulley = world:createJoint(pulleyDef)
        local gx, gy = pulley:getGroundAnchorB()
        print(pulley:getGroundAnchorA()); print(f(gx), f(gy))
        print(f(pulley:getLengthA()), f(pulley:getLengthB()), pulley:getRatio())
        local fx, fy = revolute:getReactionForce(60)
        print(type(fx), type(revolute:getReactionTorque(60)))
    )"),
              "false\tfalse\t0\t0\n"
              "true\t2.00\t2.00\t2.00\n"
              "true\t-0.5\t0.25\n"
              "true\ttrue\n"
              "false\n"
              "false\t0\t0\n"
              "true\t-30\t60\n"
              "60.00\t3.00\ttrue\t100.00\n"
              "2\n"
              "4\n"
              "10\t5\n"
              "100\t0\n"
              "500.00\t0.00\n"
              "100.00\t100.00\t1.5\n"
              "number\tnumber\n");
}
