/*
 * Lays out and measures text in a bitmap font: glyph and kerning lookups, quad building, bounds
 * and advance width. Advances and kernings are stored with six fraction bits and shifted right by
 * 6 before use, so a stored advance of 640 moves 10 pixels. layout treats CR, LF and tab as
 * control characters; bounds and advanceX only skip characters that have no glyph. bmglyph_decode
 * turns UTF-8 into the zero-terminated code points these methods take.
 */
#include "bmglyphtable.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "graphicsbase.h"
#include "texturebase.h"
#include "utf8.h"

// The result is null for a character with no glyph.
const BMGlyph* BMGlyphTable::find(uint32_t chr) const
{
    const auto it = glyphs.find(chr);
    return it == glyphs.end() ? nullptr : &it->second;
}

int BMGlyphTable::kerning(uint32_t first, uint32_t second) const
{
    if (kernings.empty())
        return 0;
    const auto it = kernings.find({first, second});
    // Pairs are keyed (first, second). Since previous is 0 at the start, the first character of a
    // text looks up a pair starting with 0.
    return it == kernings.end() ? 0 : it->second >> 6;
}

void BMGlyphTable::layout(GraphicsBase* graphics, const uint32_t* text, const TextureData* texture,
                          const Scales& scales, float spacing) const
{
    // The text is read up to its terminator or kMaxCharacters, whichever comes first, so a longer
    // text is cut.
    size_t n = 0;
    while (text[n] && n < static_cast<size_t>(kMaxCharacters))
        ++n;
    // An empty text clears the batch, which then draws nothing.
    if (n == 0) {
        graphics->clear();
        return;
    }

    graphics->texture = texture;
    // Characters that draw nothing keep a degenerate quad at 0, so a batch
    // that held a longer text shows none of it.
    graphics->vertices.assign(n * 4, Point2<float>{0, 0});
    graphics->texcoords.assign(n * 4, Point2<float>{0, 0});
    // Zero indices leave each skipped character as degenerate triangles.
    graphics->indices.assign(n * 6, 0);

    // A padded size of 0, or a missing texture, falls back to 1 so the divisions stay finite.
    const float pw = texture && texture->paddedWidth > 0 ? static_cast<float>(texture->paddedWidth) : 1;
    const float ph = texture && texture->paddedHeight > 0 ? static_cast<float>(texture->paddedHeight) : 1;
    const float sx = scales.sx, sy = scales.sy;

    float x = 0, y = 0;
    uint32_t previous = 0;
    int lineExtent = 0;
    for (size_t i = 0; i < n; ++i) {
        const uint32_t chr = text[i];
        if (chr == 13)
            continue;
        // A new line moves down 1.5 times the tallest height or vertical advance seen on the line;
        // example: 20 moves y by 30. x and kerning restart.
        if (chr == 10) {
            y = std::floor(y + static_cast<float>(lineExtent) * 1.5f);
            x = 0;
            previous = 0;
            lineExtent = 0;
            continue;
        }
        // A tab moves four space advances, each with the spacing; without a space glyph it moves 4
        // pixels.
        if (chr == 9) {
            const BMGlyph* space = find(32);
            x = space ? std::floor(x + 4 * (spacing + static_cast<float>(space->advancex >> 6)))
                      : std::floor(x + 4);
            continue;
        }
        const BMGlyph* glyph = find(chr);
        if (!glyph)
            continue;

        lineExtent = std::max({lineExtent, glyph->height, glyph->advancey});
        const int k = kerning(previous, chr);
        // glyph->top is the rise above the baseline y, so top is y minus it.
        const float left = static_cast<float>(k) + x + static_cast<float>(glyph->left);
        const float right = left + static_cast<float>(glyph->width);
        const float top = y - static_cast<float>(glyph->top);
        const float bottom = top + static_cast<float>(glyph->height);

        Point2<float>* v = &graphics->vertices[i * 4];
        v[0] = {sx * left, sy * top};
        v[1] = {sx * right, sy * top};
        v[2] = {sx * right, sy * bottom};
        v[3] = {sx * left, sy * bottom};

        const float u0 = static_cast<float>(glyph->x) / pw * scales.uvx;
        const float u1 = (static_cast<float>(glyph->x) + static_cast<float>(glyph->width)) / pw * scales.uvx;
        const float v0 = static_cast<float>(glyph->y) / ph * scales.uvy;
        const float v1 = (static_cast<float>(glyph->y) + static_cast<float>(glyph->height)) / ph * scales.uvy;
        Point2<float>* t = &graphics->texcoords[i * 4];
        t[0] = {u0, v0};
        t[1] = {u1, v0};
        t[2] = {u1, v1};
        t[3] = {u0, v1};

        uint16_t* index = &graphics->indices[i * 6];
        const auto base = static_cast<uint16_t>(i * 4);
        index[0] = base;
        index[1] = static_cast<uint16_t>(base + 1);
        index[2] = static_cast<uint16_t>(base + 2);
        index[3] = base;
        index[4] = static_cast<uint16_t>(base + 2);
        index[5] = static_cast<uint16_t>(base + 3);

        // The pair kerning added to the left edge is also carried into x for the rest of the line.
        x = spacing + static_cast<float>(k) + x + static_cast<float>(glyph->advancex >> 6);
        previous = chr;
    }
}

