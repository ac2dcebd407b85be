#include "textfield.h"

#include "fontbase.h"

TextField::TextField(Application* application, BMFontBase* font) : TextField(application, font, nullptr) {}

TextField::TextField(Application* application, BMFontBase* font, const char* text)
    : TextFieldBase(application), font_(font)
{
    if (font_)
        font_->ref();
    if (text)
        text_ = text;
    updateWideText();
    setTextColor(0);
}

TextField::~TextField()
{
    if (font_)
        font_->unref();
}

void TextField::ownBounds(float* minx, float* miny, float* maxx, float* maxy) const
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

void TextField::drawSelf(const Matrix&, float, float, float, float)
{
    graphics_.draw();
}

void TextField::setText(const char* text)
{
    if (text_ == text)
        return;
    text_ = text;
    updateWideText();
    createGraphics();
}

void TextField::setTextColor(unsigned int color)
{
    textColor_ = color;
    r_ = static_cast<float>((color >> 16) & 0xFF) / 255;
    g_ = static_cast<float>((color >> 8) & 0xFF) / 255;
    b_ = static_cast<float>(color & 0xFF) / 255;
    createGraphics();
}

void TextField::setLetterSpacing(float letterSpacing)
{
    letterSpacing_ = letterSpacing;
    createGraphics();
}

void TextField::createGraphics()
{
    if (font_)
        font_->drawText(&graphics_, wtext_.c_str(), r_, g_, b_, letterSpacing_);
    else
        graphics_.clear();
    graphics_.bounds(&minx_, &miny_, &maxx_, &maxy_);
}
