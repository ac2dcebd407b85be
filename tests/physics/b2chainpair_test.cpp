/*
 * Checks that a scripted chain collides from both of its sides, at its free ends and whichever way
 * a loop is wound, while scripts still see a single fixture. It also checks that sensor, filter
 * and destroy settings reach both sides. Most cases run Lua through the PhysicsTest helpers, with
 * kThrow loaded first as shared globals. The last two cases reach the native pair directly.
 * chainpair_mirror and chainpair_primary link the script's fixture and its reversed twin, and
 * chainpair_scriptChildIndex maps the twin's edge numbers back to the script's.
 * chainpair_faceContactsFirst reorders the world's contact list so the colliding side's contacts
 * come first.
 */
#include "physicstestutil.h"

#include <algorithm>
#include <vector>

#include "b2chainpair.h"
#include "b2worlded.h"
#include "physicsutil.h"

namespace {

// Lua helpers of the chain cases: a ball of radius 10 thrown from (x, y) at
// (vx, vy) metres per second, without gravity, against the script fixture;
// returns how deep it ever reached into the chain (pixels) and where it
// ended.
const char* kThrow = R"(
    function distanceToSegment(px, py, ax, ay, bx, by)
        local dx, dy = bx - ax, by - ay
        local t = math.max(0, math.min(1, ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)))
        local cx, cy = ax + t * dx - px, ay + t * dy - py
        return math.sqrt(cx * cx + cy * cy)
    end
    function throw(vertices, loop, x, y, vx, vy, steps)
        local world = b2.World.new(0, 0)
        local chain = b2.ChainShape.new()
        if loop then chain:createLoop(unpack(vertices)) else chain:createChain(unpack(vertices)) end
        local fixture = world:createBody{}:createFixture{shape = chain}
        local ball = world:createBody{type = b2.DYNAMIC_BODY, position = {x = x, y = y}, linearVelocity = {x = vx, y = vy}}
        ball:createFixture{shape = b2.CircleShape.new(0, 0, 10), density = 1}
        local n = #vertices / 2
        local deepest = 0
        for i = 1, steps or 120 do
            world:step(1 / 60, 8, 3)
            local bx, by = ball:getPosition()
            local last = loop and n or n - 1
            for k = 1, last do
                local j = k % n + 1
                local d = distanceToSegment(bx, by, vertices[2 * k - 1], vertices[2 * k], vertices[2 * j - 1], vertices[2 * j])
                deepest = math.max(deepest, 10 - d)
            end
        end
        local bx, by = ball:getPosition()
        return deepest, bx, by, world, fixture, ball
    end
)";

} // namespace

