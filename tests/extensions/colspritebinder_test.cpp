/*
 * Scripts the ColSprite Lua binding through ColBinderTest, comparing output() with a chunk's
 * printed lines and run() with the error it raises. The tests pin a sprite's own settings and
 * argument checks, the result arrays a world fills when members move between two updates, and the
 * world's hold on a member's Lua table.
 */
#include "colbinder_testutil.h"

TEST_F(ColBinderTest, ColSpriteSettings)
{
    // A new sprite has collision on, group 0, all 32 mask bits set (4294967295), and no results or
    // world, which read as nil. Group 3.9 becomes 3; clearing bit 0 leaves 4294967294, while bit
    // 40 lies outside 0 to 31 and changes nothing, and so does custom property 40. With every mask
    // bit cleared, bit 31 alone reads 2147483648.
    EXPECT_EQ(output(R"(
        local s = ColSprite.new()
        print(s:isCollisionEnabled(), s:getCollisionGroup(), s:getCollisionGroupMask(), s:getCollisionResultArray(), s:getWorld())
        s:setCollisionGroup(3.9)
        s:setCollisionGroupMask(0, false)
        s:setCollisionGroupMask(40, false)
        print(s:getCollisionGroup(), s:getCollisionGroupMask())
        s:setAllCollisionGroupMask(false)
        s:setCollisionGroupMask(31, true)
        print(s:getCollisionGroupMask())
        s:setCustomProperty(40, true)
        s:setCustomProperty(2, true)
        print(s:checkCustomProperty(40), s:checkCustomProperty(2), s:checkCustomProperty(1))
        s:setCustomProperty(2, false)
        print(s:checkCustomProperty(2))

        local w = ColWorld.new()
        w:addSprite(s)
        s:setCollision(false)
        s:setCollisionGroup(5)          -- collision off in a world: the group stays
        print(s:getWorld() == w, s:isCollisionEnabled(), s:getCollisionGroup())
        s:removeFromWorld()
        s:removeFromWorld()             -- in no world: nothing
        print(s:getWorld())
        s:setCollisionGroup(5)
        print(s:getCollisionGroup())
    )"),
              "true\t0\t4294967295\tnil\tnil\n"
              "3\t4294967294\n"
              "2147483648\n"
              "false\ttrue\tfalse\n"
              "false\n"
              "true\tfalse\t3\n"
              "nil\n"
              "5\n");
}

// On ':' calls the count leaves out the receiver, as Lua's own argument errors do, so 'wide' is
// #3; the '.' call counts its receiver as #1 and rejects a number there.
TEST_F(ColBinderTest, ColSpriteArgumentErrors)
{
    struct Case { const char* code; const char* error; };
    const Case cases[] = {
        {"ColSprite.new():setRectBound(0, 0, 'wide', 1)", "test:1: bad argument #3 to 'setRectBound' (number expected, got string)"},
        {"ColSprite.new():setCustomProperty()", "test:1: bad argument #1 to 'setCustomProperty' (number expected, got no value)"},
        {"ColSprite.new():checkCustomProperty({})", "test:1: bad argument #1 to 'checkCustomProperty' (number expected, got table)"},
        {"ColSprite.setCollision(1, true)", "test:1: bad argument #1 to 'setCollision' (ColSprite expected, got number)"},
    };
    // Streaming the chunk into the failure message names the case that broke.
    for (const Case& c : cases)
        EXPECT_EQ(run(c.code), c.error) << c.code;
}

// Sweep lines cross a rectangle; the result arrays name the other party
// first, with the point and the edge's normal.
TEST_F(ColBinderTest, CollisionResultArrays)
{
    // Between the updates a sweeps y = 0 from x -20 to 20 and b sweeps x = 5 from y -30 to 30, so
    // they cross at (5, 0) and enter the box (-10 to 10 each way) at (-10, 0) with normal (-1, 0)
    // and at (5, -10) with normal (0, -1). a and b share group 0 and meet once; the box, in group
    // 1, meets each twice, through pairs (0, 1) and (1, 0). "DeSc" sorts descending, putting b's
    // farther point first; no argument or a number sorts ascending. Unnamed rectangle results
    // leave an empty table, not nil.
    EXPECT_EQ(output(R"(
        local root = Sprite.new()
        local w = ColWorld.new()
        w:setView(-100, -100, 100, 100)
        w:setAllCollisionGroupToGroup(true)
        local box = ColSprite.new() box.name = "box"
        box:setRectBound(0, 0, 20, 20)
        box:setCollisionGroup(1)
        local a = ColSprite.new() a.name = "a"
        a:setSweepLineBound(0) a:setPosition(-20, 0)
        local b = ColSprite.new() b.name = "b"
        b:setSweepLineBound() b:setPosition(5, -30)
        for _, s in ipairs({box, a, b}) do w:addSprite(s) end
        w:updateWorld(root, 0)
        a:setPosition(20, 0)
        b:setPosition(5, 30)
        w:updateWorld(root, 0)

        local function show(list)
            local out = {}
            for _, r in ipairs(list) do
                out[#out + 1] = r[1].name .. " " .. table.concat({select(2, unpack(r))}, " ") .. "; "
            end
            print(table.concat(out))
        end
        show(a:getCollisionResultArray())
        show(box:getCollisionResultArray())
        box:setPosition(-8, 0)
        show(box:getCollisionResultArrayDistSorted("DeSc"))
        show(box:getCollisionResultArrayDistSorted())
        show(box:getCollisionResultArrayDistSorted(1))
        box:clearCollisionResult()
        print(box:getCollisionResultArray(), box:getCollisionResultArrayDistSorted())

        -- Rectangles against each other: counted, but no entry names a sprite.
        local c = ColSprite.new()
        c:setRectBound(5, 5, 20, 20)
        c:setCollisionGroup(2)
        w:addSprite(c)
        w:removeSprite(a) w:removeSprite(b)
        w:updateWorld(root, 0)
        w:updateWorld(root, 0)
        print(#c:getCollisionResultArray(), #box:getCollisionResultArrayDistSorted())
    )"),
              "b 5 0; box -10 0 -1 0; box -10 0 -1 0; \n"
              "a -10 0 -1 0; b 5 -10 0 -1; a -10 0 -1 0; b 5 -10 0 -1; \n"
              "b 5 -10 0 -1; b 5 -10 0 -1; a -10 0 -1 0; a -10 0 -1 0; \n"
              "a -10 0 -1 0; a -10 0 -1 0; b 5 -10 0 -1; b 5 -10 0 -1; \n"
              "a -10 0 -1 0; a -10 0 -1 0; b 5 -10 0 -1; b 5 -10 0 -1; \n"
              "nil\tnil\n"
              "0\t0\n");
}

// The world keeps its members' tables: a query returns the very table the
// script made, after the script dropped it.
TEST_F(ColBinderTest, MembersKeepTheirTables)
{
    // After the do block the script holds no reference to s; the ten unreferenced sprites and two
    // full collections give the collector its chance, yet found[1] still carries its tag and
    // world.
    EXPECT_EQ(output(R"(
        local root = Sprite.new()
        local w = ColWorld.new()
        w:setView(0, 0, 480, 320)
        do
            local s = ColSprite.new()
            s:setRectBound(10, 10, 4, 4)
            s.tag = "kept"
            w:addSprite(s)
            for i = 1, 10 do ColSprite.new() end
        end
        collectgarbage() collectgarbage()
        w:updateWorld(root, 0)
        local found = w:getInScreen(0)
        print(#found, found[1].tag, found[1]:getWorld() == w)
    )"),
              "1\tkept\ttrue\n");
}
