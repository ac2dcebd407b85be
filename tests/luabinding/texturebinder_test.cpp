/*
 * Tests of the texture bindings. The fixture binds TextureBase, Texture, TexturePack, the region
 * class and Bitmap when the state lacks them. It writes three solid PNGs and a pack description to
 * fresh drives, and after the state closes it checks that no texture is left. The cases cover
 * Texture options and delayed loading, the two TexturePack forms and their location keys, regions,
 * bitmaps and release on collection.
 */
#include "bindertestutil.h"

#include <memory>

#include "bitmapbinder.h"
#include "bitmapdatabinder.h"
#include "fixtures/images/imagefixtures.h"
#include "glsurface.h"
#include "gtexture.h"
#include "texturebasebinder.h"
#include "texturebinder.h"
#include "texturepackbinder.h"

namespace {

// The texture classes on top of the engine's, with images on fresh drives
// and a live texture registry on a headless surface.
class TextureBinderTest : public BinderTest
{
protected:
    // The surface and texture registry are set up before the state. Teardown undoes them in
    // reverse order, after the state is closed.
    void SetUp() override
    {
        std::string error;
        surface_ = glsurface_createHeadless(16, 16, &error);
        ASSERT_TRUE(surface_) << error;
        gtexture_init();
        BinderTest::SetUp();
        // The binders are built only when TextureBase is not yet a global, so a state that already
        // has them is not bound again. Each binder is a local kept only for what its constructor
        // does.
        if (luaGlobalIsNil(L, "TextureBase")) {
            TextureBaseBinder textureBase(L);
            TextureBinder texture(L);
            TexturePackBinder texturePack(L);
            BitmapDataBinder textureRegion(L);
            BitmapBinder bitmap(L);
        }
        // The sizes give known answers: red 10x6, green 4x8 and blue 6x6.
        writeImage("red.png", 10, 6, 255, 0, 0);
        writeImage("green.png", 4, 8, 0, 255, 0);
        writeImage("blue.png", 6, 6, 0, 0, 255);
        // Each pack line is name, x, y, width, height and four more numbers. getLocation returns
        // all eight.
        writeText("pack.txt", "red,0,0,4,8,1,2,3,4\ngreen,4,0,4,8,0,0,0,0\n");
    }

    void TearDown() override
    {
        BinderTest::TearDown(); // closes the state: every texture is released
        // Closing the state must have released every texture before the registry is cleaned up.
        EXPECT_EQ(gtexture_textureCount(), 0);
        gtexture_cleanup();
        surface_.reset();
    }

    // Every pixel is the given colour with alpha 255. On failure the ASSERT returns from this
    // helper only, not from the test.
    void writeImage(const std::string& name, int w, int h, uint8_t r, uint8_t g, uint8_t b)
    {
        std::vector<uint8_t> rgba;
        for (int i = 0; i < w * h; ++i)
            rgba.insert(rgba.end(), {r, g, b, 255});
        ASSERT_TRUE(imagefixtures::writeRgbaPng(drives_.resource(name), w, h, rgba));
    }

    void writeText(const std::string& name, const std::string& text)
    {
        // The text's bytes are written as they are, and the result is not checked.
        imagefixtures::writeFile(drives_.resource(name), std::vector<uint8_t>(text.begin(), text.end()));
    }

    imagefixtures::Drives drives_{"texturebinder"};
    std::unique_ptr<GLSurface> surface_;
};

} // namespace

TEST_F(TextureBinderTest, TextureNewAndItsOptions)
{
    // The format and wrap constants are strings, also reachable from an instance, as t.CLAMP
    // shows. Option fields set to nil are accepted. Each bad option fails against a file that does
    // not exist, which shows the options are checked before the file.
    EXPECT_EQ(output(R"(
        local t = Texture.new("red.png")
        print(t:getWidth(), t:getHeight(), Texture.RGB565, TextureBase.REPEAT, t.CLAMP)
        t = Texture.new("red.png", true, {wrap = Texture.REPEAT, format = "rgba4444", transparentColor = 0xff0000})
        print(t:getWidth())
        t = Texture.new("red.png", false, {wrap = nil, format = nil})
        print(t:getHeight())
        -- every option is checked before the file is looked at
        print(pcall(Texture.new, "missing.png", false, {format = "rgb"}))
        print(pcall(Texture.new, "missing.png", false, {wrap = "mirror"}))
        print(pcall(Texture.new, "missing.png", false, {wrap = 1}))
        print(pcall(Texture.new, "missing.png", false, 5))
        print(pcall(Texture.new, "missing.png", false, {transparentColor = "red"}))
        print(pcall(Texture.new))
        print(pcall(Texture.new, "missing.png"))
    )"),
              "10\t6\trgb565\trepeat\tclamp\n"
              "10\n"
              "6\n"
              "false\ttest:9: Parameter 'format' must be one of the accepted values.\n"
              "false\ttest:10: Parameter 'wrap' must be one of the accepted values.\n"
              "false\ttest:11: Parameter 'wrap' must be one of the accepted values.\n"
              "false\ttest:12: bad argument #3 to '?' (table expected, got number)\n"
              "false\ttest:13: bad argument #3 to '?' (field 'transparentColor': number expected, got string)\n"
              "false\ttest:14: bad argument #1 to '?' (string expected, got no value)\n"
              "false\ttest:15: missing.png: No such file or directory.\n");
}

