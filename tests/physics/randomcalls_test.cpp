/*
 * Throws long runs of random calls at the physics bindings and expects each run to return, so no
 * input may reach an engine abort. randomCalls creates bodies and shapes, attaches fixtures,
 * changes bodies, steps, queries, casts rays and tests overlaps. randomJoints builds joints
 * between random bodies and calls their setters. It also destroys bodies and joints, and lets
 * contact listeners act on the contact. Both functions seed math.random, so a seed replays the
 * same sequence, and both return how many guarded calls worked.
 */
#include "physicstestutil.h"

namespace {

// Random calls with values from a list that mixes ordinary, tiny, huge and
// negative numbers: every call either works or raises a Lua error, and the
// world steps on. An engine assertion would end this test's process.
const char* kRandomCalls = R"(
    function randomCalls(seed, iterations, values)
        math.randomseed(seed)
        local function value()
            local v = values[math.random(#values)]
            if math.random() < 0.5 then v = v + math.random() * v end
            return v
        end
        local function values2(n)
            local list = {}
            for i = 1, 2 * n do list[i] = value() end
            return unpack(list)
        end
        local world = b2.World.new(0, 9.8)
        local bodies, shapes = {}, {}
        local done = 0
        local function try(fn, ...)
            local ok, result = pcall(fn, ...)
            if ok then done = done + 1 end
            return ok, result
        end
        local function any(list) return list[math.random(#list)] end
        for i = 1, iterations do
            local r = math.random(12)
            if r == 1 then
                local ok, body = try(world.createBody, world, {type = math.random(0, 2),
                    position = {x = value(), y = value()}, angle = value(),
                    linearVelocity = {x = value(), y = value()}, angularVelocity = value(),
                    linearDamping = value(), angularDamping = value(),
                    fixedRotation = math.random() < 0.3, bullet = math.random() < 0.3})
                if ok then bodies[#bodies + 1] = body end
            elseif r == 2 then
                local polygon = b2.PolygonShape.new()
                try(polygon.set, polygon, values2(math.random(3, 8)))
                shapes[#shapes + 1] = polygon
            elseif r == 3 then
                local polygon = b2.PolygonShape.new()
                if math.random() < 0.5 then try(polygon.setAsBox, polygon, values2(1))
                else try(polygon.setAsBox, polygon, value(), values2(2)) end
                shapes[#shapes + 1] = polygon
            elseif r == 4 then
                local ok, circle = try(b2.CircleShape.new, value(), values2(1))
                shapes[#shapes + 1] = ok and circle or b2.CircleShape.new()
            elseif r == 5 then
                local chain = b2.ChainShape.new()
                if math.random() < 0.5 then try(chain.createLoop, chain, values2(math.random(2, 6)))
                else try(chain.createChain, chain, values2(math.random(2, 6))) end
                shapes[#shapes + 1] = chain
            elseif r == 6 then
                local ok, edge = try(b2.EdgeShape.new, values2(2))
                shapes[#shapes + 1] = ok and edge or b2.EdgeShape.new()
            elseif r == 7 and #bodies > 0 and #shapes > 0 then
                local body = any(bodies)
                try(body.createFixture, body, {shape = any(shapes), density = math.random() < 0.7 and value() or 0,
                                               friction = value(), restitution = value()})
            elseif r == 8 and #bodies > 0 then
                local body = any(bodies)
                try(body.setType, body, math.random(0, 2))
            elseif r == 9 and #bodies > 0 then
                local body = any(bodies)
                local k = math.random(6)
                if k == 1 then try(body.applyForce, body, values2(2))
                elseif k == 2 then try(body.setTransform, body, value(), values2(1))
                elseif k == 3 then try(body.applyLinearImpulse, body, values2(2))
                elseif k == 4 then try(body.setFixedRotation, body, math.random() < 0.5)
                elseif k == 5 then try(body.setActive, body, math.random() < 0.7)
                else try(world.destroyBody, world, body) end
            elseif r == 10 then
                try(world.step, world, 1 / 60, 8, 3)
            elseif r == 11 then
                try(world.rayCast, world, value(), value(), value(), value(), function() return math.random() end)
                try(world.queryAABB, world, values2(2))
            elseif r == 12 and #shapes > 1 then
                try(b2.testOverlap, any(shapes), math.random(0, 3), any(shapes), math.random(0, 3), values2(3))
            end
        end
        for i = 1, 30 do world:step(1 / 60, 8, 3) end
        return done
    end
)";

} // namespace

// The first chunk only defines randomCalls. Each later chunk runs it with a seed, an iteration
// count and a Lua list literal pasted into the call as text.
TEST_F(PhysicsTest, RandomCallsNeverEndTheProcess)
{
    // Defining the function must print nothing before any chunk relies on randomCalls existing.
    ASSERT_EQ(run(kRandomCalls), "");
    // value() may add up to the entry's own size again, so 3e38 can grow toward 6e38, beyond the
    // largest single-precision number. Negative entries can grow further negative in the same way.
    const char* extreme = "{0, 0.001, 0.01, 1, 10, 100, 1e5, 2.9e6, 1e8, 9e8, 1e11, 1e20, 3e38, -1, -100, -2.9e6, -9e8, "
                          "1e-30, 1e-12, 1e-6}";
    // The ordinary list runs the same script for 300 iterations rather than the 2000 used with the
    // extreme list.
    const char* ordinary = "{0, 0.001, 0.05, 0.1, 0.5, 1, 2, 5, 10, 30, 100, 300, 1000, -1, -10, -100, 1e5, 1e-6}";
    // Each seed replays a fixed sequence of calls. The seed is streamed into the failure message
    // so a failing run can be repeated.
    for (int seed = 1; seed <= 4; ++seed) {
        // Printing true needs the whole run to finish. The 30 closing world:step calls in
        // randomCalls are not wrapped in pcall, so an error there would keep true from being
        // printed. done > 0 shows at least one random call worked.
        EXPECT_EQ(output("print(randomCalls(" + std::to_string(seed) + ", 2000, " + extreme + ") > 0)"), "true\n")
            << "seed " << seed;
        // The same seed with the ordinary list gives a shorter run over more common magnitudes.
        EXPECT_EQ(output("print(randomCalls(" + std::to_string(seed) + ", 300, " + ordinary + ") > 0)"), "true\n")
            << "seed " << seed;
    }
}

namespace {

// Joints between random bodies with random values, their functions called
// with random values, bodies and joints destroyed on the way, and contact
// listeners that use the contact: every call works or raises a Lua error.
const char* kRandomJoints = R"(
    function randomJoints(seed, iterations, values)
        math.randomseed(seed)
        local function value()
            local v = values[math.random(#values)]
            if math.random() < 0.5 then v = v + math.random() * v end
            return v
        end
        local world = b2.World.new(0, 9.8)
        local bodies, joints = {}, {}
        local done = 0
        local function try(fn, ...)
            if pcall(fn, ...) then done = done + 1 end
        end
        local function any(list) return list[math.random(#list)] end
        for i = 1, 8 do
            local body = world:createBody{type = math.random(0, 2), position = {x = math.random(0, 300), y = math.random(0, 300)}}
            body:createFixture{shape = b2.CircleShape.new(0, 0, math.random(5, 30)), density = 1}
            bodies[#bodies + 1] = body
        end
        for _, t in ipairs{Event.BEGIN_CONTACT, Event.END_CONTACT, Event.PRE_SOLVE, Event.POST_SOLVE} do
            world:addEventListener(t, function(event)
                local c = event.contact
                local k = math.random(6)
                if k == 1 then c:setFriction(value())
                elseif k == 2 then c:setRestitution(value())
                elseif k == 3 then c:setEnabled(math.random() < 0.5)
                elseif k == 4 then c:getManifold(); c:getWorldManifold()
                elseif k == 5 then c:resetFriction(); c:resetRestitution()
                else world:destroyBody(any(bodies)) end
            end)
        end
        local makers = {
            function(a, b) return b2.createRevoluteJointDef(a, b, value(), value()) end,
            function(a, b) return b2.createPrismaticJointDef(a, b, value(), value(), value(), value()) end,
            function(a, b) return b2.createDistanceJointDef(a, b, value(), value(), value(), value()) end,
            function(a, b) return b2.createPulleyJointDef(a, b, value(), value(), value(), value(), value(), value(), value(), value(), value()) end,
            function(a, b) return b2.createMouseJointDef(a, b, value(), value(), value(), value(), value()) end,
            function(a, b) return b2.createGearJointDef(a, b, any(joints), any(joints), value()) end,
            function(a, b) return b2.createWheelJointDef(a, b, value(), value(), value(), value()) end,
            function(a, b) return b2.createWeldJointDef(a, b, value(), value()) end,
            function(a, b) return b2.createFrictionJointDef(a, b, value(), value()) end,
            function(a, b) return b2.createRopeJointDef(a, b, value(), value(), value(), value(), value()) end,
        }
        local setters = {"setLimits", "setMotorSpeed", "setMaxMotorTorque", "setMaxMotorForce", "setLength",
            "setFrequency", "setDampingRatio", "setTarget", "setMaxForce", "setRatio", "setSpringFrequencyHz",
            "setSpringDampingRatio", "setMaxTorque", "setMaxLength", "enableMotor", "enableLimit"}
        for i = 1, iterations do
            local r = math.random(10)
            if r <= 3 and #joints > 0 or r == 1 then
                local ok, def = pcall(any(makers), any(bodies), any(bodies))
                if ok then
                    for _, key in ipairs{"frequencyHz", "dampingRatio", "maxForce", "maxTorque", "lowerTranslation",
                                         "upperTranslation", "length", "maxLength", "ratio"} do
                        if math.random() < 0.2 then def[key] = value() end
                    end
                    local made, joint = pcall(world.createJoint, world, def)
                    if made then joints[#joints + 1] = joint; done = done + 1 end
                end
            elseif r <= 6 and #joints > 0 then
                local joint = any(joints)
                local setter = joint[any(setters)]
                if setter then try(setter, joint, value(), value()) end
            elseif r == 7 and #joints > 0 then
                try(world.destroyJoint, world, any(joints))
            elseif r == 8 then
                try(world.destroyBody, world, any(bodies))
                local body = world:createBody{type = math.random(0, 2), position = {x = math.random(0, 300), y = math.random(0, 300)}}
                pcall(body.createFixture, body, {shape = b2.CircleShape.new(0, 0, 10), density = 1})
                bodies[#bodies + 1] = body
            elseif r == 9 then
                try(any(bodies).setType, any(bodies), math.random(0, 2))
            else
                try(world.step, world, 1 / 60, 8, 3)
            end
        end
        for i = 1, 30 do pcall(world.step, world, 1 / 60, 8, 3) end
        return done
    end
)";

} // namespace

// randomJoints starts with eight bodies, each given a circle fixture, and with listeners for all
// four contact events. A listener may change friction or restitution, toggle the contact, read its
// manifolds, or destroy a random body while the world steps. Joint creation runs when r is at most
// 3 and joints exist, or when r is 1. Both the maker and createJoint run under pcall, so a failed
// definition or refused joint only skips that iteration.
TEST_F(PhysicsTest, RandomJointsNeverEndTheProcess)
{
    // The script definition must print nothing before the seeded runs call randomJoints.
    ASSERT_EQ(run(kRandomJoints), "");
    // value() may double any entry, so 1e11 can reach 2e11 and -300 can reach -600.
    const char* mixed = "{0, 0.001, 0.1, 1, 10, 30, 100, 300, 1e5, 2.9e6, 9e8, 1e11, -1, -30, -300, 1e-30}";
    // Unlike randomCalls, randomJoints wraps its closing steps in pcall. Here true only needs the
    // run to return with at least one successful call or created joint counted.
    for (int seed = 1; seed <= 6; ++seed)
        EXPECT_EQ(output("print(randomJoints(" + std::to_string(seed) + ", 400, " + mixed + ") > 0)"), "true\n")
            << "seed " << seed;
}
