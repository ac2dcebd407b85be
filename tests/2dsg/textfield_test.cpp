/*
 * Tests the text fields against font fixtures, through the FontScene fixture and its helpers for
 * paths, rendering and pixel checks. Each test builds a font and a field over it. It checks the
 * field's bounds and GraphicsBase batch, then draws the field and samples pixels. Bitmap fonts are
 * drawn with TextField, and so are TTBMFont fonts, packed when made. TTTextField draws TTFont
 * glyphs from pages that the font creates on demand and fields share. The cases also cover glyphs
 * without a character, drawing every field in one call, 1-bit strikes, the refusal of fonts that
 * cannot be drawn, and logical scale.
 */
#include <cstring>
#include <memory>
#include <string>

#include "dib.h"
#include "font.h"
#include "font_testutil.h"
#include "ogl_glspy.h"
#include "texturemanager.h"
#include "refptr.h"
#include "textfield.h"
#include "texturebase.h"
#include "ttbmfont.h"
#include "ttfont.h"
#include "tttextfield.h"

namespace {

class TextFields : public FontScene
{
protected:
    TextFields() : FontScene("textfield") {}

    // Reads a sprite's own bounds as {minx, miny, maxx, maxy}, so whole boxes compare in one
    // EXPECT_EQ.
    static std::vector<float> bounds(const Sprite& s)
    {
        float x0, y0, x1, y1;
        s.ownBounds(&x0, &y0, &x1, &y1);
        return {x0, y0, x1, y1};
    }

