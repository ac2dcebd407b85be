#include <gtest/gtest.h>

#include "application.h"
#include "ogl_glspy.h"
#include "sprite.h"
#include "sprite_testutil.h"

namespace {

// Draws a sprite tree headless on a 64 x 64 surface and reads it back.
class SpriteDraw : public ::testing::Test
{
protected:
    void SetUp() override
    {
        surface = spriteTestSurface();
        ASSERT_NE(nullptr, surface);
        root = new Sprite(&app);
    }

    void TearDown() override { root->unref(); }

    // Adds a rectangle sprite under parent and hands back a borrowed pointer.
    RectSprite* rect(Sprite* parent, float x0, float y0, float x1, float y1, float r, float g, float b,
                     float a = 1)
    {
        RectSprite* s = new RectSprite(&app, x0, y0, x1, y1, r, g, b, a);
        parent->addChild(s);
        s->unref();
        return s;
    }

    Sprite* group(Sprite* parent)
    {
        Sprite* s = new Sprite(&app);
        parent->addChild(s);
        s->unref();
        return s;
    }

    void render() { spriteTestRender(surface, root, &image); }

    ::testing::AssertionResult pixelIs(int x, int y, int r, int g, int b)
    {
        return spriteTestPixelIs(image, x, y, r, g, b);
    }

    Application app;
    GLSurface* surface = nullptr;
    Sprite* root = nullptr;
    GLImage image;
};

} // namespace

TEST_F(SpriteDraw, PositionScaleAndNesting)
{
    Sprite* g = group(root);
    g->transform().setXY(20, 10);
    g->transform().setScaleXY(2, 2);
    rect(g, 0, 0, 8, 8, 1, 0, 0);
    rect(root, 0, 0, 4, 4, 0, 0, 1); // the origin is the top-left corner

    render();
    EXPECT_TRUE(pixelIs(1, 1, 0, 0, 255));
    EXPECT_TRUE(pixelIs(5, 5, 0, 0, 0));
    EXPECT_TRUE(pixelIs(20, 10, 255, 0, 0));
    EXPECT_TRUE(pixelIs(35, 25, 255, 0, 0));
    EXPECT_TRUE(pixelIs(36, 26, 0, 0, 0));
    EXPECT_TRUE(pixelIs(19, 12, 0, 0, 0));
    EXPECT_TRUE(pixelIs(22, 9, 0, 0, 0));
}

TEST_F(SpriteDraw, RotationAroundTheAnchor)
{
    RectSprite* s = rect(root, 0, 0, 20, 10, 0, 1, 0);
    s->setAnchorPoint2(0.5f, 0.5f);
    s->transform().setXY(32, 32);
    s->setRotation(90);

    // 10 wide and 20 high around (32, 32).
    render();
    EXPECT_TRUE(pixelIs(32, 23, 0, 255, 0));
    EXPECT_TRUE(pixelIs(32, 40, 0, 255, 0));
    EXPECT_TRUE(pixelIs(28, 32, 0, 255, 0));
    EXPECT_TRUE(pixelIs(25, 32, 0, 0, 0));
    EXPECT_TRUE(pixelIs(39, 32, 0, 0, 0));
    EXPECT_TRUE(pixelIs(32, 20, 0, 0, 0));
}

TEST_F(SpriteDraw, ChildOrderAndInvisibleSubtrees)
{
    RectSprite* blue = rect(root, 0, 0, 16, 16, 0, 0, 1);
    RectSprite* red = rect(root, 8, 8, 24, 24, 1, 0, 0);
    Sprite* hidden = group(root);
    RectSprite* underHidden = rect(hidden, 40, 40, 60, 60, 1, 1, 1);
    hidden->setVisible(false);
    RectSprite* transparent = rect(root, 40, 0, 60, 20, 1, 1, 1);
    transparent->setAlpha(0);

    render();
    EXPECT_TRUE(pixelIs(12, 12, 255, 0, 0)); // later children on top
    EXPECT_TRUE(pixelIs(4, 4, 0, 0, 255));
    EXPECT_TRUE(pixelIs(50, 50, 0, 0, 0));
    EXPECT_EQ(0, underHidden->drawCount);
    // Alpha 0 is still visited and drawn, to no effect.
    EXPECT_EQ(1, transparent->drawCount);
    EXPECT_TRUE(pixelIs(50, 10, 0, 0, 0));

    root->addChildAt(blue, 2); // the index counts blue's old entry
    render();
    EXPECT_TRUE(pixelIs(12, 12, 0, 0, 255));
    EXPECT_EQ(2, red->drawCount);
}

