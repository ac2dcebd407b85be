/*
 * Builds a bitmap font from a FreeType face at load time. load measures each requested character,
 * records its kerning pairs, packs the glyph boxes with MyTexturePacker, renders them into one
 * coverage buffer and passes that buffer to the texture manager. The face is opened at the logical
 * scale, so glyph metrics are in device pixels. scales_ maps them back to logical units for
 * layout, bounds and advances, all of which go through table_. The constructor turns a
 * VelmoraException from load into the caller's status, so a failed font is still constructed.
 */
#include "ttbmfont.h"

#include <algorithm>
#include <climits>
#include <vector>

#include "application.h"
#include "dib.h"
#include "freetypelibrary.h"
#include "graphicsbase.h"
#include "gprint.h"
#include "gstatus.h"
#include "mytexturepacker.h"
#include "texturemanager.h"
#include "velmoraexception.h"

namespace {

// long can be wider than int, so FreeType's values are clamped into int rather than truncated.
int clampInt(long value)
{
    return value > INT_MAX ? INT_MAX : value < INT_MIN ? INT_MIN : static_cast<int>(value);
}

} // namespace

TTBMFont::TTBMFont(Application* application, const char* filename, float size, const char* chars,
                   bool filtering, GStatus* status)
    : BMFontBase(application)
{
    // If load throws, the object keeps whatever it had filled so far. The destructor releases a
    // texture only when data_ is set.
    try {
        load(filename, size, chars, filtering);
    } catch (const VelmoraException& e) {
        if (status)
            *status = e.status();
    }
}

TTBMFont::~TTBMFont()
{
    if (data_)
        application_->getTextureManager()->destroyTexture(data_);
}

void TTBMFont::load(const char* filename, float size, const char* chars, bool filtering)
{
    const float scaleX = application_->getLogicalScaleX(), scaleY = application_->getLogicalScaleY();
    FreeTypeFace face;
    face.open(filename, size, scaleX, scaleY);
    // FreeType size metrics are 26.6 fixed point, so shifting right by 6 gives whole pixels: 1536
    // becomes 24.
    ascender_ = static_cast<int>(face.face()->size->metrics.ascender >> 6);
    lineHeight_ = static_cast<int>(face.face()->size->metrics.height >> 6);

    std::vector<uint32_t> codes;
    const size_t count = bmglyph_decode(chars, &codes);
    FreeTypeFace::Box box;
    for (size_t i = 0; i < count; ++i) {
        // A character for which glyphBox fails gets no glyph. A character that repeats in chars
        // overwrites its own entry.
        if (!face.glyphBox(codes[i], &box))
            continue;
        BMGlyph glyph;
        glyph.chr = static_cast<int>(codes[i]);
        glyph.index = static_cast<int>(box.index);
        glyph.left = box.left;
        glyph.top = box.top;
        glyph.width = box.width;
        glyph.height = box.height;
        glyph.advancex = clampInt(box.advancex);
        glyph.advancey = clampInt(box.advancey);
        table_.glyphs[codes[i]] = glyph;
    }

    // Kerning is queried for every ordered pair of glyphs, n squared calls, and only nonzero
    // amounts are stored.
    if (FT_HAS_KERNING(face.face()))
        for (const auto& a : table_.glyphs)
            for (const auto& b : table_.glyphs) {
                const long amount = face.kerning(static_cast<FT_UInt>(a.second.index),
                                                 static_cast<FT_UInt>(b.second.index));
                if (amount != 0)
                    table_.kernings[{a.first, b.first}] = clampInt(amount);
            }

    MyTexturePacker packer;
    // The packer's indices follow the map's iteration order. The render loop below walks the same
    // order with index++, so the i-th placement belongs to the i-th glyph.
    packer.reset(static_cast<int>(table_.glyphs.size()));
    for (const auto& entry : table_.glyphs)
        packer.addRectangle(entry.second.width, entry.second.height);
    int width = 0, height = 0;
    // A packing failure is only reported. Every size is at least 1, so even an empty or unpacked
    // font gets a 1x1 texture.
    if (!packer.packRectangles(&width, &height, 2, false) && !table_.glyphs.empty())
        gprint_error("%s: the characters do not fit in one texture.", filename);
    width = std::max(width, 1);
    height = std::max(height, 1);

    const int paddedWidth = Dib::nextpow2(width);
    // The buffer covers the power-of-two padded size with rows back to back, which is the layout
    // createCoverageTexture takes.
    std::vector<unsigned char> coverage(static_cast<size_t>(paddedWidth) * static_cast<size_t>(Dib::nextpow2(height)));
    int index = 0;
    for (auto& entry : table_.glyphs) {
        BMGlyph& glyph = entry.second;
        int x = 0, y = 0, w = 0, h = 0;
        // index advances even for an unplaced glyph, which keeps the later glyphs aligned with
        // their placements.
        const bool placed = packer.getRectangle(index++, &x, &y, &w, &h);
        if (!placed)
            continue;
        const FT_UInt glyphIndex = FT_Get_Char_Index(face.face(), entry.first);
        // A glyph that fails to load or render keeps its metrics but gets no x, y or pixels.
        if (FT_Load_Glyph(face.face(), glyphIndex, FT_LOAD_DEFAULT) != 0 ||
            FT_Render_Glyph(face.face()->glyph, FT_RENDER_MODE_NORMAL) != 0)
            continue;
        glyph.x = x;
        glyph.y = y;
        const FT_Bitmap& bitmap = face.face()->glyph->bitmap;
        // The copy is clipped to the bitmap, to the packed box and to the texture. A glyph at
        // x=10, y=4 with padded width 128 starts at byte 4*128+10 = 522.
        const int cols = std::min({static_cast<int>(bitmap.width), w, width - x});
        const int rows = std::min({static_cast<int>(bitmap.rows), h, height - y});
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < cols; ++c)
                coverage[static_cast<size_t>(y + r) * static_cast<size_t>(paddedWidth) + static_cast<size_t>(x + c)] =
                    static_cast<unsigned char>(freetype_coverage(bitmap, c, r));
    }
    face.close();

    TextureParameters parameters;
    parameters.filtering = filtering ? TextureParameters::eLinear : TextureParameters::eNearest;
    data_ = application_->getTextureManager()->createCoverageTexture(width, height, coverage.data(), parameters);
    // Metrics were measured at the logical scale, so dividing by that scale maps them back to
    // logical units.
    scales_.sx = 1 / scaleX;
    scales_.sy = 1 / scaleY;
    scales_.uvx = scales_.uvy = 1;
}

