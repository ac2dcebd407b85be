/*
 * Tests the two TrueType font kinds against the DejaVu Sans file. TTFont renders a whole string
 * into one image. TTBMFont packs a given set of characters into one shared texture and lays text
 * out like a bitmap font. scaleBy2 puts a 320 x 480 logical stage on a 640 x 960 resolution, so
 * sizes and spacing can be checked at logical scale 2. Each test reads back pixels, glyph boxes,
 * advances or status codes.
 */
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <vector>

#include "dib.h"
#include "font_testutil.h"
#include "gtexture.h"
#include "mytexturepacker.h"
#include "refptr.h"
#include "texturebase.h"
#include "ttbmfont.h"
#include "ttfont.h"

namespace {

class TrueTypeFont : public FontScene
{
protected:
    TrueTypeFont() : FontScene("fonttruetype") {}

    // With logical scale mode 5, these dimensions give 640 / 320 = 2 and 960 / 480 = 2; the
    // asserts stop the test before any size is compared if the mode yields another ratio.
    void scaleBy2()
    {
        app.setLogicalDimensions(320, 480);
        app.setResolution(640, 960);
        app.setLogicalScaleMode(5);
        ASSERT_FLOAT_EQ(app.getLogicalScaleX(), 2);
        ASSERT_FLOAT_EQ(app.getLogicalScaleY(), 2);
    }

