/*
 * Measures and draws TrueType text in device pixels from one open FreeType face. glyph() measures
 * each character once into glyphs_. placedGlyph() also renders it into a cell on the last glyph
 * page, opening a new page texture when the cell does not fit. getPixelBounds, renderText,
 * getAdvanceX and the text field's layout all walk a pen the same way: kerning with the previous
 * glyph, then letter spacing, then the advance, all in whole pixels. The logical getters divide
 * those pixel results by the application's logical scale.
 */
#include "ttfont.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "application.h"
#include "bmglyphtable.h"
#include "dib.h"
#include "gstatus.h"
#include "gtexture.h"
#include "texturemanager.h"
#include "velmoraexception.h"

TTFont::TTFont(Application* application, const char* filename, float size, bool smoothing, GStatus* status)
    : FontBase(application), smoothing_(smoothing)
{
    // When open throws, the error reaches status and the font keeps zero ascender and line height.
    try {
        face_.open(filename, size, application->getLogicalScaleX(), application->getLogicalScaleY());
        // FreeType metrics are 26.6 fixed point, and >> 6 drops the fraction: 1600 becomes 25
        // pixels.
        ascender_ = static_cast<int>(face_.face()->size->metrics.ascender >> 6);
        lineHeight_ = static_cast<int>(face_.face()->size->metrics.height >> 6);
    } catch (const VelmoraException& e) {
        if (status)
            *status = e.status();
    }
}

TTFont::~TTFont()
{
    // Only the page textures are owned here; the glyph records hold no texture of their own.
    for (Page& page : pages_)
        application_->getTextureManager()->destroyTexture(page.data);
}

const TTFont::Glyph* TTFont::glyph(uint32_t chr)
{
    auto it = glyphs_.find(chr);
    if (it == glyphs_.end()) {
        Glyph glyph;
        FreeTypeFace::Box box;
        if (face_.glyphBox(chr, &box)) {
            glyph.index = box.index;
            glyph.left = box.left;
            glyph.top = box.top;
            glyph.width = box.width;
            glyph.height = box.height;
            glyph.advancex = box.advancex;
        }
        // A character with no glyph is cached too, with index 0, so the face is asked about it
        // only once.
        it = glyphs_.emplace(chr, glyph).first;
    }
    // Elements of an unordered_map keep their address across rehashing, which is why returned
    // pointers stay valid.
    return it->second.index ? &it->second : nullptr;
}

const TTFont::Glyph* TTFont::placedGlyph(uint32_t chr)
{
    // glyph() gives a const pointer, so the entry is looked up again to mark and place it.
    const Glyph* found = glyph(chr);
    if (found && !found->placed)
        place(chr, &glyphs_.find(chr)->second);
    return found;
}

