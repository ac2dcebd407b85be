#pragma once

#include <vector>

#include "graphicsbase.h"
#include "textfieldbase.h"

class TTFont;
struct TextureData;

// A text field drawn with a TrueType font as glyph quads from the font's
// glyph pages (one batch per page the text uses), so that fields of one font
// and colour draw together. Changing the text lays out glyphs the font has
// already rendered; the colour tints the quads.
class TTTextField : public TextFieldBase
{
public:
    // The font is referenced.
    TTTextField(Application* application, TTFont* font);
    TTTextField(Application* application, TTFont* font, const char* text);
    ~TTTextField() override;

    void drawSelf(const Matrix& worldMatrix, float sx, float sy, float ex, float ey) override;

    // The quads on the font's first glyph page (empty when there are none).
    const GraphicsBase& graphics() const;
    // One batch per glyph page of the font, as far as the text reaches.
    const std::vector<GraphicsBase>& pageGraphics() const { return graphics_; }

private:
    void createGraphics() override;
    // Tints the quads: the glyphs stay.
    void applyColor() override;

    TTFont* font_;
    std::vector<GraphicsBase> graphics_;
};