TEST_F(TextureBinderTest, DelayedTextures)
{
    // A delayed texture with a width and a non-zero height takes that size without reading a file.
    // Otherwise, or with a non-number size, the file is loaded at once. Sizes of 1e12 and 2^31 + 5
    // are capped to 8192. loadFromFile then gives blue's 6x6. A placeholder does not stand in for
    // a plain load of the same name, so gone.png still fails.
    EXPECT_EQ(output(R"(
        local t = Texture.new("later.png", false, {delayed = true, width = 20, height = 12})
        print(t:getWidth(), t:getHeight())
        -- no height, or width 0: the file is loaded at once
        print(pcall(Texture.new, "other.png", false, {delayed = true, width = 64}))
        print(pcall(Texture.new, "other.png", false, {delayed = true, width = 0, height = 5}))
        -- another delayed texture of one name is one of its own: no file is read
        print(Texture.new("later.png", false, {delayed = true, width = 1, height = 1}):getWidth())
        print(Texture.new("red.png", false, {delayed = true, width = "x", height = 5}):getWidth())
        -- sizes are capped before they are rounded up
        local big = Texture.new("big.png", false, {delayed = true, width = 1e12, height = 2^31 + 5})
        print(big:getWidth(), big:getHeight())
        t:loadFromFile("blue.png")
        print(t:getWidth(), t:getHeight())
        print(pcall(t.loadFromFile, t, "missing.png"))
        print(pcall(t.loadFromFile, t, "missing.png", false, {format = "x"}))
        -- a plain load reads its file, whatever delayed texture bears its name
        local placeholder = Texture.new("red.png", false, {delayed = true, width = 2, height = 2})
        print(Texture.new("red.png"):getWidth(), placeholder:getWidth())
        local gone = Texture.new("gone.png", false, {delayed = true, width = 2, height = 2})
        print(pcall(Texture.new, "gone.png"))
    )"),
              "20\t12\n"
              "false\ttest:5: other.png: No such file or directory.\n"
              "false\ttest:6: other.png: No such file or directory.\n"
              "1\n"
              "10\n"
              "8192\t8192\n"
              "6\t6\n"
              "false\ttest:15: missing.png: No such file or directory.\n"
              "false\ttest:16: Parameter 'format' must be one of the accepted values.\n"
              "10\t2\n"
              "false\ttest:21: gone.png: No such file or directory.\n");
}

