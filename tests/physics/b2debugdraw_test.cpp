/*
 * Renders the "draw" global's b2DebugDraw sprite into a 64 by 64 headless GL surface and reads its
 * pixels back. The checks cover colours at known spots, the effect of alpha and flags, and
 * attachment to a single world. DebugDrawTest wraps PhysicsTest: SetUp makes the surface current
 * with its framebuffer bound, render draws the sprite into image, and near compares a pixel with a
 * tolerance. The last plain PhysicsTest case checks flag arithmetic and argument errors without
 * drawing.
 */
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "glsurface.h"
#include "physicstestutil.h"
#include "sprite.h"
#include "testutil/spriteframe.h"

namespace {

// Debug drawing read back from a 64 x 64 headless frame, y down, black.
class DebugDrawTest : public PhysicsTest
{
protected:
    void SetUp() override
    {
        PhysicsTest::SetUp();
        std::string error;
        // An assert failure here stops the test before any drawing, and the error text explains
        // why.
        surface = glsurface_createHeadless(64, 64, &error);
        ASSERT_TRUE(surface) << error;
        surface->makeCurrent();
        surface->setFramebuffer();
    }

    void TearDown() override
    {
        // The surface is released before the base fixture tears down its state.
        surface.reset();
        PhysicsTest::TearDown();
    }

    // Draws the sprite in the global "draw" as the scene would.
    void render()
    {
        lua_getglobal(L, "draw");
        // The global is read and then popped at once, so the Lua stack is left as it was.
        auto* sprite = static_cast<Sprite*>(binder_getInstance(L, "b2DebugDraw", -1));
        lua_pop(L, 1);
        ASSERT_NE(sprite, nullptr);
        spriteframe_render(sprite, surface.get(), &image);
    }

    std::string pixel(int x, int y)
    {
        const uint8_t* p = image.pixel(x, y);
        char buf[32];
        // Formats the pixel as "r,g,b" text for failure messages.
        std::snprintf(buf, sizeof buf, "%d,%d,%d", p[0], p[1], p[2]);
        return buf;
    }

    // The pixel within 3 of each wanted channel.
    ::testing::AssertionResult near(int x, int y, int r, int g, int b)
    {
        const uint8_t* p = image.pixel(x, y);
        // Each colour channel may differ by up to 3, and alpha is not compared.
        if (std::abs(p[0] - r) <= 3 && std::abs(p[1] - g) <= 3 && std::abs(p[2] - b) <= 3)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "pixel (" << x << "," << y << ") is " << pixel(x, y);
    }

    std::unique_ptr<GLSurface> surface;
    GLImage image;
};

} // namespace

