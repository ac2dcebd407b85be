/*
 * Checks contact events as scripts see them: begin, end, pre-solve and post-solve listeners, the
 * fields of their event objects, and the Contact object each event carries. kDrop builds a world
 * with a ball or box dropped onto a static ground box. The cases then read manifolds, change
 * friction, restitution and enabling in pre-solve, read chain child indices, and test what a
 * listener may do while the world is locked.
 */
#include "physicstestutil.h"

namespace {

// A world with a ball dropped onto a static box, and helpers to listen.
const char* kDrop = R"(
    function dropWorld(shape, groundShape)
        local world = b2.World.new(0, 10)
        local ground = world:createBody{position = {x = 100, y = 200}}
        local box = b2.PolygonShape.new()
        box:setAsBox(100, 10)
        local groundFixture = ground:createFixture{shape = groundShape or box, friction = 0.5}
        local body = world:createBody{type = b2.DYNAMIC_BODY, position = {x = 100, y = 170}}
        if shape == "box" then
            local small = b2.PolygonShape.new()
            small:setAsBox(10, 10)
            shape = small
        end
        local fixture = body:createFixture{shape = shape or b2.CircleShape.new(0, 0, 10), density = 1, friction = 0.5}
        return world, body, fixture, groundFixture
    end
)";

} // namespace

// Ground is a 200 by 20 box at (100, 200), so its top is y = 190, and the ball starts at y = 170.
// It lands and rests, so endContact stays nil until destroyBody ends the contact outside a step.
// Each event type reuses one event object, and only post-solve carries maxImpulse.
TEST_F(PhysicsTest, ContactEventsAndTheirFields)
{
    ASSERT_EQ(run(kDrop), "");
    // c == world.__contact shows the world keeps one Contact object for its events. After the step
    // that object no longer refers to a live contact, so each method raises "Contact is not
    // valid."
    EXPECT_EQ(output(R"(
        local world, body, fixture, groundFixture = dropWorld()
        local seen, events, kept = {}, {}, nil
        local function listen(event)
            local t = event:getType()
            seen[t] = (seen[t] or 0) + 1
            if seen[t] == 1 then
                local c = event.contact
                print(t, c == world.__contact, c:getFixtureA() == event.fixtureA, c:getFixtureB() == event.fixtureB,
                      (event.fixtureA == fixture and event.fixtureB == groundFixture) or
                      (event.fixtureB == fixture and event.fixtureA == groundFixture),
                      c:isTouching(), c:isEnabled(), c:getChildIndexA(), c:getChildIndexB(), event.maxImpulse ~= nil)
                events[t] = event
                kept = c
            elseif events[t] ~= event then
                print("a new event object for", t)
            end
            if t == "postSolve" and seen[t] == 30 then print("maxImpulse", event.maxImpulse > 0) end
        end
        for _, t in ipairs{Event.BEGIN_CONTACT, Event.END_CONTACT, Event.PRE_SOLVE, Event.POST_SOLVE} do
            world:addEventListener(t, listen)
        end
        for i = 1, 60 do world:step(1 / 60, 8, 3) end
        print(seen.beginContact, seen.endContact, seen.preSolve > 10, seen.postSolve > 10)
        print(err(kept.isTouching, kept), err(kept.getManifold, kept), err(kept.getFixtureA, kept))
        -- Destroying the body ends its contact outside the step.
        world:destroyBody(body)
        print(seen.endContact)
    )"),
              "beginContact\ttrue\ttrue\ttrue\ttrue\ttrue\ttrue\t0\t0\tfalse\n"
              "preSolve\ttrue\ttrue\ttrue\ttrue\ttrue\ttrue\t0\t0\tfalse\n"
              "postSolve\ttrue\ttrue\ttrue\ttrue\ttrue\ttrue\t0\t0\ttrue\n"
              "maxImpulse\ttrue\n"
              "1\tnil\ttrue\ttrue\n"
              "Contact is not valid.\tContact is not valid.\tContact is not valid.\n"
              "endContact\ttrue\ttrue\ttrue\ttrue\ttrue\ttrue\t0\t0\tfalse\n"
              "1\n");
}

