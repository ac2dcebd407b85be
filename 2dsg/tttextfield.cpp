/*
 * Lays out a TTTextField's text as one textured quad per glyph, grouped by the font's glyph page.
 * createGraphics asks the font to place each glyph, which may render it onto a page. Each glyph's
 * cell is clipped to the image renderText would make, and each quad gets logical-unit vertices and
 * page-relative texture coordinates. applyColor tints every batch, and drawSelf draws the batches
 * in page order.
 */
#include "tttextfield.h"

#include <algorithm>

#include "application.h"
#include "texturebase.h"
#include "ttfont.h"

TTTextField::TTTextField(Application* application, TTFont* font) : TTTextField(application, font, nullptr) {}

TTTextField::TTTextField(Application* application, TTFont* font, const char* text)
    : TextFieldBase(application), font_(font)
{
    // The font is held for the field's life and released in the destructor.
    font_->ref();
    if (text)
        text_ = text;
    // The wide text must be current before createGraphics lays it out.
    updateWideText();
    createGraphics();
}

TTTextField::~TTTextField()
{
    font_->unref();
}

const GraphicsBase& TTTextField::graphics() const
{
    // A shared empty object lets callers get a reference when no page is in use.
    static const GraphicsBase empty;
    return graphics_.empty() ? empty : graphics_.front();
}

void TTTextField::drawSelf(const Matrix&, float, float, float, float)
{
    for (GraphicsBase& g : graphics_)
        g.draw();
}

void TTTextField::applyColor()
{
    for (GraphicsBase& g : graphics_)
        g.setColor(red(), green(), blue(), 1);
}

void TTTextField::createGraphics()
{
    // Batches are emptied, not removed, so each batch's position still equals its page number.
    for (GraphicsBase& g : graphics_)
        g.clear();
    const size_t count = wtext_.size();
    const TTFont::PixelBounds b = font_->getPixelBounds(wtext_.c_str(), count, letterSpacing_);
    // No glyph at all (or no text): nothing to show, and nothing placed from
    // bounds that were never set.
    if (!b.any) {
        // With nothing to show, the field takes the bounds of an empty graphics object.
        GraphicsBase().bounds(&minx_, &miny_, &maxx_, &maxy_);
        return;
    }

    // The text's image as it would be rendered whole: its bounds and a pixel
    // of margin, cut at the image size cap.
    const long long ix0 = b.minx - 1, iy0 = b.miny - 1;
    // The image rectangle in pixels: bounds 0 to 40 give ix0 -1 and ix1 41.
    const long long ix1 = ix0 + std::min<long long>(b.maxx - b.minx + 2, TTFont::kMaxImageSize);
    const long long iy1 = iy0 + std::min<long long>(b.maxy - b.miny + 2, TTFont::kMaxImageSize);
    const float sx = application()->getLogicalScaleX(), sy = application()->getLogicalScaleY();
    const int spacing = font_->spacingPixels(letterSpacing_);
    long long pen = 0;
    FT_UInt previous = 0;
    for (size_t i = 0; i < count; ++i) {
        const TTFont::Glyph* glyph = font_->placedGlyph(wtext_[i]);
        if (!glyph)
            continue;
        const long long k = font_->kerningPixels(previous, glyph->index);
        if (glyph->page >= 0) {
            // The glyph's cell, clipped to the image.
            const long long cx = pen + k + glyph->left - 1, cy = -static_cast<long long>(glyph->top) - 1;
            const long long w = std::min(glyph->width, TTFont::kMaxImageSize - 2) + 2;
            const long long h = std::min(glyph->height, TTFont::kMaxImageSize - 2) + 2;
            const long long x0 = std::max(cx, ix0), y0 = std::max(cy, iy0);
            const long long x1 = std::min(cx + w, ix1), y1 = std::min(cy + h, iy1);
            // Pages the text never reaches get empty batches so that indexing by page works.
            if (static_cast<size_t>(glyph->page) >= graphics_.size())
                graphics_.resize(static_cast<size_t>(glyph->page) + 1);
            GraphicsBase& g = graphics_[static_cast<size_t>(glyph->page)];
            // Indices are 16-bit and vertex counts are multiples of 4, so the last quad accepted
            // starts at 65532 and its corners still fit.
            if (x0 < x1 && y0 < y1 && g.vertices.size() < 65536) {
                const float size = static_cast<float>(font_->page(glyph->page)->width);
                // Texel offset of the clipped corner within the cell, divided by the square page's
                // width.
                const float u0 = static_cast<float>(glyph->x + (x0 - cx)) / size;
                const float v0 = static_cast<float>(glyph->y + (y0 - cy)) / size;
                const float u1 = static_cast<float>(glyph->x + (x1 - cx)) / size;
                const float v1 = static_cast<float>(glyph->y + (y1 - cy)) / size;
                const float vx0 = static_cast<float>(x0) / sx, vy0 = static_cast<float>(y0) / sy;
                const float vx1 = static_cast<float>(x1) / sx, vy1 = static_cast<float>(y1) / sy;
                const auto first = static_cast<uint16_t>(g.vertices.size());
                g.vertices.push_back({vx0, vy0});
                g.vertices.push_back({vx1, vy0});
                g.vertices.push_back({vx1, vy1});
                g.vertices.push_back({vx0, vy1});
                g.texcoords.push_back({u0, v0});
                g.texcoords.push_back({u1, v0});
                g.texcoords.push_back({u1, v1});
                g.texcoords.push_back({u0, v1});
                // Two triangles, 0-1-2 and 0-2-3, cover the quad.
                for (const int corner : {0, 1, 2, 0, 2, 3})
                    g.indices.push_back(static_cast<uint16_t>(first + corner));
            }
        }
        // Glyphs with no cell, such as spaces, still advance the pen and serve as kerning
        // partners.
        previous = glyph->index;
        pen += k + spacing + (glyph->advancex >> 6);
    }
    // Only batches that received quads are bound to their page texture.
    for (size_t page = 0; page < graphics_.size(); ++page)
        if (!graphics_[page].indices.empty())
            graphics_[page].texture = font_->page(static_cast<int>(page));
    applyColor();

    // The field's bounds are the glyph boxes in logical units, without the margin.
    minx_ = static_cast<float>(b.minx) / sx;
    miny_ = static_cast<float>(b.miny) / sy;
    maxx_ = static_cast<float>(b.maxx) / sx;
    maxy_ = static_cast<float>(b.maxy) / sy;
}
