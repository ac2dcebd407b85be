/*
 * Drives ColWorld through its Lua binding: SetUp runs kWorld, which defines global root and world
 * and a member helper making unadded 10 by 10 sprites, and each test scripts members, updates and
 * queries through output() or run(). The tests follow the callbacks a member gets as
 * classification shows and hides it, how callback errors are wrapped and end an update, the guard
 * on re-entering an update, removal of listed sprites during callbacks, and the argument forms and
 * results of the queries.
 */
#include "colbinder_testutil.h"

#include "gstatus.h"

namespace {

// A world whose view is (0, 0, 480, 320), so its classification reaches
// from (-200, -200) to (680, 520); root is the relative-to sprite.
const char* kWorld = R"(
    root = Sprite.new()
    world = ColWorld.new()
    world:setView(0, 0, 480, 320)
    world:setAllCollisionGroupToGroup(true)
    function member(x, y, group)
        local s = ColSprite.new()
        s:setRectBound(0, 0, 10, 10)
        s:setPosition(x, y)
        s:setCollisionGroup(group or 0)
        return s
    end
)";

} // namespace

class ColWorldBinderTest : public ColBinderTest
{
protected:
    void SetUp() override
    {
        ColBinderTest::SetUp();
        // An error in the shared script stops the test at once, since every chunk relies on its
        // globals.
        ASSERT_EQ(run(kWorld), "");
    }
};

