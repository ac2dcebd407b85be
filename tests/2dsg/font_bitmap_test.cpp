#include <algorithm>
#include <climits>
#include <cstdint>
#include <tuple>
#include <vector>

#include "font.h"
#include "font_testutil.h"
#include "refptr.h"
#include "textfield.h"
#include "texturebase.h"

namespace {

class BitmapFont : public FontScene
{
protected:
    BitmapFont() : FontScene("fontbitmap") {}

    // The fixture: A (3 x 5, left 1, top 5, advance 4), B (3 x 5, left 0,
    // top 4, advance 5), C (2 x 4, top 3, advance 3), kerning A B -1.
    Font* tiny(GStatus* status = nullptr)
    {
        return new Font(&app, fixture("tiny.fnt").c_str(), fixture("tiny.png").c_str(), false, status);
    }

    static std::vector<uint32_t> wide(const char* text)
    {
        std::vector<uint32_t> out;
        for (const char* p = text; *p; ++p)
            out.push_back(static_cast<unsigned char>(*p));
        out.push_back(0);
        return out;
    }
};

TEST_F(BitmapFont, BMFileLayoutKerningAndLineBreaks)
{
    GStatus status;
    auto font = adoptRef<Font>(tiny(&status));
    ASSERT_FALSE(status.error()) << status.errorString();
    EXPECT_TRUE(font->tintable());
    EXPECT_FLOAT_EQ(font->getLineHeight(), 8);
    EXPECT_FLOAT_EQ(font->getAscender(), 6);
    EXPECT_EQ(font->getFontType(), 0);

    GraphicsBase g;
    font->drawText(&g, wide("AB").data(), 1, 0, 0, 0);
    ASSERT_EQ(g.vertices.size(), 8u);
    ASSERT_EQ(g.indices, (std::vector<uint16_t>{0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7}));
    // A: pen 0, left 1, top 5.
    EXPECT_EQ(corner(g, 0, 0), (Point2<float>{1, -5}));
    EXPECT_EQ(corner(g, 0, 2), (Point2<float>{4, 0}));
    // B: pen 4, kerned by -1, top 4.
    EXPECT_EQ(corner(g, 1, 0), (Point2<float>{3, -4}));
    EXPECT_EQ(corner(g, 1, 2), (Point2<float>{6, 1}));
    // Texture coordinates over the 16 x 8 image.
    EXPECT_EQ(g.texcoords[4], (Point2<float>{4.0f / 16, 0}));
    EXPECT_EQ(g.texcoords[6], (Point2<float>{7.0f / 16, 5.0f / 8}));
    EXPECT_EQ(g.r, 1);
    EXPECT_EQ(g.g, 0);
    EXPECT_FALSE(g.isWhite);

    // Line feed: floor(5 x 1.5) = 7 down, pen and kerning start over; the
    // carriage return draws nothing and moves nothing.
    font->drawText(&g, wide("A\r\nB").data(), 1, 1, 1, 0);
    ASSERT_EQ(g.vertices.size(), 16u);
    EXPECT_TRUE(g.isWhite);
    EXPECT_EQ(corner(g, 1, 0), (Point2<float>{0, 0}));
    EXPECT_EQ(corner(g, 1, 2), (Point2<float>{0, 0}));
    EXPECT_EQ(corner(g, 3, 0), (Point2<float>{0, 3}));
    EXPECT_EQ(corner(g, 3, 2), (Point2<float>{3, 8}));

    // Letter spacing comes after each glyph, unrounded.
    font->drawText(&g, wide("AC").data(), 1, 1, 1, 0.5f);
    EXPECT_EQ(corner(g, 1, 0).x, 4.5f);

    float x0, y0, x1, y1;
    font->getBounds("AB", 0, &x0, &y0, &x1, &y1);
    EXPECT_EQ((std::vector<float>{x0, y0, x1, y1}), (std::vector<float>{1, -5, 6, 1}));
    font->getBounds("\x01\x02", 0, &x0, &y0, &x1, &y1);
    EXPECT_EQ((std::vector<float>{x0, y0, x1, y1}), (std::vector<float>{1e30f, 1e30f, -1e30f, -1e30f}));

    struct Case { const char* text; float spacing; int count; float want; };
    const Case cases[] = {
        {"AB", 0, -1, 8},   // 4 - 1 + 5
        {"AB", 0, 1, 3},    // A, then the kerning into B
        {"AB", 0, 0, 0},    // kerning(0, A)
        {"AB", 0, 99, 8},   // past the end: all
        {"AB", 1, -1, 10},
        {"A?B", 0, -1, 8},  // ? has no glyph: A still kerns with B
        {"\xC3\x28", 0, -1, 0},
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(font->getAdvanceX(c.text, c.spacing, c.count), c.want) << c.text << " / " << c.count;
}

TEST_F(BitmapFont, LaterShorterTextLeavesNoStaleQuads)
{
    auto font = adoptRef<Font>(tiny());
    GraphicsBase g;
    font->drawText(&g, wide("ABC").data(), 1, 1, 1, 0);
    font->drawText(&g, wide("A?").data(), 1, 1, 1, 0);
    ASSERT_EQ(g.vertices.size(), 8u);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(corner(g, 1, i), (Point2<float>{0, 0}));
    EXPECT_EQ(std::vector<uint16_t>(g.indices.begin() + 6, g.indices.end()), std::vector<uint16_t>(6, 0));
    font->drawText(&g, wide("").data(), 1, 1, 1, 0);
    EXPECT_TRUE(g.vertices.empty());
    EXPECT_EQ(g.texture, nullptr);
}

TEST_F(BitmapFont, GlyphFileRulesAndErrors)
{
    writeImage("img.png", 16, 8, {});
    const char* common = "common lineHeight=8 base=26\n";
    // page: for 6026, the page the file needs, against the image's 16x8.
    struct Case { const char* file; std::string text; int code; const char* page = nullptr; };
    const Case cases[] = {
        {"nobase.fnt", "common lineHeight=8\nchar id=65 x=0 y=0 width=1 height=1 xoffset=0 yoffset=0 xadvance=1\n",
         6016},
        {"noadvance.fnt", std::string(common) + "char id=65 x=0 y=0 width=1 height=1 xoffset=0 yoffset=0\n", 6016},
        {"noamount.fnt", std::string(common) + "kerning first=1 second=2\n", 6016},
        {"badnumber.fnt", std::string(common) + "char id=65 x=0 y=0 width=1 height=1 xoffset=0 yoffset=4 xadvance=1a\n",
         6016},
        {"huge.fnt", std::string(common) + "char id=65 x=99999999999 y=0 width=1 height=1 xoffset=0 yoffset=0 xadvance=1\n",
         6016},
        // Unknown lines, and a word that only starts like a kind, are ignored.
        {"unknown.fnt", std::string(common) + "chars count=1\ncharacter id\nkernings\npage id=0\n" +
                            "char id=65 x=0 y=0 width=1 height=1 xoffset=0 yoffset=4 xadvance=1", 0},
        // A file without one character (text that is no font) draws nothing:
        // refused, in both forms.
        {"nochars.fnt", std::string(common) + "info face=x\n", 6016},
        {"garbage.fnt", "just some text\nthat is no font\n", 6016},
        {"empty.txt", "0 ", 6016},
        {"nolinefeed.fnt", std::string(common) + "char id=65 x=0 y=0 width=1 height=1 xoffset=0 yoffset=4 xadvance=1", 0},
        // A numeric list with a word in it used to never end.
        {"words.txt", "0 65 0 0 3 5 1 5 256 x 66", 6016},
        {"numbers.txt", "0 65 0 0 3 5 1 5 256 0 66 4 0 3 5 0 4 320 0 67 1", 0},
        // The format's other forms are refused by name, not read as text
        // without a line the reader knows.
        {"binary.fnt", std::string("BMF\x03\x01\x14\0\0\0", 9), 6020},
        {"xml.fnt", "\xEF\xBB\xBF<?xml version=\"1.0\"?>\n<font><common lineHeight=\"8\" base=\"6\"/></font>\n", 6020},
        {"json.fnt", "\n  {\"common\": {\"lineHeight\": 8, \"base\": 6}, \"chars\": []}", 6020},
        // Glyphs on a second page cannot be cut from the one image given.
        {"twopages.fnt", std::string(common) + "page id=0 file=\"big letters.png\"\npage id=1 file=small.png\n" +
                             "char id=65 x=0 y=0 width=1 height=1 xoffset=0 yoffset=4 xadvance=1 page=1\n", 6025},
        // One page said twice is one page.
        {"samepage.fnt", std::string(common) + "page id=0 file=\"img.png\"\npage id=0 file=\"img.png\"\n" +
                             "char id=65 x=0 y=0 width=1 height=1 xoffset=0 yoffset=4 xadvance=1 page=0\n", 0},
        // A file made for a larger page than the image (an HD glyph file
        // beside the SD image), by the size it states or where its glyphs
        // lie; a glyph that draws nothing lies nowhere.
        {"hd.fnt", "common lineHeight=8 base=6 scaleW=32 scaleH=16\n"
                   "char id=65 x=0 y=0 width=1 height=1 xoffset=0 yoffset=4 xadvance=1\n", 6026, "32x16"},
        {"beyond.fnt", std::string(common) + "char id=65 x=0 y=0 width=1 height=1 xoffset=0 yoffset=4 xadvance=1\n" +
                           "char id=66 x=12 y=4 width=6 height=4 xoffset=0 yoffset=4 xadvance=1\n", 6026, "18x8"},
        {"below.fnt", std::string(common) + "char id=65 x=10 y=5 width=6 height=4 xoffset=0 yoffset=4 xadvance=1\n",
         6026, "16x9"},
        {"edge.fnt", "common lineHeight=8 base=6 scaleW=16 scaleH=8\n"
                     "char id=65 x=10 y=4 width=6 height=4 xoffset=0 yoffset=4 xadvance=1\n"
                     "char id=32 x=99 y=99 width=0 height=0 xoffset=0 yoffset=0 xadvance=4\n", 0},
        {"beyond.txt", "0 65 0 0 3 5 1 5 256 0 66 14 0 3 5 0 4 320 0", 6026, "17x5"},
        // A glyph before the page's corner is no glyph a tool writes.
        {"left.fnt", std::string(common) + "char id=65 x=-2 y=0 width=4 height=1 xoffset=0 yoffset=4 xadvance=1\n",
         6016},
        {"above.fnt", std::string(common) + "char id=65 x=0 y=-1 width=1 height=1 xoffset=0 yoffset=4 xadvance=1\n",
         6016},
        {"left.txt", "0 65 -1 0 3 5 1 5 256 0", 6016},
    };
    for (const Case& c : cases) {
        writeText(c.file, c.text);
        GStatus status;
        Font* font = new Font(&app, c.file, "img.png", false, &status);
        EXPECT_EQ(status.errorCode(), c.code) << c.file << ": " << status.errorString();
        if (c.code == 6016) {
            EXPECT_EQ(std::string(status.errorString()), std::string(c.file) + ": Error while reading FNT file.");
        }
        if (c.code == 6020) {
            const std::string form = c.text[0] == 'B' ? "binary" : c.text.find('<') != std::string::npos ? "XML" : "JSON";
            EXPECT_EQ(std::string(status.errorString()), std::string(c.file) + ": Bitmap-font files in the " + form +
                                                             " form are not read; save the font in the text form.");
        }
        if (c.code == 6026) {
            EXPECT_EQ(std::string(status.errorString()),
                      std::string(c.file) + " places its glyphs on a page of " + c.page +
                          " pixels, larger than its image img.png (16x8): give it the image it was made with.");
        }
        if (c.code == 6025) {
            EXPECT_EQ(std::string(status.errorString()),
                      std::string(c.file) + " has 2 pages (big letters.png, small.png); a bitmap font takes one image.");
        }
        font->unref();
    }

    GStatus status;
    auto font = adoptRef(new Font(&app, "nolinefeed.fnt", "img.png", false, &status));
    ASSERT_NE(font->glyphTable().find(65), nullptr);
    EXPECT_EQ(font->glyphTable().find(65)->top, 22) << "base 26 - yoffset 4";
    EXPECT_FALSE(font->tintable()) << "no channel keys";
    GraphicsBase g;
    const uint32_t a[] = {65, 0};
    font->drawText(&g, a, 1, 0, 0, 0);
    EXPECT_TRUE(g.isWhite) << "an untinted font draws in white whatever colour is asked";
    font.reset();

    // Extreme values are the file's own: measuring and laying them out stays
    // defined.
    writeText("extremes.fnt", "common lineHeight=2147483647 base=-2147483648\n"
                              "char id=65 x=-1 y=99999 width=2147483647 height=-2147483648 xoffset=-2147483648 "
                              "yoffset=2147483647 xadvance=2147483647\nkerning first=65 second=65 amount=-2147483648\n");
    font.reset(new Font(&app, "extremes.fnt", "img.png", false, &status));
    ASSERT_FALSE(status.error()) << status.errorString();
    EXPECT_EQ(font->glyphTable().find(65)->top, INT_MIN);
    float x0, y0, x1, y1;
    font->getBounds("AA", 1, &x0, &y0, &x1, &y1);
    EXPECT_LE(x0, x1);
    (void)font->getAdvanceX("AA", 1);
    const uint32_t aa[] = {65, 10, 65, 9, 65, 0};
    font->drawText(&g, aa, 1, 1, 1, 1);
    EXPECT_EQ(g.vertices.size(), 20u);
    font.reset();

    // The numeric list: tinted, ascender and line height from the glyphs.
    font.reset(new Font(&app, "numbers.txt", "img.png", false, &status));
    EXPECT_TRUE(font->tintable());
    EXPECT_FLOAT_EQ(font->getAscender(), 6);   // int(5 x 1.25)
    EXPECT_FLOAT_EQ(font->getLineHeight(), 7); // int((5 + 1) x 1.25)
    EXPECT_EQ(font->glyphTable().glyphs.size(), 2u) << "the partial record at the end is dropped";
    font.reset();

    for (const auto& [glyphs, image, missing] :
         {std::tuple{"missing.fnt", "img.png", "missing.fnt"}, std::tuple{"numbers.txt", "nope.png", "nope.png"}}) {
        GStatus s;
        font.reset(new Font(&app, glyphs, image, false, &s));
        EXPECT_EQ(std::string(s.errorString()), std::string(missing) + ": No such file or directory.");
        font.reset();
    }
}

// A page is drawn as it is: without alpha every glyph is an opaque box, so
// the load says so, naming the image; pages with alpha and the numeric
// list's dark-on-light pages (turned into alpha) load quietly.
TEST_F(BitmapFont, PageWithoutAlphaIsNamed)
{
    const char* glyphs = "common lineHeight=8 base=6\nchar id=65 x=0 y=0 width=2 height=2 xoffset=0 yoffset=0 xadvance=2\n";
    writeText("page.fnt", glyphs);
    writeText("numbers.txt", "0 65 0 0 2 2 1 2 256 0");
    writeImage("rgba.png", 8, 8, {});
    ASSERT_TRUE(imagefixtures::writeRgbPng(drives.resource("rgb.png"), 2, 2, std::vector<uint8_t>(12, 200)));
    struct Case { const char* glyphs; const char* image; bool warned; };
    const Case cases[] = {
        {"page.fnt", "rgb.png", true},
        {"page.fnt", "rgba.png", false},
        {"numbers.txt", "rgb.png", false},
    };
    for (const Case& c : cases) {
        GStatus status;
        ::testing::internal::CaptureStderr();
        auto font = adoptRef(new Font(&app, c.glyphs, c.image, false, &status));
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_FALSE(status.error()) << c.image << ": " << status.errorString();
        const std::string warning =
            std::string(c.image) + ": a font page without an alpha channel draws each glyph as an opaque box.";
        EXPECT_EQ(err.find(warning) != std::string::npos, c.warned) << c.glyphs << " / " << c.image << ": " << err;
    }
}

// An image of another size than the glyph file states is loaded and named in
// one line with both sizes and both files: an HD page beside the SD file
// would draw pieces of the glyphs, a padded page draws right, and the sizes
// cannot tell them apart. What the suffix rule picks for the content scale
// counts at its scale, so it says nothing.
TEST_F(BitmapFont, PageOfAnotherSizeIsNamed)
{
    const std::string glyph = "char id=65 x=0 y=0 width=2 height=2 xoffset=0 yoffset=0 xadvance=2\n";
    writeText("sd.fnt", "common lineHeight=8 base=6 scaleW=16 scaleH=8\n" + glyph);
    writeText("width.fnt", "common lineHeight=8 base=6 scaleW=12\n" + glyph);
    writeText("unstated.fnt", "common lineHeight=8 base=6\n" + glyph);
    writeText("numbers.txt", "0 65 0 0 2 2 1 2 256 0");
    writeImage("sd.png", 16, 8, {});
    writeImage("hd.png", 32, 16, {});
    struct Case { const char* glyphs; const char* image; const char* line; };
    const Case cases[] = {
        {"sd.fnt", "hd.png", "sd.fnt gives its page as 16x8 pixels but its image hd.png is 32x16"},
        {"sd.fnt", "sd.png", nullptr},
        {"width.fnt", "sd.png", "width.fnt gives its page as 12x? pixels but its image sd.png is 16x8"},
        {"unstated.fnt", "hd.png", nullptr},
        {"numbers.txt", "hd.png", nullptr},
    };
    const auto load = [&](const char* glyphs, const char* image) {
        ::testing::internal::CaptureStderr();
        GStatus status;
        adoptRef(new Font(&app, glyphs, image, false, &status));
        EXPECT_FALSE(status.error()) << glyphs << " / " << image << ": " << status.errorString();
        return ::testing::internal::GetCapturedStderr();
    };
    for (const Case& c : cases) {
        const std::string err = load(c.glyphs, c.image);
        if (!c.line) {
            EXPECT_EQ(err, "") << c.glyphs << " / " << c.image;
            continue;
        }
        EXPECT_EQ(err.rfind(c.line, 0), 0u) << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        EXPECT_NE(err.find("an HD page beside the SD file"), std::string::npos) << err;
    }
    EXPECT_EQ(load("sd.fnt", "hd.png"), load("sd.fnt", "hd.png")) << "each load says it";

    // The suffix rule at content scale 2: the plain file's numbers against
    // the plain image, though the @2x one loads (also when only that one
    // exists), the @2x file's against the @2x image.
    app.setImageScales({{"@2x", 2}});
    app.setLogicalDimensions(320, 480);
    app.setResolution(640, 960);
    app.setLogicalScaleMode(5);
    writeImage("sd@2x.png", 32, 16, {});
    writeImage("only@2x.png", 32, 16, {});
    writeText("v.fnt", "common lineHeight=8 base=6 scaleW=16 scaleH=8\n" + glyph);
    writeImage("v.png", 16, 8, {});
    writeImage("v@2x.png", 32, 16, {});
    writeText("v@2x.fnt", "common lineHeight=16 base=12 scaleW=32 scaleH=16\n" + glyph);
    EXPECT_EQ(load("sd.fnt", "sd.png"), "");
    EXPECT_EQ(load("sd.fnt", "only.png"), "");
    EXPECT_EQ(load("v.fnt", "v.png"), "");
    // An @2x image of the wrong size is named against the @2x file.
    writeImage("v@2x.png", 64, 32, {});
    EXPECT_EQ(load("v.fnt", "v.png").rfind("v@2x.fnt gives its page as 32x16 pixels but its image v@2x.png is 64x32", 0),
              0u);
}

TEST_F(BitmapFont, HighResolutionGlyphFileVariant)
{
    app.setImageScales({{"@2x", 2}});
    app.setLogicalDimensions(320, 480);
    app.setResolution(640, 960);
    app.setLogicalScaleMode(5);
    ASSERT_FLOAT_EQ(app.getLogicalScaleX(), 2);
    writeImage("v.png", 8, 8, {});
    writeImage("v@2x.png", 16, 16, {});
    writeText("v.fnt", "common lineHeight=8 base=6\nchar id=65 x=0 y=0 width=2 height=2 xoffset=0 yoffset=0 xadvance=2\n");
    writeText("v@2x.fnt",
              "common lineHeight=16 base=12\nchar id=65 x=0 y=0 width=4 height=4 xoffset=0 yoffset=0 xadvance=4\n");
    auto font = adoptRef(new Font(&app, "v.fnt", "v.png", false, nullptr));
    EXPECT_FLOAT_EQ(font->getLineHeight(), 8) << "the variant's pixels at half size";
    EXPECT_FLOAT_EQ(font->getAdvanceX("A", 0), 2);
    font.reset();

    // Without a glyph-file variant, the image's variant scales texture
    // coordinates instead.
    writeText("w.fnt", "common lineHeight=8 base=6\nchar id=65 x=0 y=0 width=2 height=2 xoffset=0 yoffset=0 xadvance=2\n");
    font.reset(new Font(&app, "w.fnt", "v.png", false, nullptr));
    EXPECT_FLOAT_EQ(font->getLineHeight(), 8);
    GraphicsBase g;
    const uint32_t a[] = {65, 0};
    font->drawText(&g, a, 1, 1, 1, 0);
    EXPECT_EQ(g.texcoords[2], (Point2<float>{2.0f / 16 * 2, 2.0f / 16 * 2}));
    font.reset();

    // Each counts in the pixels of its own image: the variant's beyond the
    // variant image, the plain file's beyond the plain image though the
    // variant image loaded is larger.
    GStatus status;
    writeText("v@2x.fnt", "common lineHeight=16 base=12 scaleW=32 scaleH=32\n"
                          "char id=65 x=0 y=0 width=4 height=4 xoffset=0 yoffset=0 xadvance=4\n");
    font.reset(new Font(&app, "v.fnt", "v.png", false, &status));
    EXPECT_EQ(std::string(status.errorString()), "v@2x.fnt places its glyphs on a page of 32x32 pixels, larger than "
                                                 "its image v@2x.png (16x16): give it the image it was made with.");
    writeText("w.fnt", "common lineHeight=8 base=6\nchar id=65 x=7 y=0 width=2 height=2 xoffset=0 yoffset=0 xadvance=2\n");
    font.reset(new Font(&app, "w.fnt", "v.png", false, &status));
    EXPECT_EQ(std::string(status.errorString()), "w.fnt places its glyphs on a page of 9x2 pixels, larger than its "
                                                 "image v.png (8x8): give it the image it was made with.");
}

TEST_F(BitmapFont, DefaultFontMetricsAndDrawing)
{
    Font* font = app.getDefaultFont();
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(app.getDefaultFont(), font) << "made once";
    EXPECT_FLOAT_EQ(font->getLineHeight(), 10);
    EXPECT_FLOAT_EQ(font->getAscender(), 8);
    const BMGlyph* A = font->glyphTable().find(65);
    ASSERT_NE(A, nullptr);
    EXPECT_EQ((std::vector<int>{A->x, A->y, A->width, A->height, A->top, A->advancex}),
              (std::vector<int>{55, 34, 5, 7, 7, 384}));
    EXPECT_EQ(font->glyphTable().find(103)->top, 5);
    EXPECT_EQ(font->glyphTable().find(106)->width, 2);
    EXPECT_EQ(font->glyphTable().find(106)->height, 9);
    EXPECT_EQ(font->glyphTable().glyphs.size(), 95u);

    GraphicsBase g;
    const uint32_t lineFeed[] = {'A', 10, 'B', 0};
    font->drawText(&g, lineFeed, 1, 1, 1, 0);
    EXPECT_EQ(corner(g, 2, 3).y, 10) << "second baseline floor(7 x 1.5) below the first";
    const uint32_t tab[] = {'A', 9, 'B', 0};
    font->drawText(&g, tab, 1, 1, 1, 0);
    EXPECT_EQ(corner(g, 2, 0).x, 26) << "6 for A, then 4 spaces of 5";

    // A in red: its top row is .###. seven pixels above the baseline.
    auto field = adoptRef(new TextField(&app, font, "A"));
    field->setTextColor(0xFF0000);
    field->transform().setXY(10, 20);
    render(field);
    EXPECT_TRUE(pixelIs(12, 13, 255, 0, 0));
    EXPECT_TRUE(pixelIs(10, 13, 0, 0, 0));
    EXPECT_TRUE(pixelIs(10, 14, 255, 0, 0));
    EXPECT_TRUE(pixelIs(12, 12, 0, 0, 0));
}

} // namespace
