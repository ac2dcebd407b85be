/*
 * Feeds the Lua physics bindings bad inputs and checks that each call fails with a Lua error
 * message instead of going on. The inputs are NaN, infinite, negative where a sign is required,
 * outside an enumeration, or finite but too large or too small for the engine's float arithmetic.
 * Each row of the case table holds a label, the function and its arguments. The script calls the
 * function through err, prints the label with what err returns, and the C++ side compares the
 * whole printed text in one check. After all the refusals the script steps the world for one
 * simulated second and prints the body's state, which shows that the refused calls left the body
 * usable.
 */
#include "physicstestutil.h"

// Values that would reach one of the engine's assertions (which end the
// process) are refused with a Lua error first.
TEST_F(PhysicsTest, AssertionReachingInputsAreLuaErrors)
{
    // Argument numbers count the object of a method call as argument 1. So world.setGravity(world,
    // 0, inf) reports #3, while b2.World.new(nan, 0) has no object and reports #1. Table arguments
    // name the field path, as in 'position.x', and type values outside the enumeration (3, -1, 7)
    // give a message without an argument number. The zero-length ray from (10, 10) to (10, 10) is
    // blamed on #4, the end point's x. The last line expects the body's original type 2 after 60
    // steps of 1/60, x still 0, and y positive because gravity (0, 10) points toward larger y.
    EXPECT_EQ(output(R"(
        local inf, nan = 1 / 0, 0 / 0
        local world = b2.World.new(0, 10)
        local body = world:createBody{type = b2.DYNAMIC_BODY}
        body:createFixture{shape = b2.CircleShape.new(0, 0, 10), density = 1}
        local cases = {
            {"world gravity", b2.World.new, nan, 0},
            {"set gravity", world.setGravity, world, 0, inf},
            {"position", world.createBody, world, {position = {x = inf, y = 0}}},
            {"angle", world.createBody, world, {angle = nan}},
            {"velocity", world.createBody, world, {linearVelocity = {x = 0, y = -inf}}},
            {"angular velocity", world.createBody, world, {angularVelocity = nan}},
            {"linear damping", world.createBody, world, {linearDamping = -1}},
            {"angular damping", world.createBody, world, {angularDamping = inf}},
            {"type", world.createBody, world, {type = 3}},
            {"negative type", world.createBody, world, {type = -1}},
            {"huge position", world.createBody, world, {position = {x = 1e300, y = 0}}},
            {"setPosition", body.setPosition, body, nan, 0},
            {"setAngle", body.setAngle, body, inf},
            {"setTransform", body.setTransform, body, 0, 0, nan},
            {"setLinearVelocity", body.setLinearVelocity, body, nan, 0},
            {"setAngularVelocity", body.setAngularVelocity, body, -inf},
            {"applyForce", body.applyForce, body, inf, 0, 0, 0},
            {"applyTorque", body.applyTorque, body, nan},
            {"applyLinearImpulse", body.applyLinearImpulse, body, 0, 0, nan, 0},
            {"applyAngularImpulse", body.applyAngularImpulse, body, inf},
            {"setLinearDamping", body.setLinearDamping, body, -0.5},
            {"setAngularDamping", body.setAngularDamping, body, nan},
            {"setGravityScale", body.setGravityScale, body, inf},
            {"setType", body.setType, body, 7},
            {"getWorldPoint", body.getWorldPoint, body, nan, 0},
            {"zero-length ray", world.rayCast, world, 10, 10, 10, 10, function() end},
            {"infinite ray", world.rayCast, world, 0, 0, inf, 0, function() end},
            {"query", world.queryAABB, world, 0, 0, nan, 10},
            {"step", world.step, world, inf, 8, 3},
            {"circle", b2.CircleShape.new, 0, 0, nan},
            {"edge", b2.EdgeShape.new, 0, 0, inf, 0},
            {"box", b2.PolygonShape.setAsBox, b2.PolygonShape.new(), 10, nan},
            {"friction", body.createFixture, body, {shape = b2.CircleShape.new(0, 0, 1), friction = nan}},
            {"density", body.createFixture, body, {shape = b2.CircleShape.new(0, 0, 1), density = inf}},
            -- Finite but beyond what the engine's float products hold.
            {"far position", body.setPosition, body, 3.1e6, 0},
            {"huge force", body.applyForce, body, 1e10, 0, 0, 0},
            {"huge velocity", body.setLinearVelocity, body, 0, -1e10},
            {"heavy", body.createFixture, body, {shape = b2.CircleShape.new(0, 0, 30000), density = 1e9}},
            {"light", body.createFixture, body, {shape = b2.CircleShape.new(0, 0, 30), density = 1e-13}},
            {"needle", body.createFixture, body, {shape = b2.CircleShape.new(0, 0, 1e-5), density = 1}},
            {"short edge", b2.EdgeShape.new, 0, 0, 1e-7, 0},
            {"underflowing edge", b2.EdgeShape.new, 0, 0, 1e-28, 0},
        }
        for _, c in ipairs(cases) do
            print(c[1], err(unpack(c, 2)))
        end
        for i = 1, 60 do world:step(1 / 60, 8, 3) end
        local x, y = body:getPosition()
        print(body:getType(), x, y > 0)
    )"),
              "world gravity\tbad argument #1 to '?' (finite number expected)\n"
              "set gravity\tbad argument #3 to '?' (finite number expected)\n"
              "position\tbad argument #2 to '?' (field 'position.x': finite number expected)\n"
              "angle\tbad argument #2 to '?' (field 'angle': finite number expected)\n"
              "velocity\tbad argument #2 to '?' (field 'linearVelocity.y': finite number expected)\n"
              "angular velocity\tbad argument #2 to '?' (field 'angularVelocity': finite number expected)\n"
              "linear damping\tbad argument #2 to '?' (field 'linearDamping': damping must not be negative)\n"
              "angular damping\tbad argument #2 to '?' (field 'angularDamping': finite number expected)\n"
              "type\tParameter 'type' must be one of the accepted values.\n"
              "negative type\tParameter 'type' must be one of the accepted values.\n"
              "huge position\tbad argument #2 to '?' (field 'position.x': number out of range)\n"
              "setPosition\tbad argument #2 to '?' (finite number expected)\n"
              "setAngle\tbad argument #2 to '?' (finite number expected)\n"
              "setTransform\tbad argument #4 to '?' (finite number expected)\n"
              "setLinearVelocity\tbad argument #2 to '?' (finite number expected)\n"
              "setAngularVelocity\tbad argument #2 to '?' (finite number expected)\n"
              "applyForce\tbad argument #2 to '?' (finite number expected)\n"
              "applyTorque\tbad argument #2 to '?' (finite number expected)\n"
              "applyLinearImpulse\tbad argument #4 to '?' (finite number expected)\n"
              "applyAngularImpulse\tbad argument #2 to '?' (finite number expected)\n"
              "setLinearDamping\tbad argument #2 to '?' (damping must not be negative)\n"
              "setAngularDamping\tbad argument #2 to '?' (finite number expected)\n"
              "setGravityScale\tbad argument #2 to '?' (finite number expected)\n"
              "setType\tParameter 'type' must be one of the accepted values.\n"
              "getWorldPoint\tbad argument #2 to '?' (finite number expected)\n"
              "zero-length ray\tbad argument #4 to '?' (the ray has no length)\n"
              "infinite ray\tbad argument #4 to '?' (finite number expected)\n"
              "query\tbad argument #4 to '?' (finite number expected)\n"
              "step\tbad argument #2 to '?' (finite number expected)\n"
              "circle\tbad argument #3 to '?' (finite number expected)\n"
              "edge\tbad argument #3 to '?' (finite number expected)\n"
              "box\tbad argument #3 to '?' (finite number expected)\n"
              "friction\tbad argument #2 to '?' (field 'friction': finite number expected)\n"
              "density\tbad argument #2 to '?' (field 'density': finite number expected)\n"
              "far position\tbad argument #2 to '?' (number out of range)\n"
              "huge force\tbad argument #2 to '?' (number out of range)\n"
              "huge velocity\tbad argument #3 to '?' (number out of range)\n"
              "heavy\tShape cannot carry density: it has no area or no rotational inertia, or its mass is out of range.\n"
              "light\tShape cannot carry density: it has no area or no rotational inertia, or its mass is out of range.\n"
              "needle\tShape cannot carry density: it has no area or no rotational inertia, or its mass is out of range.\n"
              "short edge\tEdge vertices are too close together.\n"
              "underflowing edge\tEdge vertices are too close together.\n"
              "2\t0\ttrue\n");
}