TEST_F(SpriteDraw, ColourTransformsAndAlphaMultiplyDownTheTree)
{
    // Alpha and a colour transform on one sprite.
    RectSprite* a = rect(root, 0, 0, 16, 16, 1, 1, 1);
    a->setRedMultiplier(1);
    a->setGreenMultiplier(0);
    a->setBlueMultiplier(0);
    a->setAlpha(0.5f);

    // Alpha on a parent and on its child.
    Sprite* g = group(root);
    g->setAlpha(0.5f);
    RectSprite* b = rect(g, 16, 0, 32, 16, 1, 1, 1);
    b->setAlpha(0.5f);

    // A multiplier on a parent and a batch colour on the child.
    Sprite* h = group(root);
    h->setRedMultiplier(0.5f);
    rect(h, 32, 0, 48, 16, 1, 1, 0);

    // Alpha multiplier and alpha together, over a red background.
    rect(root, 0, 32, 32, 64, 1, 0, 0);
    RectSprite* d = rect(root, 0, 32, 16, 48, 0, 0, 1);
    d->setAlphaMultiplier(0.5f);
    d->setAlpha(0.5f);

    render();
    EXPECT_TRUE(pixelIs(8, 8, 128, 0, 0));
    EXPECT_TRUE(pixelIs(24, 8, 64, 64, 64));
    EXPECT_TRUE(pixelIs(40, 8, 128, 255, 0));
    // Premultiplied blue at 0.25 over red: red keeps 0.75.
    EXPECT_TRUE(pixelIs(8, 40, 191, 0, 64));
    EXPECT_TRUE(pixelIs(24, 40, 255, 0, 0));
}

TEST_F(SpriteDraw, BlendFunctionsApplyToTheSubtreeOnly)
{
    rect(root, 0, 0, 32, 32, 1, 0, 0);
    Sprite* additive = group(root);
    additive->setBlendFunc(2, 2); // ONE, ONE
    rect(additive, 16, 0, 48, 16, 0, 1, 0);
    // After the additive subtree the default blend is back.
    rect(root, 0, 16, 16, 32, 0, 0, 1, 0.5f);

    render();
    EXPECT_TRUE(pixelIs(20, 8, 255, 255, 0));
    EXPECT_TRUE(pixelIs(40, 8, 0, 255, 0));
    EXPECT_TRUE(pixelIs(8, 24, 128, 0, 128));
    EXPECT_TRUE(pixelIs(8, 8, 255, 0, 0));
}

TEST_F(SpriteDraw, EachSpriteLoadsItsWorldMatrixAndSetsStateOnlyWhenItHasSome)
{
    Sprite* g = group(root);
    g->transform().setXY(5, 6);
    rect(g, 0, 0, 4, 4, 1, 1, 1);
    rect(g, 4, 4, 8, 8, 1, 1, 1);

    spriteTestBeginFrame(64, 64);
    glspy::Scope spy;
    root->draw(Matrix(), 0, 0, 64, 64);
    // Plain white sprites: no colour or blend calls at all, one batch and
    // no matrix of their own (the one load puts the projection back after
    // the batch).
    EXPECT_EQ(0, glspy::count("glColor4f"));
    EXPECT_EQ(0, glspy::count("glBlendFunc"));
    EXPECT_EQ(1, glspy::count("glDrawElements"));
    EXPECT_EQ(1, glspy::count("glEnableClientState"));
    EXPECT_EQ(1, glspy::count("glLoadMatrixf"));
    EXPECT_FLOAT_EQ(5, g->getChildAt(0)->worldMatrix().tx());
    EXPECT_FLOAT_EQ(6, g->getChildAt(1)->worldMatrix().ty());
}
