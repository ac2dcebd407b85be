#include "bitmap.h"
#include "bitmapdata.h"
#include "texture.h"

#include "bitmap_testutil.h"
#include "ogl.h"
#include "ogl_glspy.h"
#include "refptr.h"

namespace {

class BitmapDraw : public BitmapScene
{
protected:
    BitmapDraw() : BitmapScene("bitmapdraw") {}

    Texture* load(const char* name)
    {
        return new Texture(&app, name, TextureParameters::eNearest, TextureParameters::eClamp,
                           TextureParameters::eRGBA8888, false, 0);
    }

    // An 8 x 4 image: red on the left half, green on the right.
    Texture* halves()
    {
        writeImage("halves.png", 8, 4, {{0, 0, 4, 4, 255, 0, 0}, {4, 0, 4, 4, 0, 255, 0}});
        return load("halves.png");
    }

    static void expectBounds(const Sprite& s, float x0, float y0, float x1, float y1)
    {
        float minx, miny, maxx, maxy;
        s.ownBounds(&minx, &miny, &maxx, &maxy);
        EXPECT_FLOAT_EQ(minx, x0);
        EXPECT_FLOAT_EQ(miny, y0);
        EXPECT_FLOAT_EQ(maxx, x1);
        EXPECT_FLOAT_EQ(maxy, y1);
    }
};

TEST_F(BitmapDraw, WholeTextureCentredOnItsAnchor)
{
    writeImage("red.png", 40, 20, {{0, 0, 40, 20, 255, 0, 0}});
    auto texture = adoptRef<Texture>(load("red.png"));
    auto bitmap = adoptRef(new Bitmap(&app, texture));
    texture.reset();
    bitmap->setAnchorPoint(0.5f, 0.5f);
    expectBounds(*bitmap, -20, -10, 20, 10);

    bitmap->transform().setXY(32, 32);
    render(bitmap);
    EXPECT_TRUE(pixelIs(12, 22, 255, 0, 0));
    EXPECT_TRUE(pixelIs(51, 41, 255, 0, 0));
    EXPECT_TRUE(pixelIs(11, 32, 0, 0, 0));
    EXPECT_TRUE(pixelIs(52, 32, 0, 0, 0));
    EXPECT_TRUE(pixelIs(32, 21, 0, 0, 0));
    EXPECT_TRUE(pixelIs(32, 42, 0, 0, 0));
}

// The padding moves the drawn quad and counts for bounds and hit tests, but
// is never drawn.
TEST_F(BitmapDraw, RegionPaddingIsSpaceNotPixels)
{
    auto texture = adoptRef<Texture>(halves());
    auto region = adoptRef(new BitmapData(texture, 4, 0, 4, 4, 2, 3, 4, 5));
    texture.reset();
    auto bitmap = adoptRef(new Bitmap(&app, region));
    region.reset();
    expectBounds(*bitmap, 0, 0, 10, 12);

    bitmap->transform().setXY(10, 10);
    render(bitmap);
    EXPECT_TRUE(pixelIs(12, 13, 0, 255, 0));
    EXPECT_TRUE(pixelIs(15, 16, 0, 255, 0));
    EXPECT_TRUE(pixelIs(11, 13, 0, 0, 0));
    EXPECT_TRUE(pixelIs(16, 16, 0, 0, 0));
    EXPECT_TRUE(pixelIs(12, 12, 0, 0, 0));
    EXPECT_TRUE(pixelIs(15, 17, 0, 0, 0));
    EXPECT_TRUE(bitmap->hitTestPoint(10.5f, 10.5f)) << "a padding corner hits";
    EXPECT_FALSE(bitmap->hitTestPoint(20.5f, 10.5f));

    // Anchored at the far corner of the padded size.
    bitmap->setAnchorPoint(1, 1);
    float ax, ay;
    bitmap->getAnchorPoint(&ax, &ay);
    EXPECT_EQ(ax, 1);
    EXPECT_EQ(ay, 1);
    expectBounds(*bitmap, -10, -12, 0, 0);
    bitmap->transform().setXY(40, 40);
    render(bitmap);
    EXPECT_TRUE(pixelIs(32, 31, 0, 255, 0));
    EXPECT_TRUE(pixelIs(35, 34, 0, 255, 0));
    EXPECT_TRUE(pixelIs(36, 34, 0, 0, 0));
    EXPECT_TRUE(pixelIs(32, 30, 0, 0, 0));
}

TEST_F(BitmapDraw, LargerRegionBounds)
{
    writeImage("big.png", 64, 64, {});
    auto texture = adoptRef<Texture>(load("big.png"));
    auto region = adoptRef(new BitmapData(texture, 10, 10, 30, 20, 2, 3, 4, 5));
    auto bitmap = adoptRef(new Bitmap(&app, region));
    expectBounds(*bitmap, 0, 0, 36, 28);
    bitmap->setAnchorPoint(0.5f, 0.5f);
    expectBounds(*bitmap, -18, -14, 18, 14);

    // Whole-texture region: the logical size, no padding.
    auto whole = adoptRef(new BitmapData(texture));
    int x, y, w, h, dx1, dy1, dx2, dy2;
    whole->getRegion(&x, &y, &w, &h, &dx1, &dy1, &dx2, &dy2);
    EXPECT_EQ((std::vector<int>{x, y, w, h, dx1, dy1, dx2, dy2}), (std::vector<int>{0, 0, 64, 64, 0, 0, 0, 0}));
    EXPECT_FLOAT_EQ(region->uLeft, 10.f / 64);
    EXPECT_FLOAT_EQ(region->vBottom, 30.f / 64);
}

// Changing a region shown by a bitmap takes effect once the bitmap is given
// a region, texture or anchor again.
TEST_F(BitmapDraw, RegionChangesApplyOnTheNextSet)
{
    auto texture = adoptRef<Texture>(halves());
    auto region = adoptRef(new BitmapData(texture, 0, 0, 4, 4, 0, 0, 0, 0));
    auto bitmap = adoptRef(new Bitmap(&app, region));
    region->setRegion(4, 0, 4, 4, 0, 0, 0, 0);
    render(bitmap);
    EXPECT_TRUE(pixelIs(1, 1, 255, 0, 0)) << "the old quad still shows";
    bitmap->setAnchorPoint(0, 0);
    render(bitmap);
    EXPECT_TRUE(pixelIs(1, 1, 0, 255, 0));

    bitmap->setTexture(texture);
    EXPECT_EQ(bitmap->region(), nullptr);
    expectBounds(*bitmap, 0, 0, 8, 4);
    render(bitmap);
    EXPECT_TRUE(pixelIs(1, 1, 255, 0, 0));
    EXPECT_TRUE(pixelIs(6, 1, 0, 255, 0));
    EXPECT_TRUE(pixelIs(8, 1, 0, 0, 0));
}

// Showing what is already shown must not free it on the way.
TEST_F(BitmapDraw, SettingTheShownObjectAgainKeepsItAlive)
{
    Texture* texture = halves();
    BitmapData* region = new BitmapData(texture, 4, 0, 4, 4, 0, 0, 0, 0);
    texture->unref();
    auto bitmap = adoptRef(new Bitmap(&app, region));
    region->unref();
    ASSERT_EQ(region->refCount(), 1);
    bitmap->setTextureRegion(region);
    ASSERT_EQ(bitmap->region(), region);
    EXPECT_EQ(region->refCount(), 1);
    render(bitmap);
    EXPECT_TRUE(pixelIs(1, 1, 0, 255, 0));

    texture->ref();
    bitmap->setTexture(texture);          // releases the region
    texture->unref();
    EXPECT_EQ(texture->refCount(), 1);
    bitmap->setTexture(texture);
    EXPECT_EQ(texture->refCount(), 1);
    render(bitmap);
    EXPECT_TRUE(pixelIs(1, 1, 255, 0, 0));
}

// A high-resolution variant draws at the logical size with all its pixels.
TEST_F(BitmapDraw, HighResolutionVariantDrawsAtLogicalSize)
{
    app.setImageScales({{"@2x", 2.0f}});
    app.setLogicalScaleMode(5);
    app.setResolution(640, 960);
    writeImage("pic.png", 4, 4, {{0, 0, 4, 4, 0, 0, 255}});
    writeImage("pic@2x.png", 8, 8, {{0, 0, 4, 8, 255, 0, 0}, {4, 0, 4, 8, 0, 255, 0}});
    auto texture = adoptRef<Texture>(load("pic.png"));
    ASSERT_EQ(texture->data->width, 8);
    ASSERT_EQ(texture->data->baseWidth, 4);

    auto bitmap = adoptRef(new Bitmap(&app, texture));
    expectBounds(*bitmap, 0, 0, 4, 4);
    render(bitmap);
    EXPECT_TRUE(pixelIs(0, 0, 255, 0, 0));
    EXPECT_TRUE(pixelIs(1, 3, 255, 0, 0));
    EXPECT_TRUE(pixelIs(2, 0, 0, 255, 0));
    EXPECT_TRUE(pixelIs(3, 3, 0, 255, 0));
    EXPECT_TRUE(pixelIs(4, 0, 0, 0, 0));

    // Regions count in logical units too.
    auto right = adoptRef(new BitmapData(texture, 2, 0, 2, 4, 0, 0, 0, 0));
    bitmap->setTextureRegion(right);
    right.reset();
    render(bitmap);
    EXPECT_TRUE(pixelIs(0, 0, 0, 255, 0));
    EXPECT_TRUE(pixelIs(1, 3, 0, 255, 0));
    EXPECT_TRUE(pixelIs(2, 0, 0, 0, 0));
}

} // namespace