    // The bounds reported when nothing is laid out: the minimum at 1e30 and the maximum at -1e30.
    const std::vector<float> empty{1e30f, 1e30f, -1e30f, -1e30f};
};

TEST_F(TextFields, BitmapFontField)
{
    auto font = adoptRef(new Font(&app, fixture("tiny.fnt").c_str(), fixture("tiny.png").c_str(), false, nullptr));
    auto field = adoptRef(new TextField(&app, font, "AB"));
    font.reset(); // the field holds its own reference
    EXPECT_EQ(bounds(*field), (std::vector<float>{1, -5, 6, 1}));
    EXPECT_EQ(field->getTextColor(), 0u);
    EXPECT_FALSE(field->graphics().isWhite) << "black";

    field->setTextColor(0x336699);
    EXPECT_EQ(field->getTextColor(), 0x336699u);
    // Each byte of 0x336699 becomes a channel from 0 to 1, e.g. 0x33 / 255 = 0.2 for red.
    EXPECT_FLOAT_EQ(field->graphics().r, 0x33 / 255.0f);
    EXPECT_FLOAT_EQ(field->graphics().b, 0x99 / 255.0f);

    field->setText("C");
    EXPECT_STREQ(field->getText(), "C");
    EXPECT_EQ(bounds(*field), (std::vector<float>{0, -3, 2, 1}));
    field->setLetterSpacing(2);
    EXPECT_EQ(field->getLetterSpacing(), 2);

    // Malformed UTF-8 shows nothing.
    field->setText("\xC3\x28");
    // No triangles are built, and the bounds fall back to the empty box.
    EXPECT_TRUE(field->graphics().indices.empty());
    EXPECT_EQ(bounds(*field), empty);

    // Characters without glyphs are laid out as nothing and take no room.
    field->setText("\x01\x02");
    EXPECT_EQ(bounds(*field), empty);
    field->setText("\x01" "C\x02");
    // Only C is laid out, with the same box as C alone, so the glyphless code in front adds no
    // advance.
    EXPECT_EQ(bounds(*field), (std::vector<float>{0, -3, 2, 1}));

    // In red at (20, 30): A covers x 1..3, y -5..-1 of the fixture's white.
    field->setText("A");
    field->setTextColor(0xFF0000);
    field->transform().setXY(20, 30);
    render(field);
    // (21, 25) is (20 + 1, 30 - 5), A's top-left; (20, 25) and (21, 30) lie just outside and stay
    // black.
    EXPECT_TRUE(pixelIs(21, 25, 255, 0, 0));
    EXPECT_TRUE(pixelIs(23, 29, 255, 0, 0));
    EXPECT_TRUE(pixelIs(20, 25, 0, 0, 0));
    EXPECT_TRUE(pixelIs(21, 30, 0, 0, 0));
    field.reset();

    // With a null font there is nothing to lay out.
    auto fontless = adoptRef(new TextField(&app, nullptr, "AB"));
    EXPECT_EQ(bounds(*fontless), empty);
    EXPECT_TRUE(fontless->graphics().indices.empty());
}

TEST_F(TextFields, PackedTrueTypeField)
{
    TTBMFont* font = new TTBMFont(&app, dejaVu(), 20, "Hi", false, nullptr);
    auto field = adoptRef(new TextField(&app, font, "Hi"));
    // The field keeps the font alive, so font is still usable below after unref.
    font->unref();
    float x0, y0, x1, y1;
    font->getBounds("Hi", 0, &x0, &y0, &x1, &y1);
    // The field's box equals the one the font reports for the same text.
    EXPECT_EQ(bounds(*field), (std::vector<float>{x0, y0, x1, y1}));
    field->setTextColor(0x00FF00);
    EXPECT_EQ(field->graphics().g, 1);
    field->setText("H");
    // One glyph is one quad of four vertices.
    EXPECT_EQ(field->graphics().vertices.size(), 4u);
}

// A character outside a packed font's set takes no room in the field's box,
// wherever it stands: the box is that of the characters drawn.
TEST_F(TextFields, CharactersOutsideThePackedSetTakeNoRoom)
{
    auto font = adoptRef(new TTBMFont(&app, dejaVu(), 20, "'", false, nullptr));
    auto field = adoptRef(new TextField(&app, font.get(), "'"));
    const std::vector<float> alone = bounds(*field);
    // The apostrophe alone must have height, so the comparisons below are not between two empty
    // boxes.
    ASSERT_LT(alone[1], alone[3]);
    // Characters outside the set before, after and around the apostrophe, and a sequence of two
    // bytes.
    for (const char* text : {"'x", "x'", "x'x", "'\xC3\xA9"}) {
        field->setText(text);
        EXPECT_EQ(bounds(*field), alone) << text;
        float x0, y0, x1, y1;
        font->getBounds(text, 0, &x0, &y0, &x1, &y1);
        EXPECT_EQ(bounds(*field), (std::vector<float>{x0, y0, x1, y1})) << text << ": as the font measures it";
    }
}

TEST_F(TextFields, TrueTypeFieldsDrawFromTheFontsGlyphPage)
{
    auto font = adoptRef(new TTFont(&app, dejaVu(), 30, false, nullptr));
    TTTextField* field = new TTTextField(&app, font);
    // A field made without text has no batch and empty bounds.
    EXPECT_TRUE(field->graphics().indices.empty());
    EXPECT_EQ(bounds(*field), empty);
    EXPECT_EQ(gtexture_textureCount(), 0) << "no page before a glyph is drawn";

    field->setText("H");
    ASSERT_EQ(font->pageCount(), 1);
    // One page of kPageSize x kPageSize texels at 2 bytes each.
    EXPECT_EQ(gtexture_getMemoryUsage(), TTFont::kPageSize * TTFont::kPageSize * 2) << "coverage only";
    float x0, y0, x1, y1;
    font->getBounds("H", 0, &x0, &y0, &x1, &y1);
    EXPECT_EQ(bounds(*field), (std::vector<float>{x0, y0, x1, y1}));
    const GraphicsBase& g = field->graphics();
    EXPECT_EQ(g.texture, font->page(0));
    EXPECT_EQ(g.mode, static_cast<GLenum>(GL_TRIANGLES));
    EXPECT_EQ(g.vertices[0], (Point2<float>{x0 - 1, y0 - 1})) << "one pixel of margin all round";
    EXPECT_EQ(g.vertices[2], (Point2<float>{x1 + 1, y1 + 1}));
    // Two triangles per quad: 0-1-2 and 0-2-3.
    EXPECT_EQ(g.indices, (std::vector<uint16_t>{0, 1, 2, 0, 2, 3}));

    // Drawn in red: the left stem of H, half way down.
    field->setTextColor(0xFF0000);
    field->transform().setXY(10, 40);
    render(field);
    // x0 + 1 falls inside the left stem at mid height; x0 - 2 lies left of the glyph and stays
    // black.
    EXPECT_TRUE(pixelIs(10 + int(x0) + 1, 40 + int((y0 + y1) / 2), 255, 0, 0));
    EXPECT_TRUE(pixelIs(10 + int(x0) - 2, 40 + int((y0 + y1) / 2), 0, 0, 0));

    // Another text, another field: the same page, no new texture.
    field->setText("HH");
    // Two glyphs give two quads, so 8 vertices; the colour set before setText is kept.
    EXPECT_EQ(field->graphics().vertices.size(), 8u);
    EXPECT_EQ(field->getTextColor(), 0xFF0000u);
    EXPECT_FALSE(field->graphics().isWhite);
    auto other = adoptRef(new TTTextField(&app, font, "Hi"));
    EXPECT_EQ(other->graphics().texture, font->page(0));
    // other reuses page 0, so there is still one texture across both fields.
    EXPECT_EQ(gtexture_textureCount(), 1);

    // Nothing with a glyph: nothing drawn, empty bounds (its pixel bounds
    // were never set, so nothing may be placed from them).
    field->setText("\x01\x02");
    EXPECT_TRUE(field->graphics().indices.empty());
    EXPECT_EQ(bounds(*field), empty);
    field->setText("");
    EXPECT_EQ(bounds(*field), empty);
    field->unref();

    // The pages go with the font, after its last field.
    font.reset();
    // Dropping this reference leaves the page alive, since other still holds the font.
    EXPECT_EQ(gtexture_textureCount(), 1);
    other.reset();
    // With the last field gone, the font and its page are freed.
    EXPECT_EQ(gtexture_textureCount(), 0);
}

// A sprite showing one batch, to draw a whole text's image as fields once did.
class BatchSprite : public Sprite
{
public:
    using Sprite::Sprite;
    void drawSelf(const Matrix&, float, float, float, float) override { graphics.draw(); }
    GraphicsBase graphics;
};

// Glyph quads give the pixels of the text rendered whole into one image and
// shown as one quad: at both scales, filtered or not, on whole and fractional
// positions.
TEST_F(TextFields, TrueTypeGlyphQuadsMatchTheWholeTextImage)
{
    struct Case { float scale; bool smoothing; float x, y; const char* text; };
    const Case cases[] = {
        {1, false, 3, 30, "Hi, g|"}, {1, true, 3.5f, 30.25f, "Hi, g|"}, {1, false, 2, 40, "Tj4%"},
        {2, false, 2, 20, "Hi g"},  {2, true, 2.25f, 20.5f, "Hi g"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        app.setLogicalDimensions(320, 480);
        app.setResolution(static_cast<int>(320 * c.scale), static_cast<int>(480 * c.scale));
        // Mode 5, with the resolution at exactly scale times the logical size, gives a logical
        // scale of c.scale, as the next line checks.
        app.setLogicalScaleMode(5);
        ASSERT_FLOAT_EQ(app.getLogicalScaleX(), c.scale);
        // 16 / scale logical units, which at scale 2 is 8 units, or 16 pixels as at scale 1.
        auto font = adoptRef(new TTFont(&app, dejaVu(), 16 / c.scale, c.smoothing, nullptr));
        auto field = adoptRef(new TTTextField(&app, font, c.text));
        field->setTextColor(0x33CC99);
        field->transform().setXY(c.x, c.y);
        render(field.get());
        // Keeps the glyph-quad frame, since the next render overwrites image.
        const GLImage quads = image;

        // Widens each byte to a 32-bit code and ends the array with 0 for renderText.
        std::vector<uint32_t> text(c.text, c.text + std::strlen(c.text));
        text.push_back(0);
        int minx, miny, maxx, maxy;
        std::unique_ptr<Dib> dib = font->renderText(text.data(), 0, &minx, &miny, &maxx, &maxy);
        ASSERT_TRUE(dib);
        TextureParameters parameters;
        parameters.filtering = c.smoothing ? TextureParameters::eLinear : TextureParameters::eNearest;
        TextureData* data = app.getTextureManager()->createTextureFromDib(*dib, parameters);
        auto whole = adoptRef(new BatchSprite(&app));
        const float w = float(dib->width()), h = float(dib->height());
        // The quad starts one pixel above and left of the text's box and is divided by the scale
        // into logical units; e.g. minx 5 at scale 2 gives (5 - 1) / 2 = 2.
        const float qx0 = float(minx - 1) / c.scale, qy0 = float(miny - 1) / c.scale;
        const float qx1 = (float(minx - 1) + w) / c.scale, qy1 = (float(miny - 1) + h) / c.scale;
        // The DIB is padded, so texture coordinates stop at the used fraction; e.g. a width of 30
        // padded to 32 gives u = 0.9375.
        const float u = w / float(dib->paddedWidth()), v = h / float(dib->paddedHeight());
        GraphicsBase& g = whole->graphics;
        g.mode = GL_TRIANGLE_STRIP;
        g.texture = data;
        g.vertices = {{qx0, qy0}, {qx1, qy0}, {qx1, qy1}, {qx0, qy1}};
        g.texcoords = {{0, 0}, {u, 0}, {u, v}, {0, v}};
        // Strip order 0, 1, 3, 2 runs top-left, top-right, bottom-left, bottom-right.
        g.indices = {0, 1, 3, 2};
        g.setColor(0x33 / 255.0f, 0xCC / 255.0f, 0x99 / 255.0f, 1);
        whole->transform().setXY(c.x, c.y);
        render(whole.get());
        // The texture can go now that its frame is in image.
        app.getTextureManager()->destroyTexture(data);

        int lit = 0, differ = 0;
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x) {
                // Green counts lit pixels: 0x33CC99 has green in it and the background is black.
                lit += quads.pixel(x, y)[1] > 0;
                // All four bytes must match exactly, with no tolerance.
                differ += std::memcmp(quads.pixel(x, y), image.pixel(x, y), 4) != 0;
            }
        EXPECT_GT(lit, 20) << "the text is drawn";
        EXPECT_EQ(differ, 0);
    }
}

// 1-bit strikes draw as full coverage, with the glyph fields and the packed
// fields alike.
TEST_F(TextFields, OneBitStrikeGlyphsDrawAsTheyAre)
{
    // The expected A, 10 wide and 12 high: '#' is white and '.' is black.
    const std::vector<std::string> a = {
        "##########", "#........#", "#.######.#", "#.#....#.#", "#.#.##.#.#", "#.#.##.#.#",
        "#.#....#.#", "#.######.#", "#........#", "##########", "#.#.#.#.#.", ".#.#.#.#.#",
    };
    for (const char* file : {"strike1bit.ttf", "bitmaponly.ttf"})
        for (bool packed : {false, true}) {
            SCOPED_TRACE(std::string(file) + (packed ? " packed" : ""));
            GStatus status;
            RefPtr<Sprite> field;
            if (packed) {
                auto font = adoptRef(new TTBMFont(&app, fixture(file).c_str(), 16, "AB", false, &status));
                ASSERT_FALSE(status.error()) << status.errorString();
                field = adoptRef<Sprite>(new TextField(&app, font.get(), "AB"));
                static_cast<TextField*>(field.get())->setTextColor(0xFFFFFF);
            } else {
                auto font = adoptRef(new TTFont(&app, fixture(file).c_str(), 16, false, &status));
                ASSERT_FALSE(status.error()) << status.errorString();
                field = adoptRef<Sprite>(new TTTextField(&app, font.get(), "AB"));
                static_cast<TTTextField*>(field.get())->setTextColor(0xFFFFFF);
            }
            field->transform().setXY(10, 20);
            render(field.get());
            // A: left 1, top 12; B (a checkerboard of 8 x 8) 12 pixels on, top 8.
            for (int r = 0; r < 12; ++r)
                for (int col = 0; col < 10; ++col) {
                    const int v = a[r][col] == '#' ? 255 : 0;
                    // With the field at (10, 20), A's first row is at 10 + 1 = 11 and 20 - 12 = 8.
                    EXPECT_TRUE(pixelIs(11 + col, 8 + r, v, v, v)) << "A row " << r;
                }
            for (int r = 0; r < 8; ++r)
                for (int col = 0; col < 8; ++col) {
                    const int v = (r + col) % 2 == 0 ? 255 : 0;
                    // B starts 12 pixels right of A's left edge, at 10 + 12 = 22, with its top at
                    // 20 - 8 = 12.
                    EXPECT_TRUE(pixelIs(22 + col, 12 + r, v, v, v)) << "B row " << r;
                }
        }
}

TEST_F(TextFields, FontsWhoseGlyphsCannotBeDrawnAreRefusedWithTheReason)
{
    struct Case { const char* file; float size; int code; std::string message; };
    const Case cases[] = {
        {"colourstrike.ttf", 16, 6018, ": The font's glyphs are colour bitmaps only, which text cannot show."},
        {"colourstrike.ttf", 12, 6018, ": The font's glyphs are colour bitmaps only, which text cannot show."},
        {"bitmaponly.ttf", 12, 6019, ": The font has bitmap glyphs only, at 16 pixels: no other size can be drawn."},
    };
    for (const Case& c : cases)
        for (bool packed : {false, true}) {
            GStatus status;
            const std::string file = fixture(c.file);
            RefPtr<FontBase> font = packed ? adoptRef<FontBase>(new TTBMFont(&app, file.c_str(), c.size, "A", false, &status))
                                           : adoptRef<FontBase>(new TTFont(&app, file.c_str(), c.size, false, &status));
            EXPECT_EQ(status.errorCode(), c.code) << c.file << " " << c.size;
            // The message is the fixture's full path followed by the reason.
            EXPECT_EQ(std::string(status.errorString() ? status.errorString() : ""), file + c.message);
        }
}

// Fields of one font and colour draw in one call, however many there are;
// changing their texts once the glyphs are there renders nothing again.
TEST_F(TextFields, TrueTypeFieldsOfOneFontBatch)
{
    auto font = adoptRef(new TTFont(&app, dejaVu(), 8, false, nullptr));
    auto stage = adoptRef(new TestStage(&app));
    std::vector<TTTextField*> fields;
    for (int i = 0; i < 300; ++i) {
        auto* field = new TTTextField(&app, font, std::to_string(i).c_str());
        // Ten per row, 6 units apart, with rows 2 units down; e.g. field 123 sits at (18, 24).
        field->transform().setXY(float(i % 10 * 6), float(i / 10 * 2));
        stage->addChild(field, nullptr);
        fields.push_back(field);
        // The stage now holds each field, while fields keeps raw pointers for the renaming loop.
        field->unref();
    }
    {
        glspy::Scope spy;
        render(stage.get());
        // All 300 fields share one font and one colour, and draw in a single glDrawElements.
        EXPECT_EQ(glspy::count("glDrawElements"), 1);
    }
    const int pages = font->pageCount();
    for (int i = 0; i < 300; ++i)
        fields[static_cast<size_t>(i)]->setText(std::to_string(299 - i).c_str());
    // The digits 0 to 9 were all on the pages after the first render, so the new texts add no page
    // and no texture.
    EXPECT_EQ(font->pageCount(), pages);
    EXPECT_EQ(gtexture_textureCount(), pages);
}

TEST_F(TextFields, TrueTypeFieldAtLogicalScale)
{
    app.setLogicalDimensions(320, 480);
    app.setResolution(640, 960);
    // The resolution is twice the logical size, so mode 5 gives a scale of 2.
    app.setLogicalScaleMode(5);
    TTFont* font = new TTFont(&app, dejaVu(), 10, false, nullptr);
    auto field = adoptRef(new TTTextField(&app, font, "H"));
    font->unref();
    float x0, y0, x1, y1;
    font->getBounds("H", 0, &x0, &y0, &x1, &y1);
    EXPECT_EQ(bounds(*field), (std::vector<float>{x0, y0, x1, y1}));
    // The one-pixel glyph margin becomes 1 / 2 = 0.5 logical units at scale 2.
    EXPECT_EQ(field->graphics().vertices[0], (Point2<float>{x0 - 0.5f, y0 - 0.5f})) << "half a logical unit";
}

} // namespace
