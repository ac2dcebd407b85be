/*
 * Draws its decoded text as glyph geometry from a font whose reference it holds. The constructors
 * take that reference, decode the text and build the geometry. The destructor releases the
 * reference, and drawSelf only draws the prebuilt geometry.
 */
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
    // Decoding has to come first, because createGraphics lays out from wtext_.
    updateWideText();
    createGraphics();
}

TextField::~TextField()
{
    if (font_)
        font_->unref();
}

void TextField::drawSelf(const Matrix&, float, float, float, float)
{
    graphics_.draw();
}

void TextField::createGraphics()
{
    if (font_)
        font_->drawText(&graphics_, wtext_.c_str(), red(), green(), blue(), letterSpacing_);
    else
        graphics_.clear();
    // A character without a glyph is laid out as nothing and takes no room.
    graphics_.drawnBounds(&minx_, &miny_, &maxx_, &maxy_);
}