void TTFont::place(uint32_t, Glyph* glyph)
{
    // Marked placed before any early return, so a blank glyph such as a space, or one FreeType
    // fails to render, is tried only once and keeps page -1.
    glyph->placed = true;
    if (glyph->width <= 0 || glyph->height <= 0)
        return;
    const FT_Face face = face_.face();
    if (FT_Load_Glyph(face, glyph->index, FT_LOAD_DEFAULT) != 0 ||
        FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) != 0)
        return;

    // The cell: the box and a pixel of margin all round, so that filtering
    // at the quad's edge reads transparent texels, as it read the margin of
    // a whole text's image.
    const int w = std::min(glyph->width, kMaxImageSize - 2) + 2;
    // A 10×14 box gets a 12×16 cell; a box wider than 8190 is cut so the cell stays at 8192.
    const int h = std::min(glyph->height, kMaxImageSize - 2) + 2;
    // Starts a new row, just below the tallest cell of the current row, when the cell would pass
    // the right edge. This moves the page's row state even before the cell is stored.
    auto fits = [w, h](Page& page) {
        if (w > page.size)
            return false;
        if (page.rowX + w > page.size) {
            if (page.rowY + page.rowHeight + h > page.size)
                return false;
            page.rowY += page.rowHeight;
            page.rowX = 0;
            page.rowHeight = 0;
        }
        return page.rowY + h <= page.size;
    };
    // Only the last page is tried, so space left on earlier pages is not reused.
    if (pages_.empty() || !fits(pages_.back())) {
        Page page;
        // A cell wider than 512, say 600, gets a page of the next power of two instead of 512.
        page.size = std::max(kPageSize, Dib::nextpow2(std::max(w, h)));
        TextureParameters parameters;
        parameters.filtering = smoothing_ ? TextureParameters::eLinear : TextureParameters::eNearest;
        // The page is created without pixels; each cell is uploaded on its own below.
        page.data = application_->getTextureManager()->createCoverageTexture(page.size, page.size, nullptr, parameters);
        pages_.push_back(page);
    }
    Page& page = pages_.back();
    glyph->page = static_cast<int>(pages_.size()) - 1;
    glyph->x = page.rowX;
    glyph->y = page.rowY;
    page.rowX += w;
    page.rowHeight = std::max(page.rowHeight, h);

    // The page's luminance and alpha, both the coverage.
    const FT_Bitmap& bitmap = face->glyph->bitmap;
    // Two bytes per texel, zero-filled, which leaves the margin transparent.
    cell_.assign(static_cast<size_t>(w) * static_cast<size_t>(h) * 2, 0);
    // The rendered bitmap may differ from the measured box, so only the overlap is copied, offset
    // one texel into the margin.
    const int rows = std::min(h - 2, static_cast<int>(bitmap.rows));
    const int cols = std::min(w - 2, static_cast<int>(bitmap.width));
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c)
            std::memset(&cell_[(static_cast<size_t>(r + 1) * static_cast<size_t>(w) + static_cast<size_t>(c + 1)) * 2],
                        freetype_coverage(bitmap, c, r), 2);
    // Uploads only the cell's rectangle of the page.
    gtexture_update(page.data->id, glyph->x, glyph->y, w, h, cell_.data());
}

int TTFont::spacingPixels(float letterSpacing) const
{
    // Logical spacing becomes device pixels and is truncated toward zero: 0.7 at scale 2 gives 1,
    // and -0.7 gives -1.
    const double pixels = static_cast<double>(letterSpacing) * application_->getLogicalScaleX();
    // Script values: keep them inside int before truncating.
    if (!(pixels > -1e6))
        return pixels != pixels ? 0 : -1000000;
    if (pixels > 1e6)
        return 1000000;
    return static_cast<int>(pixels);
}

TTFont::PixelBounds TTFont::getPixelBounds(const uint32_t* text, size_t count, float letterSpacing)
{
    // The extreme starting values let the first glyph set all four sides; any stays false when no
    // character has a glyph.
    PixelBounds b{2147483647, 2147483647, -2147483647, -2147483647, false};
    const int spacing = spacingPixels(letterSpacing);
    // The pen is 64-bit so that long texts with large spacing cannot overflow.
    long long pen = 0;
    FT_UInt previous = 0;
    for (size_t i = 0; i < count; ++i) {
        const Glyph* g = glyph(text[i]);
        if (!g)
            continue;
        const long long k = kerningPixels(previous, g->index);
        const long long left = pen + k + g->left;
        b.minx = std::min(b.minx, left);
        b.maxx = std::max(b.maxx, left + g->width);
        // y grows downward from the baseline: a glyph with top 12 and height 15 spans -12 to 3.
        b.miny = std::min(b.miny, -static_cast<long long>(g->top));
        b.maxy = std::max<long long>(b.maxy, static_cast<long long>(g->height) - g->top);
        b.any = true;
        previous = g->index;
        // Characters without a glyph neither move the pen nor change the kerning partner.
        pen += k + spacing + (g->advancex >> 6);
    }
    return b;
}

