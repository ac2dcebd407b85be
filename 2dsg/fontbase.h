#pragma once

#include <cstdint>

#include "refptr.h"

class Application;
class GraphicsBase;

// What every font offers: measuring UTF-8 text. Letter spacing is in logical
// units and is added after each glyph.
class FontBase : public GReferenced
{
public:
    enum Type { eFont = 0, eTTFont = 1, eTTBMFont = 2 };

    explicit FontBase(Application* application) : application_(application) {}
    ~FontBase() override = default;

    // Union of the glyph boxes on one line; min 1e30 and max -1e30 when no
    // glyph is found. Each out-parameter may be null.
    virtual void getBounds(const char* text, float letterSpacing, float* minx, float* miny, float* maxx,
                           float* maxy) = 0;
    // Pen advance over the first count code points (count below 0 or past
    // the end: all), plus the kerning into the next one.
    virtual float getAdvanceX(const char* text, float letterSpacing, int count = -1) = 0;
    virtual float getAscender() = 0;
    virtual float getLineHeight() = 0;
    virtual int getFontType() const = 0;

    Application* application() const { return application_; }

protected:
    Application* application_; // not referenced
};

// A font whose glyphs sit in one texture and are laid out as quads.
class BMFontBase : public FontBase
{
public:
    using FontBase::FontBase;

    // Lays out the zero-terminated code points into g. Colours are 0..1.
    virtual void drawText(GraphicsBase* graphics, const uint32_t* text, float r, float g, float b,
                          float letterSpacing) = 0;
};
