#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

class GraphicsBase;
struct TextureData;

// One glyph of a font whose glyphs sit in one texture. x, y, width, height
// place it in the image (pixels, y down); left is the offset from the pen to
// its left edge, top the distance from the baseline up to its top edge;
// advances are in 1/64 pixel.
struct BMGlyph
{
    int chr = 0;
    int index = 0; // the face's glyph index (TrueType only)
    int x = 0, y = 0, width = 0, height = 0;
    int left = 0, top = 0;
    int advancex = 0, advancey = 0;
};

// The glyphs and kerning of a texture font, and the pen walk that lays text
// out with them: shared by bitmap fonts and packed TrueType fonts.
class BMGlyphTable
{
public:
    // One laid-out text addresses at most 65536 vertices (16-bit indices);
    // characters past this many are not laid out.
    static const int kMaxCharacters = 16384;

    // How a text is placed: sx, sy turn font pixels into logical units,
    // uvx, uvy correct texture coordinates; spacing is the letter spacing in
    // font pixels, added after each glyph.
    struct Scales
    {
        float sx = 1, sy = 1;
        float uvx = 1, uvy = 1;
    };

    const BMGlyph* find(uint32_t chr) const;
    // Kerning in whole pixels; 0 when absent.
    int kerning(uint32_t first, uint32_t second) const;

    void layout(GraphicsBase* graphics, const uint32_t* text, const TextureData* texture, const Scales& scales,
                float spacing) const;
    void bounds(const uint32_t* text, size_t count, const Scales& scales, float spacing, float* minx, float* miny,
                float* maxx, float* maxy) const;
    float advanceX(const uint32_t* text, size_t size, int count, const Scales& scales, float spacing) const;

    std::map<uint32_t, BMGlyph> glyphs;
    std::map<std::pair<uint32_t, uint32_t>, int> kernings; // 1/64 pixel
};

// Decodes UTF-8 into the vector (kept as scratch, so warm calls allocate
// nothing) with a terminating 0; returns the number of code points, 0 for a
// malformed text.
size_t bmglyph_decode(const char* text, std::vector<uint32_t>* out);