// 5,000 bitmaps of one texture in one tree draw in a handful of GL calls and
// load no matrix of their own (one load per batch puts the projection back); with a second texture and a tint between them
// the batch breaks only where the state changes; switched off, every bitmap
// is its own draw again. The pixels are the same either way.
TEST_F(BitmapDraw, BitmapsOfOneStateDrawAsOneBatch)
{
    writeImage("red.png", 4, 4, {{0, 0, 4, 4, 255, 0, 0}});
    writeImage("blue.png", 4, 4, {{0, 0, 4, 4, 0, 0, 255}});
    auto red = adoptRef<Texture>(load("red.png"));
    auto blue = adoptRef<Texture>(load("blue.png"));
    auto root = adoptRef(new Sprite(&app));
    for (int i = 0; i < 5000; ++i) {
        auto bitmap = adoptRef(new Bitmap(&app, red.get()));
        bitmap->transform().setXY(static_cast<float>(i % 60), static_cast<float>(i / 60 % 60));
        bitmap->transform().setRotation(static_cast<float>(i % 7) * 10);
        root->addChild(bitmap.get());
    }
    struct Case
    {
        const char* name;
        bool batching;
        bool breaks; // a blue and a tinted bitmap between the red ones
        int maxDraws;
        int maxMatrixLoads;
    };
    const Case cases[] = {
        {"one state", true, false, 2, 2},
        {"state changes", true, true, 5, 5},
        {"batching off", false, true, 5002, 5002},
    };
    bool broken = false;
    for (const Case& c : cases) {
        if (c.breaks && !broken) {
            broken = true;
            auto other = adoptRef(new Bitmap(&app, blue.get()));
            root->addChildAt(other.get(), 2000);
            auto tinted = adoptRef(new Bitmap(&app, red.get()));
            tinted->setAlpha(0.5f);
            root->addChildAt(tinted.get(), 4000);
        }
        oglSetBatching(c.batching);
        glspy::Scope spy;
        render(root.get());
        const int draws = glspy::count("glDrawElements");
        EXPECT_GE(draws, c.breaks ? 5 : 1) << c.name;
        if (c.breaks && c.batching) {
            EXPECT_EQ(5, draws) << "red, blue, red, half red, red";
        }
        EXPECT_LE(draws, c.maxDraws) << c.name;
        // One more: the frame's projection, which the set-up loads.
        EXPECT_LE(glspy::count("glLoadMatrixf"), c.maxMatrixLoads + 1) << c.name;
        EXPECT_TRUE(pixelIs(30, 30, 255, 0, 0)) << c.name;
    }
    oglSetBatching(true);
}