void BMGlyphTable::bounds(const uint32_t* text, size_t count, const Scales& scales, float spacing, float* minx,
                          float* miny, float* maxx, float* maxy) const
{
    // If no character has a glyph, the outputs keep these extremes, with min above max. Vertical
    // bounds come from single-line glyph metrics.
    float x0 = 1e30f, y0 = 1e30f, x1 = -1e30f, y1 = -1e30f;
    float x = 0;
    uint32_t previous = 0;
    for (size_t i = 0; i < count; ++i) {
        const BMGlyph* glyph = find(text[i]);
        if (!glyph)
            continue;
        const int k = kerning(previous, text[i]);
        const float left = static_cast<float>(k) + x + static_cast<float>(glyph->left);
        x0 = std::min(x0, scales.sx * left);
        x1 = std::max(x1, scales.sx * (left + static_cast<float>(glyph->width)));
        y0 = std::min(y0, scales.sy * -static_cast<float>(glyph->top));
        y1 = std::max(y1, scales.sy * (static_cast<float>(glyph->height) - static_cast<float>(glyph->top)));
        x = spacing + static_cast<float>(k) + x + static_cast<float>(glyph->advancex >> 6);
        previous = text[i];
    }
    if (minx)
        *minx = x0;
    if (miny)
        *miny = y0;
    if (maxx)
        *maxx = x1;
    if (maxy)
        *maxy = y1;
}

float BMGlyphTable::advanceX(const uint32_t* text, size_t size, int count, const Scales& scales,
                             float spacing) const
{
    // A negative count, or one past size, measures the whole text.
    const size_t n = (count < 0 || static_cast<size_t>(count) > size) ? size : static_cast<size_t>(count);
    float x = 0;
    uint32_t previous = 0;
    for (size_t i = 0; i < n; ++i) {
        const BMGlyph* glyph = find(text[i]);
        if (!glyph)
            continue;
        x = spacing + static_cast<float>(glyph->advancex >> 6) + static_cast<float>(kerning(previous, text[i])) + x;
        previous = text[i];
    }
    // The kerning with the character just after the cut is added, so the width to a position
    // includes that pair; for the whole text the pair is with 0.
    const uint32_t next = n < size ? text[n] : 0;
    x += static_cast<float>(kerning(previous, next));
    return x * scales.sx;
}

size_t bmglyph_decode(const char* text, std::vector<uint32_t>* out)
{
    // The first conversion, given no buffer, sizes the output. If the fill then disagrees, the
    // result is an empty string and 0. A null text also gives 0, and the output always ends in a
    // 0.
    const size_t bytes = text ? std::strlen(text) : 0;
    const size_t count = utf8ToUcs4(text, bytes, nullptr, 0);
    out->resize(count + 1);
    if (count > 0 && utf8ToUcs4(text, bytes, out->data(), count) != count) {
        (*out)[0] = 0;
        return 0;
    }
    (*out)[count] = 0;
    return count;
}
