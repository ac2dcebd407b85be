#pragma once

#include "graphicsbase.h"
#include "textfieldbase.h"

class BMFontBase;

// A text field drawn with a bitmap font (or a packed TrueType font) as one
// batch of glyph quads, rebuilt whenever the text, colour or spacing change.
class TextField : public TextFieldBase
{
public:
    // The font is referenced; without one the field shows nothing.
    TextField(Application* application, BMFontBase* font);
    TextField(Application* application, BMFontBase* font, const char* text);
    ~TextField() override;

    void ownBounds(float* minx, float* miny, float* maxx, float* maxy) const override;
    void drawSelf(const Matrix& worldMatrix, float sx, float sy, float ex, float ey) override;

    void setText(const char* text) override;
    const char* getText() const override { return text_.c_str(); }
    void setTextColor(unsigned int color) override;
    unsigned int getTextColor() const override { return textColor_; }
    void setLetterSpacing(float letterSpacing) override;
    float getLetterSpacing() const override { return letterSpacing_; }

    const GraphicsBase& graphics() const { return graphics_; }

private:
    void createGraphics();

    BMFontBase* font_;
    float r_ = 0, g_ = 0, b_ = 0;
    unsigned int textColor_ = 0;
    float letterSpacing_ = 0;
    GraphicsBase graphics_;
    float minx_, miny_, maxx_, maxy_;
};
