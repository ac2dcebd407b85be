#include "font.h"
#include "font_testutil.h"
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

    static std::vector<float> bounds(const Sprite& s)
    {
        float x0, y0, x1, y1;
        s.ownBounds(&x0, &y0, &x1, &y1);
        return {x0, y0, x1, y1};
    }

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
    EXPECT_FLOAT_EQ(field->graphics().r, 0x33 / 255.0f);
    EXPECT_FLOAT_EQ(field->graphics().b, 0x99 / 255.0f);

    field->setText("C");
    EXPECT_STREQ(field->getText(), "C");
    EXPECT_EQ(bounds(*field), (std::vector<float>{0, -3, 2, 1}));
    field->setLetterSpacing(2);
    EXPECT_EQ(field->getLetterSpacing(), 2);

    // Malformed UTF-8 shows nothing.
    field->setText("\xC3\x28");
    EXPECT_TRUE(field->graphics().indices.empty());
    EXPECT_EQ(bounds(*field), empty);

    // Characters without glyphs: degenerate quads at 0, finite bounds.
    field->setText("\x01\x02");
    EXPECT_EQ(bounds(*field), (std::vector<float>{0, 0, 0, 0}));

    // In red at (20, 30): A covers x 1..3, y -5..-1 of the fixture's white.
    field->setText("A");
    field->setTextColor(0xFF0000);
    field->transform().setXY(20, 30);
    render(field);
    EXPECT_TRUE(pixelIs(21, 25, 255, 0, 0));
    EXPECT_TRUE(pixelIs(23, 29, 255, 0, 0));
    EXPECT_TRUE(pixelIs(20, 25, 0, 0, 0));
    EXPECT_TRUE(pixelIs(21, 30, 0, 0, 0));
    field.reset();

    auto fontless = adoptRef(new TextField(&app, nullptr, "AB"));
    EXPECT_EQ(bounds(*fontless), empty);
    EXPECT_TRUE(fontless->graphics().indices.empty());
}

TEST_F(TextFields, PackedTrueTypeField)
{
    TTBMFont* font = new TTBMFont(&app, dejaVu(), 20, "Hi", false, nullptr);
    auto field = adoptRef(new TextField(&app, font, "Hi"));
    font->unref();
    float x0, y0, x1, y1;
    font->getBounds("Hi", 0, &x0, &y0, &x1, &y1);
    EXPECT_EQ(bounds(*field), (std::vector<float>{x0, y0, x1, y1}));
    field->setTextColor(0x00FF00);
    EXPECT_EQ(field->graphics().g, 1);
    field->setText("H");
    EXPECT_EQ(field->graphics().vertices.size(), 4u);
}

TEST_F(TextFields, TrueTypeFieldRendersItsOwnTexture)
{
    auto font = adoptRef(new TTFont(&app, dejaVu(), 30, false, nullptr));
    TTTextField* field = new TTTextField(&app, font);
    EXPECT_EQ(field->textureData(), nullptr);
    EXPECT_EQ(bounds(*field), empty);

    field->setText("H");
    const TextureData* first = field->textureData();
    ASSERT_NE(first, nullptr);
    float x0, y0, x1, y1;
    font->getBounds("H", 0, &x0, &y0, &x1, &y1);
    EXPECT_EQ(bounds(*field), (std::vector<float>{x0, y0, x1, y1}));
    const GraphicsBase& g = field->graphics();
    EXPECT_EQ(g.mode, static_cast<GLenum>(GL_TRIANGLE_STRIP));
    EXPECT_EQ(g.vertices[0], (Point2<float>{x0 - 1, y0 - 1})) << "one pixel of margin on top and left";
    EXPECT_EQ(g.vertices[2], (Point2<float>{x1 + 1, y1 + 1}));
    EXPECT_EQ(g.indices, (std::vector<uint16_t>{0, 1, 3, 2}));

    field->setTextColor(0xFF0000);
    EXPECT_EQ(field->textureData(), first) << "colour only tints";
    field->setText("H");
    EXPECT_EQ(field->textureData(), first) << "same text, no re-render";
    field->setLetterSpacing(0);
    EXPECT_EQ(field->textureData(), first) << "same spacing, no re-render";

    // Drawn in red: the left stem of H, half way down.
    field->transform().setXY(10, 40);
    render(field);
    EXPECT_TRUE(pixelIs(10 + int(x0) + 1, 40 + int((y0 + y1) / 2), 255, 0, 0));
    EXPECT_TRUE(pixelIs(10 + int(x0) - 2, 40 + int((y0 + y1) / 2), 0, 0, 0));

    field->setText("HH");
    EXPECT_NE(field->textureData(), nullptr);
    EXPECT_EQ(field->getTextColor(), 0xFF0000u);
    EXPECT_FALSE(field->graphics().isWhite);

    // Nothing with a glyph: no image, empty bounds (its pixel bounds were
    // never set, so nothing may be sized from them).
    field->setText("\x01\x02");
    EXPECT_EQ(field->textureData(), nullptr);
    EXPECT_EQ(bounds(*field), empty);
    field->setText("");
    EXPECT_EQ(bounds(*field), empty);
    field->unref();

    // The texture goes with the field; the font with its last holder.
    auto other = adoptRef(new TTTextField(&app, font, "Hi"));
    font.reset();
    EXPECT_EQ(gtexture_textureCount(), 1);
    other.reset();
    EXPECT_EQ(gtexture_textureCount(), 0);
}

TEST_F(TextFields, TrueTypeFieldAtLogicalScale)
{
    app.setLogicalDimensions(320, 480);
    app.setResolution(640, 960);
    app.setLogicalScaleMode(5);
    TTFont* font = new TTFont(&app, dejaVu(), 10, false, nullptr);
    auto field = adoptRef(new TTTextField(&app, font, "H"));
    font->unref();
    float x0, y0, x1, y1;
    font->getBounds("H", 0, &x0, &y0, &x1, &y1);
    EXPECT_EQ(bounds(*field), (std::vector<float>{x0, y0, x1, y1}));
    EXPECT_EQ(field->graphics().vertices[0], (Point2<float>{x0 - 0.5f, y0 - 0.5f})) << "half a logical unit";
}

} // namespace
