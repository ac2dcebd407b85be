#pragma once

#include <memory>
#include <vector>

#include "fontbase.h"
#include "freetypelibrary.h"

class Dib;
class GStatus;

// A TrueType font that keeps its face open and renders each whole text into
// an image of its own, at device resolution: the size is in logical units
// and the face is set to 72 dpi times the logical scale.
class TTFont : public FontBase
{
public:
    // Load errors (6000, 6012, 6017) go to status when given.
    TTFont(Application* application, const char* filename, float size, bool smoothing, GStatus* status);
    ~TTFont() override;

    void getBounds(const char* text, float letterSpacing, float* minx, float* miny, float* maxx,
                   float* maxy) override;
    float getAdvanceX(const char* text, float letterSpacing, int count = -1) override;
    float getAscender() override;
    float getLineHeight() override;
    int getFontType() const override { return eTTFont; }

    // Images are capped at this many pixels a side; glyphs beyond are cut.
    static const int kMaxImageSize = 8192;

    // Renders the text white with coverage alpha into a new image with a
    // one-pixel margin; the text's pixel bounds go to the outs. Null, the
    // outs untouched, when no character has a glyph.
    std::unique_ptr<Dib> renderText(const uint32_t* text, float letterSpacing, int* minx, int* miny, int* maxx,
                                    int* maxy);

    bool smoothing() const { return smoothing_; }
    FT_Face face() const { return face_.face(); }

private:
    struct PixelBounds
    {
        long long minx, miny, maxx, maxy;
        bool any;
    };
    PixelBounds getPixelBounds(const uint32_t* text, size_t count, float letterSpacing) const;
    int spacingPixels(float letterSpacing) const;

    FreeTypeFace face_;
    int ascender_ = 0;
    int lineHeight_ = 0;
    bool smoothing_;
    std::vector<uint32_t> scratch_;
};