    // The fourth byte is alpha; the lit-row checks test it because the rendered glyph's colour
    // channels stay white.
    static int alphaAt(const Dib& dib, int x, int y) { return dib.pixel(x, y)[3]; }
};

TEST_F(TrueTypeFont, RenderedTextStartsOnePixelIn)
{
    GStatus status;
    auto font = adoptRef(new TTFont(&app, dejaVu(), 20, true, &status));
    ASSERT_FALSE(status.error()) << status.errorString();
    EXPECT_EQ(font->getFontType(), 1);

    const uint32_t text[] = {'H', 0};
    int minx = 0, miny = 0, maxx = 0, maxy = 0;
    // The bounds come back through the four pointers. The image adds one blank pixel on each side
    // of the box, hence the + 2 in both directions.
    std::unique_ptr<Dib> dib = font->renderText(text, 0, &minx, &miny, &maxx, &maxy);
    ASSERT_TRUE(dib);
    EXPECT_EQ(dib->width(), maxx - minx + 2);
    EXPECT_EQ(dib->height(), maxy - miny + 2);
    // The row stride is the width rounded up to the next power of two.
    EXPECT_EQ(dib->paddedWidth(), Dib::nextpow2(dib->width()));
    EXPECT_LT(miny, 0) << "H stands on the baseline";
    // Bounds are relative to the baseline with y down, so H spans from a negative miny to exactly
    // 0.
    EXPECT_EQ(maxy, 0);

    auto rowLit = [&](int y) {
        for (int x = 0; x < dib->width(); ++x)
            if (alphaAt(*dib, x, y) > 0)
                return true;
        return false;
    };
    auto columnLit = [&](int x) {
        for (int y = 0; y < dib->height(); ++y)
            if (alphaAt(*dib, x, y) > 0)
                return true;
        return false;
    };
    // Row 0 and column 0 are blank while row 1 and column 1 are lit: the glyph starts exactly one
    // pixel in.
    EXPECT_FALSE(rowLit(0));
    EXPECT_TRUE(rowLit(1)) << "the glyph's top row";
    EXPECT_FALSE(columnLit(0));
    EXPECT_TRUE(columnLit(1)) << "the glyph's left edge";
    EXPECT_FALSE(rowLit(dib->height() - 1));
    EXPECT_EQ(dib->pixel(1, 1)[0], 255) << "colour stays white";

    float x0, y0, x1, y1;
    font->getBounds("H", 0, &x0, &y0, &x1, &y1);
    // getBounds must report the same box that renderText gave for the same text.
    EXPECT_EQ((std::vector<float>{x0, y0, x1, y1}),
              (std::vector<float>{float(minx), float(miny), float(maxx), float(maxy)}));
    // Nothing to measure: the start values stay, min above max.
    font->getBounds("", 0, &x0, &y0, &x1, &y1);
    EXPECT_GT(x0, x1);
    EXPECT_GT(y0, y1);
    const uint32_t none[] = {1, 2, 0};
    EXPECT_FALSE(font->renderText(none, 0, &minx, &miny, &maxx, &maxy)) << "no glyph, no image";

    EXPECT_GT(font->getAdvanceX("HH", 0), font->getAdvanceX("H", 0));
    // A spacing of 3 is added after each of the two glyphs, 6 in all.
    EXPECT_FLOAT_EQ(font->getAdvanceX("HH", 3), font->getAdvanceX("HH", 0) + 6);
    // A count of 1 measures only the first character; a count of 7 is past the end and measures
    // the whole string.
    EXPECT_FLOAT_EQ(font->getAdvanceX("HH", 0, 1), font->getAdvanceX("H", 0));
    EXPECT_FLOAT_EQ(font->getAdvanceX("HH", 0, 7), font->getAdvanceX("HH", 0));
}

TEST_F(TrueTypeFont, SizesFollowTheLogicalScale)
{
    scaleBy2();
    auto font = adoptRef(new TTFont(&app, dejaVu(), 12, false, nullptr));
    // 12 at 144 dpi: 24 pixels per em in both directions.
    EXPECT_EQ(font->face()->size->metrics.x_ppem, 24);
    EXPECT_EQ(font->face()->size->metrics.y_ppem, 24);
    // Size metrics are 26.6 fixed point, so >> 6 gives whole pixels, and dividing by the scale of
    // 2 gives logical units.
    EXPECT_FLOAT_EQ(font->getLineHeight(), float(font->face()->size->metrics.height >> 6) / 2);
    EXPECT_FLOAT_EQ(font->getAscender(), float(font->face()->size->metrics.ascender >> 6) / 2);
    // 0.4 logical is 0.8 pixels, truncated to nothing.
    EXPECT_FLOAT_EQ(font->getAdvanceX("abc", 0.4f), font->getAdvanceX("abc", 0));
    // 0.5 logical is 1 pixel after each of the three letters, which reads back as 3 x 0.5 = 1.5
    // logical.
    EXPECT_FLOAT_EQ(font->getAdvanceX("abc", 0.5f), font->getAdvanceX("abc", 0) + 1.5f);
    font.reset();

    // The packed font must truncate spacing to whole pixels in the same way.
    auto packed = adoptRef(new TTBMFont(&app, dejaVu(), 12, "abc", false, nullptr));
    EXPECT_FLOAT_EQ(packed->getAdvanceX("abc", 0.4f), packed->getAdvanceX("abc", 0));
    EXPECT_FLOAT_EQ(packed->getAdvanceX("abc", 0.5f), packed->getAdvanceX("abc", 0) + 1.5f);
}

TEST_F(TrueTypeFont, PackedGlyphsShareOneTexture)
{
    GStatus status;
    // The repeated a collapses, so eight distinct characters give eight glyphs.
    auto font = adoptRef(new TTBMFont(&app, dejaVu(), 16, "hgfedcbaa", true, &status));
    ASSERT_FALSE(status.error());
    EXPECT_EQ(font->getFontType(), 2);
    const BMGlyphTable& table = font->glyphTable();
    ASSERT_EQ(table.glyphs.size(), 8u);
    const TextureData* data = font->textureData();
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->parameters.filtering, 1);
    // Two bytes per texel over the padded area, rather than full RGBA.
    EXPECT_EQ(gtexture_getMemoryUsage(), data->paddedWidth * data->paddedHeight * 2) << "coverage only";
    std::vector<const BMGlyph*> glyphs;
    for (const auto& entry : table.glyphs) {
        const BMGlyph& g = entry.second;
        EXPECT_GT(g.width, 0);
        EXPECT_LE(g.x + g.width, data->width);
        EXPECT_LE(g.y + g.height, data->height);
        // Each glyph is checked against every earlier one; two boxes are disjoint when one lies
        // wholly left of, right of, above or below the other.
        for (const BMGlyph* other : glyphs)
            EXPECT_TRUE(g.x + g.width <= other->x || other->x + other->width <= g.x || g.y + g.height <= other->y ||
                        other->y + other->height <= g.y)
                << char(g.chr) << " overlaps " << char(other->chr);
        glyphs.push_back(&g);
    }