// A static box of 20 x 20 pixels centred at (32, 32): filled at half
// alpha in the engine's static colour (0.5, 0.9, 0.5), outlined opaque,
// in the same place whatever the physics scale.
TEST_F(DebugDrawTest, ShapesAtTheirPixelsAtTwoScales)
{
    // The box is given in pixels, so it must land on the same pixels at either physics scale.
    for (const char* scale : {"30", "60"}) {
        SCOPED_TRACE(scale);
        ASSERT_EQ(run(std::string("b2.setScale(") + scale + R"()
            world = b2.World.new(0, 10)
            local box = b2.PolygonShape.new()
            box:setAsBox(10, 10)
            world:createBody{position = {x = 32, y = 32}}:createFixture{shape = box}
            draw = b2.DebugDraw.new()
            world:setDebugDraw(draw)
        )"), "");
        render();
        // The half-alpha fill over black gives 0.5 × (0.5, 0.9, 0.5) × 255 ≈ (64, 115, 64). The
        // opaque outline gives (128, 230, 128).
        EXPECT_TRUE(near(32, 32, 64, 115, 64));
        EXPECT_TRUE(near(26, 38, 64, 115, 64));
        // A line on a pixel boundary lights the column on either side.
        EXPECT_TRUE(near(21, 32, 128, 230, 128) || near(22, 32, 128, 230, 128)) << "left edge";
        EXPECT_TRUE(near(32, 22, 128, 230, 128)) << "top edge";
        // The box spans 22 to 42, so (18, 32) and (32, 46) lie outside it and stay black.
        EXPECT_TRUE(near(18, 32, 0, 0, 0));
        EXPECT_TRUE(near(32, 46, 0, 0, 0));
        EXPECT_TRUE(near(5, 5, 0, 0, 0));

        // The sprite's alpha tints every primitive.
        ASSERT_EQ(run("draw:setAlpha(0.5)"), "");
        render();
        // Sprite alpha 0.5 halves the fill again, to about (32, 57, 32).
        EXPECT_TRUE(near(32, 32, 32, 57, 32));
        EXPECT_TRUE(near(21, 32, 64, 115, 64) || near(22, 32, 64, 115, 64));

        // No flags, or no world: nothing.
        ASSERT_EQ(run("draw:setAlpha(1) draw:setFlags(0)"), "");
        render();
        EXPECT_TRUE(near(32, 32, 0, 0, 0));
        // With flags back on but the world's draw removed, nothing is drawn until it is attached
        // again.
        ASSERT_EQ(run("draw:setFlags(1) world:setDebugDraw()"), "");
        render();
        EXPECT_TRUE(near(32, 32, 0, 0, 0));
        ASSERT_EQ(run("world:setDebugDraw(draw)"), "");
        render();
        EXPECT_TRUE(near(32, 32, 64, 115, 64));

        // A freed world detaches its draw.
        ASSERT_EQ(run("world = nil"), "");
        // Once the global is dropped the world is unreachable, and collection frees it before the
        // check.
        collect();
        collect();
        render();
        EXPECT_TRUE(near(32, 32, 0, 0, 0));
    }
}

// Every flag, with joints, a circle, a chain and a sleeping body: the
// primitives keep the GL array state balanced and draw something.
TEST_F(DebugDrawTest, EveryFlag)
{
    // The five flags add up to 31. One step makes pairs and the sleeping state available to draw.
    ASSERT_EQ(run(R"(
        world = b2.World.new(0, 10)
        local ground = world:createBody{}
        local chain = b2.ChainShape.new()
        chain:createChain(2, 60, 62, 60)
        ground:createFixture{shape = chain}
        local a = world:createBody{type = b2.DYNAMIC_BODY, position = {x = 20, y = 20}}
        a:createFixture{shape = b2.CircleShape.new(0, 0, 8), density = 1}
        local b = world:createBody{type = b2.DYNAMIC_BODY, position = {x = 44, y = 20}}
        local box = b2.PolygonShape.new()
        box:setAsBox(6, 6)
        b:createFixture{shape = box, density = 1}
        world:createJoint(b2.createDistanceJointDef(a, b, 20, 20, 44, 20))
        world:createJoint(b2.createMouseJointDef(ground, a, 20, 20, 10))
        world:createJoint(b2.createPulleyJointDef(a, b, 20, 2, 44, 2, 20, 20, 44, 20, 1))
        draw = b2.DebugDraw.new()
        draw:setFlags(b2.DebugDraw.SHAPE_BIT + b2.DebugDraw.JOINT_BIT + b2.DebugDraw.AABB_BIT +
                      b2.DebugDraw.PAIR_BIT + b2.DebugDraw.CENTER_OF_MASS_BIT)
        world:setDebugDraw(draw)
        world:step(1 / 60, 8, 3)
    )"), "");
    render();
    // Each checked spot must differ from black, meaning something was drawn over it.
    EXPECT_FALSE(near(20, 20, 0, 0, 0)) << "circle";
    EXPECT_FALSE(near(44, 20, 0, 0, 0)) << "box";
    EXPECT_FALSE(near(30, 60, 0, 0, 0)) << "chain";
}

TEST_F(PhysicsTest, DebugDrawFlagsAndWorlds)
{
    // The flags are powers of two. appendFlags ORs 2 + 4 onto 1 to give 7, and clearFlags(1)
    // leaves 6. err counts self as #1, so a missing flag is argument #2. A table or a plain Sprite
    // is refused as a world's draw.
    EXPECT_EQ(output(R"(
        local draw = b2.DebugDraw.new()
        print(draw:getFlags(), b2.DebugDraw.SHAPE_BIT, b2.DebugDraw.JOINT_BIT, b2.DebugDraw.AABB_BIT,
              b2.DebugDraw.PAIR_BIT, b2.DebugDraw.CENTER_OF_MASS_BIT)
        draw:appendFlags(b2.DebugDraw.JOINT_BIT + b2.DebugDraw.AABB_BIT)
        print(draw:getFlags())
        draw:clearFlags(1)
        print(draw:getFlags())
        draw:setFlags(0)
        print(draw:getFlags(), err(draw.setFlags, draw), err(draw.getFlags, {}))
        -- Sprite functions work on it.
        stage:addChild(draw)
        draw:setPosition(10, 20)
        print(draw:getX(), draw:getY(), draw:getParent() == stage)
        local a, b = b2.World.new(0, 0), b2.World.new(0, 0)
        a:setDebugDraw(draw)
        b:setDebugDraw(draw)
        a:setDebugDraw(nil)
        a:setDebugDraw(draw)
        print(err(a.setDebugDraw, a, {}), err(a.setDebugDraw, a, Sprite.new()))
    )"),
              "1\t1\t2\t4\t8\t16\n"
              "7\n"
              "6\n"
              "0\tbad argument #2 to '?' (number expected, got no value)\tbad argument #1 to '?' (b2DebugDraw expected, got table)\n"
              "10\t20\ttrue\n"
              "bad argument #2 to '?' (b2DebugDraw expected, got table)\tbad argument #2 to '?' (b2DebugDraw expected, got table)\n");
}

// A draw serves one world: attaching it to another detaches it from the
// first, and attaching it back moves it again.
TEST_F(DebugDrawTest, OneWorldPerDraw)
{
    // Two worlds hold 12-pixel boxes at (16, 16) and (48, 48). Only world a gets the draw at
    // first.
    ASSERT_EQ(run(R"(
        local function world(x)
            local w = b2.World.new(0, 0)
            local box = b2.PolygonShape.new()
            box:setAsBox(6, 6)
            w:createBody{position = {x = x, y = x}}:createFixture{shape = box}
            return w
        end
        a, b = world(16), world(48)
        draw = b2.DebugDraw.new()
        a:setDebugDraw(draw)
    )"), "");
    render();
    EXPECT_FALSE(near(16, 16, 0, 0, 0));
    EXPECT_TRUE(near(48, 48, 0, 0, 0));
    ASSERT_EQ(run("b:setDebugDraw(draw)"), "");
    render();
    EXPECT_TRUE(near(16, 16, 0, 0, 0));
    EXPECT_FALSE(near(48, 48, 0, 0, 0));
    // The draw moves to b and back to a. Clearing b removes nothing from a, so the last attach
    // leaves only a drawn.
    ASSERT_EQ(run("a:setDebugDraw(draw) b:setDebugDraw(draw) b:setDebugDraw(nil) a:setDebugDraw(draw)"), "");
    render();
    EXPECT_FALSE(near(16, 16, 0, 0, 0));
    EXPECT_TRUE(near(48, 48, 0, 0, 0));
}
