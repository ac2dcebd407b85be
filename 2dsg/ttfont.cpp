#include "ttfont.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "application.h"
#include "bmglyphtable.h"
#include "dib.h"
#include "gstatus.h"
#include "velmoraexception.h"

TTFont::TTFont(Application* application, const char* filename, float size, bool smoothing, GStatus* status)
    : FontBase(application), smoothing_(smoothing)
{
    try {
        face_.open(filename, size, application->getLogicalScaleX(), application->getLogicalScaleY());
        ascender_ = static_cast<int>(face_.face()->size->metrics.ascender >> 6);
        lineHeight_ = static_cast<int>(face_.face()->size->metrics.height >> 6);
    } catch (const VelmoraException& e) {
        if (status)
            *status = e.status();
    }
}

TTFont::~TTFont() = default;

int TTFont::spacingPixels(float letterSpacing) const
{
    const double pixels = static_cast<double>(letterSpacing) * application_->getLogicalScaleX();
    // Script values: keep them inside int before truncating.
    if (!(pixels > -1e6))
        return pixels != pixels ? 0 : -1000000;
    if (pixels > 1e6)
        return 1000000;
    return static_cast<int>(pixels);
}

TTFont::PixelBounds TTFont::getPixelBounds(const uint32_t* text, size_t count, float letterSpacing) const
{
    PixelBounds b{2147483647, 2147483647, -2147483647, -2147483647, false};
    const int spacing = spacingPixels(letterSpacing);
    long long pen = 0;
    FT_UInt previous = 0;
    FreeTypeFace::Box box;
    for (size_t i = 0; i < count; ++i) {
        if (!face_.glyphBox(text[i], &box))
            continue;
        const long long k = face_.kerning(previous, box.index) >> 6;
        const long long left = pen + k + box.left;
        b.minx = std::min(b.minx, left);
        b.maxx = std::max(b.maxx, left + box.width);
        b.miny = std::min(b.miny, -static_cast<long long>(box.top));
        b.maxy = std::max<long long>(b.maxy, static_cast<long long>(box.height) - box.top);
        b.any = true;
        previous = box.index;
        pen += k + spacing + (box.advancex >> 6);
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

    const int width = static_cast<int>(std::min<long long>(b.maxx - b.minx + 2, kMaxImageSize));
    const int height = static_cast<int>(std::min<long long>(b.maxy - b.miny + 2, kMaxImageSize));
    auto dib = std::make_unique<Dib>(application_, width, height, true);
    dib->fill(255, 255, 255, 0);

    const int spacing = spacingPixels(letterSpacing);
    const FT_Face face = face_.face();
    long long pen = 1;
    FT_UInt previous = 0;
    FreeTypeFace::Box box;
    for (size_t i = 0; i < count; ++i) {
        if (!face_.glyphBox(text[i], &box))
            continue;
        if (FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) != 0)
            continue;
        const long long k = face_.kerning(previous, box.index) >> 6;
        const FT_Bitmap& bitmap = face->glyph->bitmap;
        const int rows = std::min(box.height, static_cast<int>(bitmap.rows));
        const int cols = std::min(box.width, static_cast<int>(bitmap.width));
        for (int r = 0; r < rows; ++r) {
            const long long py = static_cast<long long>(r) - box.top - b.miny + 1;
            if (py < 0 || py >= height)
                continue;
            const unsigned char* src = bitmap.pitch >= 0
                                           ? bitmap.buffer + static_cast<long long>(r) * bitmap.pitch
                                           : bitmap.buffer + static_cast<long long>(bitmap.rows - 1 - r) * -bitmap.pitch;
            for (int c = 0; c < cols; ++c) {
                const long long px = pen + box.left + k + c - b.minx;
                if (px < 0 || px >= width)
                    continue;
                unsigned char* alpha =
                    dib->data() + (static_cast<size_t>(py) * dib->paddedWidth() + static_cast<size_t>(px)) * 4 + 3;
                *alpha = static_cast<unsigned char>(std::min(255, *alpha + src[c]));
            }
        }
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
    const size_t n = bmglyph_decode(text, &scratch_);
    const PixelBounds b = getPixelBounds(scratch_.data(), n, letterSpacing);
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
    const size_t n = (count < 0 || static_cast<size_t>(count) > size) ? size : static_cast<size_t>(count);
    const int spacing = spacingPixels(letterSpacing);
    long long pen = 0;
    FT_UInt previous = 0;
    FreeTypeFace::Box box;
    for (size_t i = 0; i < n; ++i) {
        if (!face_.glyphBox(scratch_[i], &box))
            continue;
        pen += spacing + (face_.kerning(previous, box.index) >> 6) + (box.advancex >> 6);
        previous = box.index;
    }
    const FT_UInt next = face_.face() ? FT_Get_Char_Index(face_.face(), n < size ? scratch_[n] : 0) : 0;
    pen += face_.kerning(previous, next) >> 6;
    return static_cast<float>(pen) / application_->getLogicalScaleX();
}

float TTFont::getAscender()
{
    return static_cast<float>(ascender_) / application_->getLogicalScaleY();
}

float TTFont::getLineHeight()
{
    return static_cast<float>(lineHeight_) / application_->getLogicalScaleY();
}