    // Laid out like a bitmap font: c draws, z has no glyph and stays a
    // degenerate quad; the colour always tints.
    GraphicsBase g;
    const uint32_t text[] = {'a', 'b', 'z', 0};
    // Colour 0, 1, 0 with spacing 0; the batch keeps the green as asked.
    font->drawText(&g, text, 0, 1, 0, 0);
    ASSERT_EQ(g.vertices.size(), 12u);
    EXPECT_NE(corner(g, 1, 2), (Point2<float>{0, 0}));
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(corner(g, 2, i), (Point2<float>{0, 0}));
    EXPECT_EQ(g.g, 1);
    EXPECT_EQ(g.r, 0);
    const BMGlyph* a = table.find('a');
    // The pen starts at 0, so the first corner is the glyph's left offset and its negated top.
    EXPECT_EQ(corner(g, 0, 0), (Point2<float>{float(a->left), float(-a->top)}));
    // The pen for b is a's 26.6 advance in whole pixels plus the a-b kerning; b's left offset then
    // places its corner.
    EXPECT_EQ(corner(g, 1, 0).x, float((a->advancex >> 6) + table.kerning('a', 'b') + table.find('b')->left));
    font.reset();

    // No characters still make a texture of at least 1 x 1.
    font.reset(new TTBMFont(&app, dejaVu(), 16, "", false, &status));
    ASSERT_FALSE(status.error());
    EXPECT_GE(font->textureData()->width, 1);
    EXPECT_GE(font->textureData()->height, 1);
}

TEST_F(TrueTypeFont, LoadErrors)
{
    writeText("notafont.ttf", "this is not a font at all");
    // Only a regular file is read: a folder or a device is refused at once.
    ASSERT_TRUE(std::filesystem::create_directory(drives.resource("folder.ttf")));
    // The symlink exists but leads to a device, so it must be refused like the folder.
    ASSERT_EQ(symlink("/dev/zero", drives.resource("zero.ttf").c_str()), 0);
    struct Case { const char* file; float size; int code; const char* message; };
    const Case cases[] = {
        {"missing.ttf", 12, 6000, "missing.ttf: No such file or directory."},
        {"notafont.ttf", 12, 6012, "notafont.ttf: Error while reading font file."},
        {"folder.ttf", 12, 6024, "folder.ttf: Is a directory."},
        {"zero.ttf", 12, 6024, "zero.ttf: Not a regular file."},
        {dejaVu(), 1e30f, 6017, "Invalid font size."},
    };
    for (const Case& c : cases) {
        GStatus s1, s2;
        // Both kinds load each case and must give the same code, though only TTFont's message is
        // compared. Both are released with unref whatever the status.
        TTFont* font = new TTFont(&app, c.file, c.size, false, &s1);
        TTBMFont* packed = new TTBMFont(&app, c.file, c.size, "ab", false, &s2);
        EXPECT_EQ(s1.errorCode(), c.code) << c.file;
        EXPECT_STREQ(s1.errorString(), c.message);
        EXPECT_EQ(s2.errorCode(), c.code) << c.file;
        font->unref();
        packed->unref();
    }
}

} // namespace
