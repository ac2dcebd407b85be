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

    void drawSelf(const Matrix& worldMatrix, float sx, float sy, float ex, float ey) override;

    const GraphicsBase& graphics() const { return graphics_; }

private:
    // The colour is in the quads: every change lays them out again.
    void createGraphics() override;

    BMFontBase* font_;
    GraphicsBase graphics_;
};
