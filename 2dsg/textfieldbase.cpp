/*
 * Setters that store the text, colour or spacing and then have the subclass lay the field out
 * again. A colour change goes through applyColor, which by default does the same full layout.
 */
#include "textfieldbase.h"

#include "utf8.h"

void TextFieldBase::setText(const char* text)
{
    if (text_ == text)
        return;
    text_ = text;
    updateWideText();
    createGraphics();
}

void TextFieldBase::setTextColor(unsigned int color)
{
    // There is no equality check, so setting the same colour applies it again.
    textColor_ = color;
    applyColor();
}

void TextFieldBase::setLetterSpacing(float letterSpacing)
{
    if (letterSpacing == letterSpacing_)
        return;
    letterSpacing_ = letterSpacing;
    createGraphics();
}

void TextFieldBase::ownBounds(float* minx, float* miny, float* maxx, float* maxy) const
{
    if (minx)
        *minx = minx_;
    if (miny)
        *miny = miny_;
    if (maxx)
        *maxx = maxx_;
    if (maxy)
        *maxy = maxy_;
}

void TextFieldBase::updateWideText()
{
    // The first call, with no output buffer, only counts the code points. If the second call
    // disagrees with that count, the wide text is left empty.
    const size_t count = utf8ToUcs4(text_.data(), text_.size(), nullptr, 0);
    wtext_.resize(count);
    if (count > 0 && utf8ToUcs4(text_.data(), text_.size(), wtext_.data(), count) != count)
        wtext_.clear();
}