TEST_F(TextureBinderTest, TexturePackForms)
{
    // The described pack takes its image's size, 10x6, and an unknown wrap value passes. The
    // packed list places red, green and blue in a row at x 2, 16 and 24, a gap of 4 between images
    // and a border of 2. With padding 0 the single 10x6 image sits at 0, 0 in a 16x8 texture. An
    // empty pack is 0 wide and every location is nil.
    EXPECT_EQ(output(R"(
        local p = TexturePack.new("pack.txt", "red.png", true, {wrap = "ignored", format = "rgb888"})
        print(p:getWidth(), p:getHeight())
        print(p:getLocation(1))
        print(p:getLocation("green"))
        local q = TexturePack.new({"red.png", "green.png", "blue.png"})
        print(q:getLocation("red.png"))
        print(q:getLocation(2))
        print(q:getLocation(3))
        q = TexturePack.new({"red.png"}, 0)
        print(q:getWidth(), q:getHeight(), q:getLocation(1))
        local empty = TexturePack.new({})
        print(empty:getWidth(), empty:getLocation(1))
        print(pcall(TexturePack.new, "pack.txt", 1))
        print(pcall(TexturePack.new))
        print(pcall(TexturePack.new, {"red.png", {}}))
        print(pcall(TexturePack.new, "none.txt", "red.png"))
        print(pcall(TexturePack.new, "pack.txt", "none.png"))
        print(pcall(TexturePack.new, {"red.png"}, 2, false, {format = "x"}))
    )"),
              "10\t6\n"
              "0\t0\t4\t8\t1\t2\t3\t4\n"
              "4\t0\t4\t8\t0\t0\t0\t0\n"
              "2\t2\t10\t6\t0\t0\t0\t0\n"
              "16\t2\t4\t8\t0\t0\t0\t0\n"
              "24\t2\t6\t6\t0\t0\t0\t0\n"
              "16\t8\t0\t0\t10\t6\t0\t0\t0\t0\n"
              "0\tnil\tnil\tnil\tnil\tnil\tnil\tnil\tnil\n"
              "false\ttest:14: Bad argument to 'TexturePack.new'. Candidates are TexturePack.new(table) and "
              "TexturePack.new(string, string).\n"
              "false\ttest:15: Bad argument to 'TexturePack.new'. Candidates are TexturePack.new(table) and "
              "TexturePack.new(string, string).\n"
              "false\ttest:16: bad argument #1 to '?' (string expected at position 2, got table)\n"
              "false\ttest:17: none.txt: No such file or directory.\n"
              "false\ttest:18: none.png: No such file or directory.\n"
              "false\ttest:19: Parameter 'format' must be one of the accepted values.\n");
}

// Packing that cannot succeed is an error, not a texture of garbage.
TEST_F(TextureBinderTest, TexturePackTooLarge)
{
    // 2040 pixels plus the padding of 8 on each side exceed 2048, so the error names the image. A
    // padding of -1 gives the general message.
    writeImage("wide.png", 2040, 1, 9, 9, 9);
    EXPECT_EQ(output(R"(
        print(pcall(TexturePack.new, {"wide.png", "red.png"}, 8))
        print(pcall(TexturePack.new, {"red.png"}, -1))
    )"),
              "false\ttest:2: wide.png: the image does not fit in one texture of at most 2048x2048 pixels.\n"
              "false\ttest:3: The images do not fit in one texture of at most 2048x2048 pixels.\n");
}

TEST_F(TextureBinderTest, GetLocationKeys)
{
    // Number keys are truncated: 2.9 is entry 2 at x 4, and 1.5 is entry 1 at x 0. 0, 3, -1, 1e300
    // and NaN all give nil. A string is only a name, so "2" misses. The brackets keep just the
    // first result.
    EXPECT_EQ(output(R"(
        local p = TexturePack.new("pack.txt", "red.png")
        print((p:getLocation(2)), (p:getLocation(2.9)), (p:getLocation(1.5)))
        print(p:getLocation(0))
        print((p:getLocation(3)), (p:getLocation(-1)), (p:getLocation(1e300)), (p:getLocation(0/0)))
        print((p:getLocation("red")), (p:getLocation("blue")), (p:getLocation("2")))
        print(pcall(p.getLocation, p, {}))
        print(pcall(p.getLocation, p))
    )"),
              "4\t4\t0\n"
              "nil\tnil\tnil\tnil\tnil\tnil\tnil\tnil\n"
              "nil\tnil\tnil\tnil\n"
              "0\tnil\tnil\n"
              "false\ttest:7: bad argument #2 to '?' (number or string expected, got table)\n"
              "false\ttest:8: bad argument #2 to '?' (number or string expected, got no value)\n");
}

TEST_F(TextureBinderTest, TextureRegions)
{
    // With no region given, it is the whole 10x6 texture. A region may exceed the texture, as with
    // 32x32. setRegion truncates toward zero (1.9 to 1, -2.9 to -2), and nil or missing later
    // values become 0. TextureRegion.new needs all four of x, y, width and height, so leaving out
    // height fails as argument #5.
    EXPECT_EQ(output(R"(
        local t = Texture.new("red.png")
        print(TextureRegion.new(t):getRegion())
        local r = TextureRegion.new(t, 0, 0, 32, 32)
        print(r:getRegion())
        r:setRegion(1, 2, 3, 4, 5, 6, 7, 8)
        print(r:getRegion())
        r:setRegion(1.9, -2.9, 3, 4, nil, 6)
        print(r:getRegion())
        print(TextureRegion.new(TexturePack.new({})):getRegion())
        print(pcall(TextureRegion.new, t, 0, 0, 32))
        print(pcall(TextureRegion.new, Sprite.new()))
        print(pcall(r.setRegion, r, 1, 2, 3, "x"))
    )"),
              "0\t0\t10\t6\t0\t0\t0\t0\n"
              "0\t0\t32\t32\t0\t0\t0\t0\n"
              "1\t2\t3\t4\t5\t6\t7\t8\n"
              "1\t-2\t3\t4\t0\t6\t0\t0\n"
              "0\t0\t0\t0\t0\t0\t0\t0\n"
              "false\ttest:11: bad argument #5 to '?' (number expected, got no value)\n"
              "false\ttest:12: bad argument #1 to '?' (TextureBase expected, got table)\n"
              "false\ttest:13: bad argument #5 to '?' (number expected, got string)\n");
}