// Repeated getManifold calls return the same table, with points reused from the Contact. Two
// circles give type 0, and a circle on the box gives type 1. The small box gives two points. The
// normal 0, -1 points up with y down, and the points lie on the ground's top at y 190.
TEST_F(PhysicsTest, ManifoldsAreRefilledTables)
{
    ASSERT_EQ(run(kDrop), "");
    // The box world's Contact is moved into a circle world, so its manifold table, which held two
    // points, is refilled with the ball's one. points[2] printing nil shows the stale second point
    // was cleared.
    EXPECT_EQ(output(R"(
        local function manifolds(shape, groundShape)
            local world = dropWorld(shape, groundShape)
            local out
            world:addEventListener(Event.POST_SOLVE, function(event)
                local c = event.contact
                local m = c:getManifold()
                local again = c:getManifold()
                local wm = c:getWorldManifold()
                local p = m.points
                out = string.format("%d points, type %d, same %s, normal %s,%s, world points %d, y %s, impulse %s",
                    #p, m.type, tostring(m == again and p[1] == c.__points[1]), f(wm.normal.x), f(wm.normal.y),
                    #wm.points, string.format("%.0f", wm.points[1].y), tostring(p[1].normalImpulse > 0))
            end)
            for i = 1, 60 do world:step(1 / 60, 8, 3) end
            return out, world
        end
        -- Two circles; a circle on a box.
        print((manifolds(nil, b2.CircleShape.new(0, 0, 10))))
        print((manifolds()))
        local text, world = manifolds("box")
        print(text)
        -- The same tables hold one point after two.
        local contact = world.__contact
        local manifold = contact.__manifold
        local circleWorld = dropWorld()
        circleWorld.__contact = contact
        circleWorld:addEventListener(Event.PRE_SOLVE, function(event)
            event.contact:getManifold()
        end)
        circleWorld:step(1 / 60, 8, 3)
        for i = 1, 30 do circleWorld:step(1 / 60, 8, 3) end
        print(#manifold.points, manifold.points[2], b2.Manifold.CIRCLES, b2.Manifold.FACE_A, b2.Manifold.FACE_B)
    )"),
              "1 points, type 0, same true, normal 0.00,-1.00, world points 1, y 190, impulse true\n"
              "1 points, type 1, same true, normal 0.00,-1.00, world points 1, y 190, impulse true\n"
              "2 points, type 1, same true, normal 0.00,-1.00, world points 2, y 190, impulse true\n"
              "1\tnil\t0\t1\t2\n");
}

// With every pre-solve disabling the contact, the ball falls past the ground's bottom at y = 210.
// A box slid at 3 m/s stops with the default friction of 0.5. Set to 0 it keeps 3.00, and
// resetFriction restores 0.50 for that step. Restitution set to 0.25 resets to 0.
TEST_F(PhysicsTest, PreSolveChangesTheContact)
{
    ASSERT_EQ(run(kDrop), "");
    EXPECT_EQ(output(R"(
        -- Disabled in every pre-solve: the ball falls through.
        local world, body = dropWorld()
        world:addEventListener(Event.PRE_SOLVE, function(event) event.contact:setEnabled(false) end)
        for i = 1, 90 do world:step(1 / 60, 8, 3) end
        print("disabled", select(2, body:getPosition()) > 220)
        world = dropWorld()
        world:addEventListener(Event.PRE_SOLVE, function(e) e.contact:setEnabled() end)
        print(err(function() for i = 1, 60 do world:step(1 / 60, 8, 3) end end))

        -- Frictionless for one slide: a box pushed sideways keeps its speed.
        local function slide(change)
            local world, box = dropWorld("box")
            for i = 1, 60 do world:step(1 / 60, 8, 3) end
            box:setLinearVelocity(3, 0)
            local values
            world:addEventListener(Event.PRE_SOLVE, function(event)
                local c = event.contact
                if change then c:setFriction(0) end
                values = f(c:getFriction())
                if change == "reset" then c:resetFriction(); values = values .. " reset " .. f(c:getFriction()) end
                c:setRestitution(0.25)
                values = values .. " restitution " .. f(c:getRestitution())
                c:resetRestitution()
                values = values .. " " .. f(c:getRestitution())
            end)
            for i = 1, 60 do world:step(1 / 60, 8, 3) end
            return f((box:getLinearVelocity())), values
        end
        print(slide(false))
        print(slide(true))
        print(slide("reset"))
    )"),
              "disabled\ttrue\n"
              "bad argument #1 to 'setEnabled' (boolean expected, got no value)\n"
              "0.00\t0.50 restitution 0.25 0.00\n"
              "3.00\t0.00 restitution 0.25 0.00\n"
              "0.00\t0.00 reset 0.50 restitution 0.25 0.00\n");
}

// The chain's four segments start every 100 pixels, so a box at x = 250 lies across child index 2.
// y = 200 - gravity puts the 10-pixel box at 190 above the chain for gravity 10, or at 210 below
// it for -10. Both must report 2.
TEST_F(PhysicsTest, ChainContactChildIndex)
{
    // A box resting across the third segment of a chain, from either side
    // of the chain.
    EXPECT_EQ(output(R"(
        for _, gravity in ipairs{10, -10} do
            local world = b2.World.new(0, gravity)
            local chain = b2.ChainShape.new()
            chain:createChain(0, 200, 100, 200, 200, 200, 300, 200, 400, 200)
            local chainFixture = world:createBody{}:createFixture{shape = chain}
            local box = b2.PolygonShape.new()
            box:setAsBox(10, 10)
            local y = 200 - gravity
            local body = world:createBody{type = b2.DYNAMIC_BODY, position = {x = 250, y = y}}
            body:createFixture{shape = box, density = 1}
            local index
            world:addEventListener(Event.BEGIN_CONTACT, function(event)
                local c = event.contact
                index = c:getFixtureA() == chainFixture and c:getChildIndexA() or c:getChildIndexB()
            end)
            for i = 1, 30 do world:step(1 / 60, 8, 3) end
            print(gravity, index)
        end
    )"),
              "10\t2\n-10\t2\n");
}

// "test:7:" is where createBody sits in the chunk: its seventh line counts the empty first line
// and the two comment lines. Each step that fails still finishes, so the velocity set in the same
// listener takes effect.
TEST_F(PhysicsTest, ListenersAndTheLockedWorld)
{
    ASSERT_EQ(run(kDrop), "");
    // When both listeners fail in one step, the post-solve error is raised. Later steps keep
    // failing, so more than one message is seen. A table error object is raised unchanged. In
    // endFrom, each trigger ends the resting contact outside a step, and the END_CONTACT listener
    // is still refused every change.
    EXPECT_EQ(output(R"(
        -- createBody fails in the listener, setLinearVelocity works; the step
        -- completes and then raises the message.
        local world, body = dropWorld()
        world:addEventListener(Event.BEGIN_CONTACT, function(event)
            body:setLinearVelocity(0, -5)
            world:createBody{}
        end)
        local raised
        for i = 1, 60 do
            local ok, message = pcall(world.step, world, 1 / 60, 8, 3)
            if not ok then raised = raised or message end
        end
        print(raised)
        print(select(2, body:getLinearVelocity()) < 0 or select(2, body:getPosition()) < 180)

        -- Two failing listeners: the later one wins; the message is raised
        -- unchanged, whatever its value.
        local world = dropWorld()
        world:addEventListener(Event.BEGIN_CONTACT, function() error("first", 0) end)
        world:addEventListener(Event.POST_SOLVE, function() error("second", 0) end)
        local messages = {}
        for i = 1, 60 do
            local ok, message = pcall(world.step, world, 1 / 60, 8, 3)
            if not ok then messages[#messages + 1] = message end
        end
        print(messages[1], #messages > 1)
        local world = dropWorld()
        world:addEventListener(Event.BEGIN_CONTACT, function() error({}) end)
        print(err(function() for i = 1, 60 do world:step(1 / 60, 8, 3) end end))

        -- Structure changes and steps from listeners are refused and leave
        -- the world whole.
        local world, body, fixture = dropWorld()
        world:addEventListener(Event.PRE_SOLVE, function() world:step(1 / 60, 8, 3) end)
        print(err(function() for i = 1, 60 do world:step(1 / 60, 8, 3) end end))
        local function endFrom(trigger)
            local world, body, fixture = dropWorld()
            for i = 1, 60 do world:step(1 / 60, 8, 3) end
            local other = world:createBody{}
            world:addEventListener(Event.END_CONTACT, function(event)
                print("ended", err(world.destroyBody, world, other), err(world.destroyBody, world, body),
                      err(body.destroyFixture, body, fixture), err(body.setType, body, b2.STATIC_BODY))
            end)
            trigger(world, body, fixture)
            for i = 1, 10 do world:step(1 / 60, 8, 3) end
            world:destroyBody(other)
            return "whole"
        end
        print(endFrom(function(world, body) world:destroyBody(body) end))
        print(endFrom(function(world, body, fixture) body:destroyFixture(fixture) end))
        print(endFrom(function(world, body) body:setActive(false) end))
        print(endFrom(function(world, body) body:setType(b2.STATIC_BODY) end))
    )"),
              "test:7: World is locked.\n"
              "true\n"
              "second\ttrue\n"
              "(error object is a table value)\n"
              "World is locked.\n"
              "ended\tWorld is locked.\tWorld is locked.\tWorld is locked.\tWorld is locked.\n"
              "whole\n"
              "ended\tWorld is locked.\tWorld is locked.\tWorld is locked.\tWorld is locked.\n"
              "whole\n"
              "ended\tWorld is locked.\tWorld is locked.\tWorld is locked.\tWorld is locked.\n"
              "whole\n"
              "ended\tWorld is locked.\tWorld is locked.\tWorld is locked.\tWorld is locked.\n"
              "whole\n");
}
