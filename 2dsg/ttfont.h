#pragma once

#include <memory>
#include <unordered_map>
#include <vector>

#include "fontbase.h"
#include "freetypelibrary.h"

class Dib;
class GStatus;
struct TextureData;

// A TrueType font that keeps its face open and its glyphs: each glyph is
// rendered once, at device resolution (the size is in logical units and the
// face is set to 72 dpi times the logical scale), into the font's glyph
// pages, textures that text fields draw their glyph quads from, so that all
// text of one font batches. Pages are added as glyphs fill them; a page is
// coverage only (luminance and alpha, two bytes a pixel), each glyph's cell
// uploaded on its own, and keeps no copy of its pixels.
class TTFont : public FontBase
{
public:
    // Load errors (6000 or 6024, 6012, 6017) go to status when given.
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

    // A character's glyph as measured once; width and height are its box in
    // pixels. Its cell, the box with a transparent pixel of margin all
    // round, is at (x, y) of glyph page `page` once placed (-1: not placed,
    // or nothing to show).
    struct Glyph
    {
        FT_UInt index = 0; // 0: the character has no glyph
        int left = 0, top = 0, width = 0, height = 0;
        long advancex = 0;
        int page = -1;
        int x = 0, y = 0;
        bool placed = false;
    };
    // The glyph of the character, measured on first use; null when the
    // character has none. Pointers stay valid for the font's life.
    const Glyph* glyph(uint32_t chr);
    // The glyph with its cell on a page: rendered on first use (needs the GL
    // context, which it takes).
    const Glyph* placedGlyph(uint32_t chr);
    // Kerning between two glyph indices in whole pixels.
    long kerningPixels(FT_UInt previous, FT_UInt index) const { return face_.kerning(previous, index) >> 6; }
    int spacingPixels(float letterSpacing) const;

    // The union of the glyph boxes of a text in pixels, the pen walk of
    // every layout; any is false when no character has a glyph.
    struct PixelBounds
    {
        long long minx, miny, maxx, maxy;
        bool any;
    };
    PixelBounds getPixelBounds(const uint32_t* text, size_t count, float letterSpacing);

    int pageCount() const { return static_cast<int>(pages_.size()); }
    const TextureData* page(int i) const { return pages_[static_cast<size_t>(i)].data; }

    // Glyph pages are this many pixels a side, or the next power of two of a
    // larger glyph's cell.
    static constexpr int kPageSize = 512;

private:
    void place(uint32_t chr, Glyph* glyph);

    // Rows of cells, filled left to right, a new row below the last.
    struct Page
    {
        TextureData* data = nullptr;
        int size = 0;
        int rowY = 0, rowHeight = 0, rowX = 0;
    };

    FreeTypeFace face_;
    std::unordered_map<uint32_t, Glyph> glyphs_;
    std::vector<Page> pages_;
    std::vector<unsigned char> cell_;
    int ascender_ = 0;
    int lineHeight_ = 0;
    bool smoothing_;
    std::vector<uint32_t> scratch_;
};