float TTBMFont::spacing(float letterSpacing) const
{
    // Whole device pixels; script values are kept inside int first.
    const double pixels = static_cast<double>(letterSpacing) / scales_.sx;
    // letterSpacing becomes device pixels truncated toward zero: with sx 0.5, 1.3 gives 2.6 and
    // then 2. Results are clamped to plus or minus 1e6, and NaN, which fails both tests and
    // differs from itself, gives 0.
    if (!(pixels > -1e6))
        return pixels != pixels ? 0 : -1e6f;
    if (pixels > 1e6)
        return 1e6f;
    return static_cast<float>(static_cast<int>(pixels));
}

void TTBMFont::drawText(GraphicsBase* graphics, const uint32_t* text, float r, float g, float b,
                        float letterSpacing)
{
    table_.layout(graphics, text, data_, scales_, spacing(letterSpacing));
    // The colour is set only when the text is not empty.
    if (text[0])
        graphics->setColor(r, g, b, 1);
}

void TTBMFont::getBounds(const char* text, float letterSpacing, float* minx, float* miny, float* maxx,
                         float* maxy)
{
    // scratch_ is reused across calls to hold the decoded codes.
    const size_t n = bmglyph_decode(text, &scratch_);
    table_.bounds(scratch_.data(), n, scales_, spacing(letterSpacing), minx, miny, maxx, maxy);
}

float TTBMFont::getAdvanceX(const char* text, float letterSpacing, int count)
{
    const size_t n = bmglyph_decode(text, &scratch_);
    return table_.advanceX(scratch_.data(), n, count, scales_, spacing(letterSpacing));
}

float TTBMFont::getAscender()
{
    // Ascender and line height are stored in device pixels and scaled back to logical units on
    // each call.
    return scales_.sy * static_cast<float>(ascender_);
}

float TTBMFont::getLineHeight()
{
    return scales_.sy * static_cast<float>(lineHeight_);
}
