#pragma once

#include <cstdint>
#include <string>

#include "sprite.h"

// A sprite that shows one string in one colour. Holds the text as UTF-8 and
// decoded; a malformed text decodes to nothing.
class TextFieldBase : public Sprite
{
public:
    using Sprite::Sprite;

    virtual void setText(const char* text) = 0;
    virtual const char* getText() const = 0;
    virtual void setTextColor(unsigned int color) = 0; // 0xRRGGBB
    virtual unsigned int getTextColor() const = 0;
    virtual void setLetterSpacing(float letterSpacing) = 0;
    virtual float getLetterSpacing() const = 0;

protected:
    void updateWideText();

    std::string text_;
    std::basic_string<uint32_t> wtext_;
};
