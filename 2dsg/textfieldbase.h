#pragma once

#include <cstdint>
#include <string>

#include "sprite.h"

// A sprite that shows one string in one colour. Holds the text as UTF-8 and
// decoded (a malformed text decodes to nothing), its colour, its letter
// spacing and the bounds of what it shows; each kind lays its glyphs out
// again as they change, at once.
class TextFieldBase : public Sprite
{
public:
    using Sprite::Sprite;

    // The same bytes again change nothing.
    virtual void setText(const char* text);
    virtual const char* getText() const { return text_.c_str(); }
    virtual void setTextColor(unsigned int color); // 0xRRGGBB
    virtual unsigned int getTextColor() const { return textColor_; }
    // The same spacing again changes nothing.
    virtual void setLetterSpacing(float letterSpacing);
    virtual float getLetterSpacing() const { return letterSpacing_; }

    void ownBounds(float* minx, float* miny, float* maxx, float* maxy) const override;

protected:
    // Lays the glyphs out from the wide text, the colour and the spacing.
    virtual void createGraphics() = 0;
    // The colour alone changed.
    virtual void applyColor() { createGraphics(); }

    void updateWideText();
    // The colour's red, green and blue, each 0..1.
    float red() const { return static_cast<float>((textColor_ >> 16) & 0xFF) / 255; }
    float green() const { return static_cast<float>((textColor_ >> 8) & 0xFF) / 255; }
    float blue() const { return static_cast<float>(textColor_ & 0xFF) / 255; }

    std::string text_;
    std::basic_string<uint32_t> wtext_;
    unsigned int textColor_ = 0;
    float letterSpacing_ = 0;
    // Set by createGraphics.
    float minx_ = 0, miny_ = 0, maxx_ = 0, maxy_ = 0;
};