TEST_F(ColWorldBinderTest, CallbacksFollowTheClassification)
{
    // s at (100, 100) is inside the view, quiet at x 2000 starts outside the classification, and
    // late is added before its callbacks exist, so it never logs. onShown runs before the first
    // onUpdateOnScreen and each callback gets the update's dt; at x 1000 s switches to
    // onUpdateOffScreen and is hidden, while quiet's visibility is left as it was. Coming back
    // resumes onUpdateOnScreen without onShown, which only removal and re-addition make due again.
    EXPECT_EQ(output(R"(
        local log = {}
        local s = member(100, 100)
        s.name = "s"
        function s:onShown() log[#log + 1] = "shown " .. self.name end
        function s:onUpdateOnScreen(dt) log[#log + 1] = "on " .. dt end
        function s:onUpdateOffScreen(dt) log[#log + 1] = "off " .. dt end
        local quiet = member(2000, 0)           -- off screen, no callbacks
        local late = member(120, 100)
        late:setCollision(false)                -- out of the pair tests, so s stays alone
        world:addSprite(s)
        world:addSprite(quiet)
        world:addSprite(late)                   -- its callbacks are looked for here only
        function late:onShown() log[#log + 1] = "late" end
        function late:onUpdateOnScreen() log[#log + 1] = "late" end
        world:addSprite(s)                      -- already a member: flags and links stay
        world:updateWorld(root, 0.5)
        world:updateWorld(root, 0.25)
        s:setPosition(1000, 0)
        world:updateWorld(root, 1)              -- alone in its group: bounds computed now
        world:updateWorld(root, 2)
        print(table.concat(log, ", "), s:isVisible(), quiet:isVisible())
        log = {}
        s:setPosition(100, 100)
        world:updateWorld(root, 3)
        world:updateWorld(root, 4)
        world:removeSprite(s)
        world:addSprite(s)                      -- a new addition: onShown is due again
        world:updateWorld(root, 5)
        print(table.concat(log, ", "), s:isVisible(), s:getWorld() == world)
    )"),
              "shown s, on 0.5, on 0.25, off 1, off 2\tfalse\ttrue\n"
              "on 3, on 4, shown s, on 5\ttrue\ttrue\n");
}

// In the second chunk a raises on its first call only, so the first update logs 1 and ends before
// b; the next runs both, 1 + 1 + 10 = 12, with print's arguments read left to right around the
// pcall.
TEST_F(ColWorldBinderTest, CallbackErrors)
{
    struct Case { const char* code; const char* error; };
    // Each message carries the line calling updateWorld, the callback name and the callback's
    // error in brackets: a table error shows as 'table', and a number passed to error gets a
    // position as a string would, so 21 * 2 reads 'test:1: 42'.
    const Case cases[] = {
        {"local s = member(0, 0) function s:onShown() error('boom') end world:addSprite(s) world:updateWorld(root, 0)",
         "test:1: <Source object>:onShown() failed. [test:1: boom]"},
        {"local s = member(0, 0) function s:onUpdateOnScreen(dt) error({}) end world:addSprite(s) world:updateWorld(root, 0)",
         "test:1: <Source object>:onUpdateOnScreen() failed. [table]"},
        {"local s = member(0, 0) function s:onUpdateOnScreen(dt) error(dt * 2) end world:addSprite(s) world:updateWorld(root, 21)",
         "test:1: <Source object>:onUpdateOnScreen() failed. [test:1: 42]"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(run(c.code), c.error) << c.code;
        // kWorld runs again so each case starts with new globals root and world.
        ASSERT_EQ(run(kWorld), "");
    }

    // A failing callback stops the rest; the next update runs normally.
    EXPECT_EQ(output(R"(
        local a, b = member(0, 0), member(10, 0)
        local calls = 0
        function a:onUpdateOnScreen() calls = calls + 1 if calls == 1 then error("once") end end
        function b:onUpdateOnScreen() calls = calls + 10 end
        world:addSprite(a) world:addSprite(b)
        print(pcall(world.updateWorld, world, root, 0))
        print(calls, pcall(world.updateWorld, world, root, 0), calls)
    )"),
              "false\ttest:7: <Source object>:onUpdateOnScreen() failed. [test:4: once]\n"
              "1\ttrue\t12\n");
}

// A callback may not update its own world again (that would refill the
// lists being walked), but may update another one.
TEST_F(ColWorldBinderTest, NestedUpdateOfTheSameWorldIsRefused)
{
    // The inner pcall catches the refusal, so the outer update finishes; the last line shows the
    // same world updating again once no callback of it is running.
    EXPECT_EQ(output(R"(
        local other = ColWorld.new()
        local s = member(0, 0)
        function s:onUpdateOnScreen()
            print(pcall(world.updateWorld, world, root, 0))
            print(pcall(other.updateWorld, other, root, 0))
        end
        world:addSprite(s)
        world:updateWorld(root, 0)
        s.onUpdateOnScreen = function() end
        print(pcall(world.updateWorld, world, root, 0))
    )"),
              "false\ttest:5: ColWorld:updateWorld() cannot run inside a callback of the same world's update\n"
              "true\n"
              "true\n");
}

// Callbacks that remove and drop sprites still listed for this update touch
// no freed sprite, and a new sprite that could take a freed one's place is
// not called in its stead; a listed sprite whose table is gone gets no
// onShown or onUpdateOnScreen, and its onUpdateOffScreen raises "Object is
// nil.".
TEST_F(ColWorldBinderTest, CallbacksMayRemoveListedSprites)
{
    // first is added before the victims, so its onShown runs while they are still listed; it
    // removes them, collects their tables and makes six unadded strangers with the same callbacks.
    // The empty log shows neither victims nor strangers were called, and getInScreen finds only
    // first.
    EXPECT_EQ(output(R"(
        local log = {}
        local first = member(0, 0)
        local victims = {}
        for i = 1, 3 do
            local v = member(20 * i, 0)
            function v:onShown() log[#log + 1] = "shown" .. i end
            function v:onUpdateOnScreen() log[#log + 1] = "on" .. i end
            victims[i] = v
        end
        local strangers = {}
        function first:onShown()
            for _, v in ipairs(victims) do world:removeSprite(v) end
            victims = nil
            collectgarbage() collectgarbage()
            for i = 1, 6 do
                local s = ColSprite.new()
                function s:onShown() log[#log + 1] = "stranger" end
                function s:onUpdateOnScreen() log[#log + 1] = "stranger" end
                strangers[i] = s
            end
        end
        world:addSprite(first)
        for _, v in ipairs(victims) do world:addSprite(v) end
        world:updateWorld(root, 0)
        collectgarbage()
        print(table.concat(log, " "), #world:getInScreen(0))
    )"),
              "\t1\n");

    EXPECT_EQ(run(R"(
        local first = member(0, 0)
        local gone = member(5000, 0)
        function gone:onUpdateOffScreen() end
        function first:onShown()
            world:removeSprite(gone)
            gone = nil
            collectgarbage() collectgarbage()
        end
        world:addSprite(first)
        world:addSprite(gone)
        world:updateWorld(root, 0)
    )"),
              "test:12: <Source object>:onUpdateOffScreen() failed. Object is nil.");
}

TEST_F(ColWorldBinderTest, QueryArgumentErrors)
{
    struct Case { const char* code; const char* error; };
    // An empty array, nil or a string is refused as a group list, unlike the include and exclude
    // masks, where an empty array filters nothing. Range types go by name, and an unknown name or
    // a number is echoed in brackets. A non-number element in a group array is an argument error,
    // and a plain Sprite is refused as a ColSprite.
    const Case cases[] = {
        {"world:getInRange({}, 0, 0, {})", "test:1: getInRange group index array or index number needed."},
        {"world:getInRect(nil, 0, 0, 1, 1)", "test:1: getInRect group index array or index number needed."},
        {"world:getInScreen('a')", "test:1: getInScreen group index array or index number needed."},
        {"world:getNearestInRange({}, 0, 0, {})", "test:1: getNearestInRange group index array or index number needed."},
        {"world:getNearestInScreen({}, 0, 0)", "test:1: getNearestInScreen group index array or index number needed."},
        {"world:raycast({}, 0, 0, 1, 1)", "test:1: raycast group index array or index number needed."},
        {"world:getInRange(0, 0, 0, {type = 'circle'})", "test:1: unknown range type [circle]"},
        {"world:checkInRange(0, 0, 1, 1, 0, 0, {type = 5})", "test:1: unknown range type [5]"},
        {"world:getInRange(0, 0, 0, 10)", "test:1: bad argument #4 to 'getInRange' (table expected, got number)"},
        {"world:getInRect(0, 0, 'top', 1, 1)", "test:1: bad argument #3 to 'getInRect' (number expected, got string)"},
        {"world:getInRange({1, 'x'}, 0, 0, {})", "test:1: bad argument #1 to 'getInRange' (array of numbers expected, got table)"},
        {"world:addSprite(Sprite.new())", "test:1: bad argument #1 to 'addSprite' (ColSprite expected, got table)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(run(c.code), c.error) << c.code;
}

// From (0, 10) all three lie straight along +x: a 30-degree sector toward +x with radius 100
// reaches a and b, radius 600 adds c, and one toward -x finds none. A radius 50 square around
// (400, 10) misses c's edge at 495 while 100 reaches it. A missed raycast returns false alone; a
// hit returns flag, sprite, point and normal, here c's right face at (505, 10) facing +x. An empty
// range table makes checkInRange report false.
TEST_F(ColWorldBinderTest, Queries)
{
    // a, b and c span 5 to 15, 95 to 105 and 495 to 505 along x and 5 to 15 along y. A group may
    // be a number or an array, results follow the array's group order, and a range table without
    // type acts as a radius. include and exclude are bit numbers here: 1 keeps only a, {1, 2}
    // excludes a and b. A rectangle range's x and y are its size, so 100 by 20 at (100, 10) covers
    // 50 to 150 by 0 to 20, and rotation 90, in degrees, makes it 20 by 100.
    EXPECT_EQ(output(R"(
        local function names(list)
            local out = {}
            for i = 1, #list do out[i] = list[i].name end
            return "[" .. table.concat(out, " ") .. "]"
        end
        local a, b, c = member(10, 10, 5), member(100, 10, 5), member(500, 10, 6)
        a.name, b.name, c.name = "a", "b", "c"
        a:setCustomProperty(1, true)
        b:setCustomProperty(2, true)
        for _, s in ipairs({a, b, c}) do world:addSprite(s) end
        world:updateWorld(root, 0)

        print(names(world:getInRange(5, 0, 0, {radius = 20})), names(world:getInRange({6, 5}, 0, 0, {radius = 1000})))
        print(names(world:getInRange({5}, 0, 0, {radius = 1000}, 1)), names(world:getInRange({5, 6}, 0, 0, {radius = 1000}, nil, {1, 2})))
        print(names(world:getInRect({5, 6}, 95, 0, 500, 5)), names(world:getInScreen({5, 6})))
        print(names(world:getInRange(5, 100, 10, {type = "rectangle", x = 100, y = 20})),
              names(world:getInRange(5, 100, 60, {type = "rectangle", x = 100, y = 20, rotation = 90})),
              names(world:getInRange(5, 100, 60, {type = "rectangle", x = 100, y = 20})))
        print(names(world:getInRange({5, 6}, 0, 10, {type = "sector", angle = 30, radius = 100, dir = {x = 1}})),
              names(world:getInRange({5, 6}, 0, 10, {type = "sector", angle = 30, radius = 600, dir = {x = 1, y = 0}})),
              names(world:getInRange({5, 6}, 0, 10, {type = "sector", angle = 350, radius = 600, dir = {x = -1}})))
        print(world:getNearestInRange({5, 6}, 400, 10, {radius = 50}), world:getNearestInRange({5, 6}, 400, 10, {radius = 100}).name)
        print(world:getNearestInScreen({5, 6}, 400, 10).name, world:getNearestInScreen({5, 6}, 400, 10, 1).name, world:getNearestInScreen(7, 0, 0))
        print(select("#", world:raycast({5, 6}, 0, 100, 600, 100)), world:raycast({5, 6}, 0, 100, 600, 100))
        local hit, s, x, y, nx, ny = world:raycast({5, 6}, 600, 10, 0, 10)
        print(hit, s.name, x, y, nx, ny)
        print(world:checkInRange(0, 0, 10, 10, 50, 0, {type = "rectangle", x = 100, y = 20}),
              world:checkInRange(0, 0, 10, 10, 50, 0, {type = "rectangle", x = 100, y = 20, rotation = 90}),
              world:checkInRange(0, 0, 10, 10, 50, 0, {}))
        print(select("#", world:getAllCheckTime()))
    )"),
              "[a]\t[c a b]\n"
              "[a]\t[c]\n"
              "[b c]\t[a b]\n"
              "[b]\t[b]\t[]\n"
              "[a b]\t[a b c]\t[]\n"
              "nil\tc\n"
              "c\ta\tnil\n"
              "1\tfalse\n"
              "true\tc\t505\t10\t1\t0\n"
              "true\tfalse\tfalse\n"
              "0\n");
}

// include and exclude take a bit number or an array of them; left out, nil
// or an empty array filter nothing, and 0 is bit 0. Every query that takes
// them reads them alike.
TEST_F(ColWorldBinderTest, IncludeAndExcludeMasks)
{
    // found forwards exactly as many mask arguments as it was given, through select('#') and an
    // explicit unpack bound, so a left-out mask and an explicit nil reach each query differently.
    // Every query searches group 0; the nearest queries and the raycast, running from (-10, 10)
    // toward +x, report a as the closest, or '-' when nothing matches.
    ASSERT_EQ(run(R"(
        local a, b, c = member(10, 10), member(30, 10), member(50, 10)
        a.name, b.name, c.name = "a", "b", "c"
        b:setCustomProperty(0, true)
        c:setCustomProperty(1, true)
        for _, s in ipairs({a, b, c}) do world:addSprite(s) end
        world:updateWorld(root, 0)
        local function name(s) return s and s.name or "-" end
        local function names(list)
            local out = {}
            for i = 1, #list do out[i] = name(list[i]) end
            return table.concat(out)
        end
        -- getInRange, getInRect, getInScreen, getNearestInRange,
        -- getNearestInScreen, raycast: the sprites each finds.
        function found(...)
            local n, include, exclude = select("#", ...), ...
            local function q(f, ...)
                local args = {...}
                local k = #args
                if n >= 1 then args[k + 1] = include end
                if n >= 2 then args[k + 2] = exclude end
                return f(world, unpack(args, 1, k + n))
            end
            return table.concat({names(q(world.getInRange, 0, 0, 10, {radius = 100})),
                                 names(q(world.getInRect, 0, 0, 0, 100, 20)),
                                 names(q(world.getInScreen, 0)),
                                 name(q(world.getNearestInRange, 0, 0, 10, {radius = 100})),
                                 name(q(world.getNearestInScreen, 0, 0, 10)),
                                 name(select(2, q(world.raycast, 0, -10, 10, 100, 10)))}, " ")
        end
    )"),
              "");
    struct Case
    {
        const char* masks;
        const char* found;
    };
    // b carries bit 0 and c bit 1. Including 0 keeps b, including 1 keeps c, and an array includes
    // any of its bits in either order. Nobody carries bit 31, so every list is empty. Exclusion
    // drops the bearers, and a bit both included and excluded is excluded.
    const Case cases[] = {
        {"", "abc abc abc a a a"},
        {"nil", "abc abc abc a a a"},
        {"nil, nil", "abc abc abc a a a"},
        {"{}", "abc abc abc a a a"},
        {"0", "b b b b b b"},
        {"{0}", "b b b b b b"},
        {"1", "c c c c c c"},
        {"{0, 1}", "bc bc bc b b b"},
        {"{1, 0}", "bc bc bc b b b"},
        {"31", "   - - -"},
        {"nil, 0", "ac ac ac a a a"},
        {"nil, {0, 1}", "a a a a a a"},
        {"{0, 1}, 1", "b b b b b b"},
        {"0, 0", "   - - -"},
        {"nil, {}", "abc abc abc a a a"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(output(std::string("print(found(") + c.masks + "))"), std::string(c.found) + "\n") << c.masks;
}