TEST_F(TextureBinderTest, Bitmaps)
{
    // The anchor 0.5, 1 moves the 10x6 bounds to -5, -6. The 4x4 region with extras 1, 1, 1, 1 is
    // 6x6, so its bounds start at -3, -6. The region-built bitmap stays on the stage until the
    // state closes, and teardown's count check covers it.
    EXPECT_EQ(output(R"(
        local t = Texture.new("red.png")
        local b = Bitmap.new(t)
        print(b:getWidth(), b:getHeight(), b:getAnchorPoint())
        b:setAnchorPoint(0.5, 1)
        print(b:getAnchorPoint())
        print(b:getBounds(b))
        local r = TextureRegion.new(t, 0, 0, 4, 4, 1, 1, 1, 1)
        b:setTextureRegion(r)
        print(b:getBounds(b))
        b:setTexture(t)
        print(b:getWidth())
        local fromRegion = Bitmap.new(r)
        print(fromRegion:getWidth(), fromRegion:getHeight())
        stage:addChild(fromRegion)
        print(pcall(Bitmap.new, Sprite.new()))
        print(pcall(Bitmap.new, 5))
        print(pcall(b.setAnchorPoint, b, 1))
        print(pcall(b.setTexture, b, r))
        print(pcall(b.setTextureRegion, b, t))
        print(pcall(b.setTexture, Sprite.new(), t))
    )"),
              "10\t6\t0\t0\n"
              "0.5\t1\n"
              "-5\t-6\t10\t6\n"
              "-3\t-6\t6\t6\n"
              "10\n"
              "6\t6\n"
              "false\ttest:16: bad argument #1 to '?' (TextureBase or TextureRegion expected, got table)\n"
              "false\ttest:17: bad argument #1 to '?' (TextureBase or TextureRegion expected, got number)\n"
              "false\ttest:18: bad argument #3 to '?' (number expected, got no value)\n"
              "false\ttest:19: bad argument #2 to '?' (TextureBase expected, got table)\n"
              "false\ttest:20: bad argument #2 to '?' (TextureRegion expected, got table)\n"
              "false\ttest:21: bad argument #1 to '?' (Bitmap expected, got table)\n");
}

// What scripts drop is released: no texture outlives its last holder.
TEST_F(TextureBinderTest, CollectedObjectsReleaseTheirTextures)
{
    // The pack's texture is held only through the region and bitmap, and the bitmap has since
    // switched to t. Once both locals are dropped and collected, nothing holds a texture.
    EXPECT_EQ(run(R"(
        local t = Texture.new("red.png")
        local b = Bitmap.new(TextureRegion.new(TexturePack.new({"green.png"}), 0, 0, 2, 2))
        b:setTexture(t)
        t = nil b = nil
    )"),
              "");
    collect();
    collect();
    EXPECT_EQ(gtexture_textureCount(), 0);
}

// From the prologue's "texturepack.lua".
TEST_F(TextureBinderTest, TexturePackGetTextureRegion)
{
    // A region carries its pack location. An unknown index or name gives nil. The bitmap from
    // "red" is 8 wide: its width of 4 plus the extras 1 and 3. This error names 'getTextureRegion'
    // and has no position prefix.
    EXPECT_EQ(output(R"(
        local p = TexturePack.new("pack.txt", "red.png")
        local r = p:getTextureRegion(1)
        print(r:getRegion())
        print(p:getTextureRegion("green"):getRegion())
        print(p:getTextureRegion(3), p:getTextureRegion("blue"))
        print(Bitmap.new(p:getTextureRegion("red")):getWidth())
        print(pcall(p.getTextureRegion, p, {}))
    )"),
              "0\t0\t4\t8\t1\t2\t3\t4\n"
              "4\t0\t4\t8\t0\t0\t0\t0\n"
              "nil\tnil\n"
              "8\n"
              "false\tbad argument #1 to 'getTextureRegion' (number or string expected, got table)\n");
}