// The ball starts at the centre of a 200-pixel square and is thrown four ways along the axes and
// once diagonally. Each throw must stay inside with under one pixel of penetration. A sixth throw
// from x = -50 must bounce back to x < 0. Both windings must print the same six trues.
TEST_F(PhysicsTest, LoopHoldsBallWhicheverWayItIsWound)
{
    // An empty result means the helpers loaded without error. The assert stops the case here,
    // because the script below calls throw.
    ASSERT_EQ(run(kThrow), "");
    EXPECT_EQ(output(R"(
        local ccw = {0, 0, 200, 0, 200, 200, 0, 200}
        local cw = {0, 0, 0, 200, 200, 200, 200, 0}
        for _, vertices in ipairs{ccw, cw} do
            local results = {}
            for _, v in ipairs{{20, 0}, {-20, 0}, {0, 20}, {0, -20}, {15, 11}} do
                local deepest, x, y = throw(vertices, true, 100, 100, v[1], v[2], 300)
                results[#results + 1] = tostring(deepest < 1 and x > 0 and x < 200 and y > 0 and y < 200)
            end
            -- From outside it bounces off as well.
            local deepest, x = throw(vertices, true, -50, 100, 20, 0)
            results[#results + 1] = tostring(deepest < 1 and x < 0)
            print(table.concat(results, " "))
        end
    )"),
              "true true true true true true\ntrue true true true true true\n");
}

// The open chain lies along y = 200 from x = 100 to 300. A ball at (0, 195) spans y 185 to 205, so
// it meets the left end vertex; it passes only by stopping short (x < 100) or by being pushed
// above (y < 190). The other predicates follow the same pattern for their own side or end.
TEST_F(PhysicsTest, OpenChainCollidesOnBothSidesAndAtFreeEnds)
{
    ASSERT_EQ(run(kThrow), "");
    EXPECT_EQ(output(R"(
        local chain = {100, 200, 200, 200, 300, 200}
        local cases = {
            {"from above", 150, 100, 0, 20, function(x, y) return y < 200 end},
            {"from below", 150, 300, 0, -20, function(x, y) return y > 200 end},
            {"left end, above", 0, 195, 20, 0, function(x, y) return x < 100 or y < 190 end},
            {"left end, below", 0, 205, 20, 0, function(x, y) return x < 100 or y > 210 end},
            {"left end, dead on", 0, 200, 20, 0, function(x, y) return x < 100 end},
            {"right end, above", 400, 195, -20, 0, function(x, y) return x > 300 or y < 190 end},
            {"right end, below", 400, 205, -20, 0, function(x, y) return x > 300 or y > 210 end},
            {"right end, dead on", 400, 200, -20, 0, function(x, y) return x > 300 end},
            {"left end, slanting up", 50, 250, 20, -20, function(x, y) return x < 100 or y > 200 end},
        }
        for _, c in ipairs(cases) do
            local deepest, x, y = throw(chain, false, c[2], c[3], c[4], c[5])
            print(c[1], deepest < 1, c[6](x, y))
        end
    )"),
              "from above\ttrue\ttrue\n"
              "from below\ttrue\ttrue\n"
              "left end, above\ttrue\ttrue\n"
              "left end, below\ttrue\ttrue\n"
              "left end, dead on\ttrue\ttrue\n"
              "right end, above\ttrue\ttrue\n"
              "right end, below\ttrue\ttrue\n"
              "right end, dead on\ttrue\ttrue\n"
              "left end, slanting up\ttrue\ttrue\n");
}

// throw with one step and no speed only builds the world. The box from 90 to 310 covers all four
// segments, yet the query finds one fixture, the script's, so the twin is never reported.
TEST_F(PhysicsTest, ChainActsAsOneScriptFixture)
{
    ASSERT_EQ(run(kThrow), "");
    // Returning the fraction clips the ray at each hit, so closest ends as the nearest one.
    // Casting down gives y 200 with normal y -1, and casting up gives normal y +1.
    EXPECT_EQ(output(R"(
        local chain = {100, 200, 150, 200, 200, 200, 250, 200, 300, 200}
        local _, _, _, world, fixture = throw(chain, false, 150, 100, 0, 0, 1)
        local found = world:queryAABB(90, 190, 310, 210)
        local count = 0
        for _, f in ipairs(found) do if f == fixture then count = count + 1 end end
        print(#found, count)

        -- Ray casts from either side report the script's fixture.
        local hits = {}
        for _, ray in ipairs{{150, 150, 150, 300}, {150, 300, 150, 150}} do
            local closest
            world:rayCast(ray[1], ray[2], ray[3], ray[4], function(hit, x, y, nx, ny, fraction)
                closest = tostring(hit == fixture) .. " " .. f(y) .. " " .. f(ny)
                return fraction
            end)
            hits[#hits + 1] = closest
        end
        print(table.concat(hits, ", "))

        -- Sensor and filter apply to both sides: the ball passes from either.
        fixture:setSensor(true)
        print(fixture:isSensor())
        fixture:setSensor(false)
        fixture:setFilterData{maskBits = 0}
        print(fixture:getFilterData().maskBits)
    )"),
              "1\t1\n"
              "true 200.00 -1.00, true 200.00 1.00\n"
              "true\n"
              "0\n");
}

// Gravity 10 drops a ball from y = 100, and gravity -10 pushes one up from y = 300. (from[1] <
// 200) == (y > 200) is true only when the ball ended across the chain at y = 200. The unchanged
// chain therefore prints false twice, and every change must print true for both sides.
TEST_F(PhysicsTest, ChainSensorFilterAndDestroyCoverBothSides)
{
    // A ball dropped from above and one pushed up from below: with the
    // chain's setting applied, both pass through.
    EXPECT_EQ(output(R"(
        local function passes(change)
            local results = {}
            for _, from in ipairs{{100, 10}, {300, -10}} do
                local world = b2.World.new(0, from[2])
                local chain = b2.ChainShape.new()
                chain:createChain(0, 200, 400, 200)
                local body = world:createBody{}
                local fixture = body:createFixture{shape = chain}
                local ball = world:createBody{type = b2.DYNAMIC_BODY, position = {x = 200, y = from[1]}}
                ball:createFixture{shape = b2.CircleShape.new(0, 0, 10), density = 1}
                change(body, fixture)
                for i = 1, 120 do world:step(1 / 60, 8, 3) end
                local _, y = ball:getPosition()
                results[#results + 1] = tostring((from[1] < 200) == (y > 200))
            end
            return table.concat(results, " ")
        end
        print("unchanged", passes(function() end))
        print("sensor", passes(function(body, fixture) fixture:setSensor(true) end))
        print("filter", passes(function(body, fixture) fixture:setFilterData{maskBits = 0} end))
        print("destroyed", passes(function(body, fixture) body:destroyFixture(fixture) end))
        print("created as sensor", passes(function(body, fixture)
            body:destroyFixture(fixture)
            local chain = b2.ChainShape.new()
            chain:createChain(0, 200, 400, 200)
            body:createFixture{shape = chain, isSensor = true}
        end))
    )"),
              "unchanged\tfalse false\n"
              "sensor\ttrue true\n"
              "filter\ttrue true\n"
              "destroyed\ttrue true\n"
              "created as sensor\ttrue true\n");
}

// err counts the shape as argument #1, so in createChain(chain, 0, 0, 100, 0, 1/0) the infinity is
// #6. A loop needs three vertices and a chain two. Vertices 0.1 apart are refused. A shape that
// already holds vertices refuses a second create of either kind, and createFixture refuses a shape
// with none.
TEST_F(PhysicsTest, ChainMessages)
{
    EXPECT_EQ(output(R"(
        local chain = b2.ChainShape.new()
        print(err(chain.createLoop, chain, 0, 0, 10, 0))
        print(err(chain.createChain, chain, 0, 0))
        print(err(chain.createChain, chain, 0, 0, 0.1, 0))
        print(err(chain.createLoop, chain, 0, 0, 100, 0, 100, 100, 0.1, 0))
        print(err(chain.createChain, chain, 0, 0, 100, 0, 1/0, 0))
        chain:createChain(0, 0, 100, 0)
        print(err(chain.createChain, chain, 0, 0, 100, 0))
        print(err(chain.createLoop, chain, 0, 0, 100, 0, 100, 100))
        local empty = b2.ChainShape.new()
        local body = b2.World.new(0, 0):createBody{}
        print(err(body.createFixture, body, {shape = empty}))
    )"),
              "Number of vertices should be greater than or equal to 3.\n"
              "Number of vertices should be greater than or equal to 2.\n"
              "Chain vertices are too close together.\n"
              "Chain vertices are too close together.\n"
              "bad argument #6 to '?' (finite number expected)\n"
              "Vertices are set already.\n"
              "Vertices are set already.\n"
              "Shape has no vertices.\n");
}

TEST_F(PhysicsTest, MirrorChildIndicesMapToTheScriptsEdges)
{
    // The same four vertices give three edges as a chain and four as a loop, so both paths through
    // the pairing are checked.
    for (const char* create : {"createChain(0, 0, 30, 0, 60, 30, 60, 90)", "createLoop(0, 0, 30, 0, 60, 30, 60, 90)"}) {
        // The fixture is kept in a global so luaGlobalInstance can fetch its native pointer.
        ASSERT_EQ(run(std::string("local chain = b2.ChainShape.new() chain:") + create +
                      " fixture = b2.World.new(0, 0):createBody{}:createFixture{shape = chain}"),
                  "");
        auto* primary = luaGlobalInstance<b2Fixture>(L, "fixture", "b2Fixture");
        // The link runs one way: the script's fixture names its twin, and the twin names no twin
        // of its own.
        b2Fixture* mirror = chainpair_mirror(primary);
        ASSERT_NE(mirror, nullptr) << create;
        EXPECT_EQ(chainpair_primary(mirror), primary);
        // chainpair_primary of the script's fixture is the fixture itself.
        EXPECT_EQ(chainpair_primary(primary), primary);
        EXPECT_TRUE(chainpair_isMirror(mirror));
        EXPECT_FALSE(chainpair_isMirror(primary));
        EXPECT_EQ(chainpair_mirror(mirror), nullptr);

        const auto* a = static_cast<const b2ChainShape*>(primary->GetShape());
        const auto* b = static_cast<const b2ChainShape*>(mirror->GetShape());
        ASSERT_EQ(a->GetChildCount(), b->GetChildCount());
        for (int i = 0; i < b->GetChildCount(); ++i) {
            // j is the script's number for the twin's child i. Script numbers on the script's own
            // fixture map to themselves.
            const int j = chainpair_scriptChildIndex(mirror, i);
            EXPECT_EQ(chainpair_scriptChildIndex(primary, j), j);
            b2EdgeShape ea, eb;
            a->GetChildEdge(&ea, j);
            b->GetChildEdge(&eb, i);
            // Each twin edge is the script's edge j with its ends swapped.
            EXPECT_TRUE(ea.m_vertex1 == eb.m_vertex2 && ea.m_vertex2 == eb.m_vertex1) << create << " child " << i;
        }
        // Both native fixtures lead scripts to one table.
        getb2(L, mirror);
        // getb2 pushes the script object for a native fixture. After both pushes the top two
        // values must be one table, compared raw.
        getb2(L, primary);
        EXPECT_TRUE(lua_istable(L, -1) && lua_rawequal(L, -1, -2));
        // Both pushed values are popped so the next loop pass starts from the same stack.
        lua_pop(L, 2);
    }
}

// Before each step the contacts on a chain's colliding side go ahead of
// their twins' in the world's contact list, from inside and outside a loop;
// the relinked list stays whole for the engine to walk and unlink.
TEST_F(PhysicsTest, FacingChainContactsGoFirstAndTheListStaysWhole)
{
    // The loop walls span 100 to 300 with gravity pulling toward y = 300. Three bodies sit on the
    // floor and two against the sides, all inside; two at y = 85 rest on the roof from outside. i
    // % 2 alternates boxes and circles, and 90 steps let them settle into touching contacts.
    ASSERT_EQ(run(R"(
        world = b2.World.new(0, 10)
        local walls = b2.ChainShape.new()
        walls:createLoop(100, 100, 300, 100, 300, 300, 100, 300)
        world:createBody{}:createFixture{shape = walls}
        local circle, box = b2.CircleShape.new(0, 0, 8), b2.PolygonShape.new()
        box:setAsBox(8, 8)
        balls = {}
        -- Inside on the floor and against the sides, outside on the roof.
        for i, p in ipairs{{150, 280}, {200, 280}, {250, 280}, {110, 200}, {290, 200}, {150, 85}, {250, 85}} do
            local ball = world:createBody{type = b2.DYNAMIC_BODY, position = {x = p[1], y = p[2]}}
            ball:createFixture{shape = i % 2 == 0 and circle or box, density = 1}
            balls[i] = ball
        end
        for i = 1, 90 do world:step(1 / 60, 8, 3) end
    )"),
              "");
    auto* world = luaGlobalInstance<b2WorldED>(L, "world", "b2World");
    ASSERT_NE(world, nullptr);
    // One more ordering, as the next step would begin.
    chainpair_faceContactsFirst(world);

    std::vector<b2Contact*> list;
    for (b2Contact* c = world->GetContactList(); c != nullptr; c = c->GetNext())
        list.push_back(c);
    // Matching the world's count shows the walk through GetNext reached every contact and ended at
    // null.
    ASSERT_EQ(static_cast<int>(list.size()), world->GetContactCount());
    auto position = [&](b2Contact* c) { return std::find(list.begin(), list.end(), c) - list.begin(); };
    int touchingChains = 0;
    for (b2Contact* c : list) {
        // The chain may sit on either side of a contact. Contacts without a chain, or not
        // touching, are skipped.
        const bool chainOnA = c->GetFixtureA()->GetType() == b2Shape::e_chain;
        b2Fixture* chain = chainOnA ? c->GetFixtureA() : c->GetFixtureB();
        b2Fixture* other = chainOnA ? c->GetFixtureB() : c->GetFixtureA();
        if (chain->GetType() != b2Shape::e_chain || !c->IsTouching())
            continue;
        ++touchingChains;
        // twin is the other fixture of the pair, whichever of the two this contact holds.
        b2Fixture* twin = chainpair_isMirror(chain) ? chainpair_primary(chain) : chainpair_mirror(chain);
        const int edge = chainpair_scriptChildIndex(chain, chainOnA ? c->GetChildIndexA() : c->GetChildIndexB());
        for (b2Contact* d : list) {
            const bool twinOnA = d->GetFixtureA() == twin;
            // This keeps only contacts between the twin and the same other fixture, with the twin
            // on either side.
            if ((twinOnA ? d->GetFixtureB() : d->GetFixtureA()) != other || (!twinOnA && d->GetFixtureB() != twin))
                continue;
            // For the same script edge, the twin's contact must not be touching and must come
            // later in the list.
            if (chainpair_scriptChildIndex(twin, twinOnA ? d->GetChildIndexA() : d->GetChildIndexB()) == edge) {
                EXPECT_FALSE(d->IsTouching());
                EXPECT_LT(position(c), position(d));
            }
        }
    }
    // Seven bodies rest on the walls, so at least seven chain contacts must be touching.
    EXPECT_GE(touchingChains, 7);

    // The engine unlinks through the relinked neighbours.
    ASSERT_EQ(run("for _, ball in ipairs(balls) do world:destroyBody(ball) end"), "");
    // Destroying every body unlinks each contact through its relinked neighbours. An empty count
    // and a null head show nothing was left dangling.
    EXPECT_EQ(world->GetContactCount(), 0);
    EXPECT_EQ(world->GetContactList(), nullptr);
}
