#pragma once

#include "graphicsbase.h"
#include "textfieldbase.h"

class TTFont;
struct TextureData;

// A text field drawn with a per-text TrueType font: the whole text is
// rendered into a texture of its own and shown as one quad. Only text and
// letter spacing re-render; the colour tints the quad.
class TTTextField : public TextFieldBase
{
public:
    // The font is referenced.
    TTTextField(Application* application, TTFont* font);
    TTTextField(Application* application, TTFont* font, const char* text);
    ~TTTextField() override;

    void ownBounds(float* minx, float* miny, float* maxx, float* maxy) const override;
    void drawSelf(const Matrix& worldMatrix, float sx, float sy, float ex, float ey) override;

    void setText(const char* text) override;
    const char* getText() const override { return text_.c_str(); }
    void setTextColor(unsigned int color) override;
    unsigned int getTextColor() const override { return textColor_; }
    void setLetterSpacing(float letterSpacing) override;
    float getLetterSpacing() const override { return letterSpacing_; }

    const GraphicsBase& graphics() const { return graphics_; }
    const TextureData* textureData() const { return data_; }

private:
    void createGraphics();
    void applyColor();

    TextureData* data_ = nullptr;
    TTFont* font_;
    GraphicsBase graphics_;
    unsigned int textColor_ = 0;
    float letterSpacing_ = 0;
    float minx_, miny_, maxx_, maxy_;
};