std::unique_ptr<Dib> TTFont::renderText(const uint32_t* text, float letterSpacing, int* minx, int* miny,
                                        int* maxx, int* maxy)
{
    size_t count = 0;
    while (text[count])
        ++count;
    const PixelBounds b = getPixelBounds(text, count, letterSpacing);
    if (!b.any)
        return nullptr;

    // The bounds plus a pixel of margin on each side, capped: bounds -1 to 40 give a width of 43.
    const int width = static_cast<int>(std::min<long long>(b.maxx - b.minx + 2, kMaxImageSize));
    const int height = static_cast<int>(std::min<long long>(b.maxy - b.miny + 2, kMaxImageSize));
    auto dib = std::make_unique<Dib>(application_, width, height, true);
    // Every pixel starts white and transparent, and only alpha is written.
    dib->fill(255, 255, 255, 0);

    const int spacing = spacingPixels(letterSpacing);
    const FT_Face face = face_.face();
    // The pen starts at 1 to leave the left margin; px subtracts minx so the leftmost glyph edge
    // lands at x = 1.
    long long pen = 1;
    FT_UInt previous = 0;
    FreeTypeFace::Box box;
    for (size_t i = 0; i < count; ++i) {
        if (!face_.glyphBox(text[i], &box))
            continue;
        // Renders the glyph slot as glyphBox left it.
        if (FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) != 0)
            continue;
        const long long k = face_.kerning(previous, box.index) >> 6;
        const FT_Bitmap& bitmap = face->glyph->bitmap;
        const int rows = std::min(box.height, static_cast<int>(bitmap.rows));
        const int cols = std::min(box.width, static_cast<int>(bitmap.width));
        for (int r = 0; r < rows; ++r) {
            // Row r lies r - top below the baseline, shifted down by -miny and the margin: with
            // top 12 and miny -12, row 0 lands at y = 1.
            const long long py = static_cast<long long>(r) - box.top - b.miny + 1;
            // Rows and columns past the capped image are dropped.
            if (py < 0 || py >= height)
                continue;
            for (int c = 0; c < cols; ++c) {
                const long long px = pen + box.left + k + c - b.minx;
                if (px < 0 || px >= width)
                    continue;
                unsigned char* alpha =
                    dib->data() + (static_cast<size_t>(py) * dib->paddedWidth() + static_cast<size_t>(px)) * 4 + 3;
                *alpha = static_cast<unsigned char>(std::min(255, *alpha + freetype_coverage(bitmap, c, r)));
            }
        }
        // The pen steps exactly as in getPixelBounds, which keeps every drawn pixel inside the
        // bounds the image was sized from.
        pen += k + spacing + (box.advancex >> 6);
        previous = box.index;
    }

    *minx = static_cast<int>(b.minx);
    *miny = static_cast<int>(b.miny);
    *maxx = static_cast<int>(b.maxx);
    *maxy = static_cast<int>(b.maxy);
    return dib;
}

void TTFont::getBounds(const char* text, float letterSpacing, float* minx, float* miny, float* maxx, float* maxy)
{
    // The text is decoded into the shared scratch_ buffer; the returned length is the number of
    // characters.
    const size_t n = bmglyph_decode(text, &scratch_);
    const PixelBounds b = getPixelBounds(scratch_.data(), n, letterSpacing);
    // Pixel bounds are turned into logical units; null outs are skipped.
    const float sx = application_->getLogicalScaleX(), sy = application_->getLogicalScaleY();
    if (minx)
        *minx = static_cast<float>(b.minx) / sx;
    if (miny)
        *miny = static_cast<float>(b.miny) / sy;
    if (maxx)
        *maxx = static_cast<float>(b.maxx) / sx;
    if (maxy)
        *maxy = static_cast<float>(b.maxy) / sy;
}

float TTFont::getAdvanceX(const char* text, float letterSpacing, int count)
{
    const size_t size = bmglyph_decode(text, &scratch_);
    // A negative count, or one past the end, measures the whole text.
    const size_t n = (count < 0 || static_cast<size_t>(count) > size) ? size : static_cast<size_t>(count);
    const int spacing = spacingPixels(letterSpacing);
    long long pen = 0;
    FT_UInt previous = 0;
    for (size_t i = 0; i < n; ++i) {
        const Glyph* g = glyph(scratch_[i]);
        if (!g)
            continue;
        pen += spacing + kerningPixels(previous, g->index) + (g->advancex >> 6);
        previous = g->index;
    }
    // Adds the kerning toward the character after the measured ones, or toward code 0 at the end.
    // This places the next character where a full layout would. A face that failed to load gives
    // index 0.
    const FT_UInt next = face_.face() ? FT_Get_Char_Index(face_.face(), n < size ? scratch_[n] : 0) : 0;
    pen += face_.kerning(previous, next) >> 6;
    return static_cast<float>(pen) / application_->getLogicalScaleX();
}

float TTFont::getAscender()
{
    // An ascender of 24 pixels at logical scale 2 reads as 12.
    return static_cast<float>(ascender_) / application_->getLogicalScaleY();
}

float TTFont::getLineHeight()
{
    return static_cast<float>(lineHeight_) / application_->getLogicalScaleY();
}
