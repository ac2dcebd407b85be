#pragma once

#include <memory>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H

// The one FreeType library of the process, created on first use and released
// at exit.
class FreeTypeLibrary
{
public:
    static FT_Library instance();
};

// A face over the font file's bytes, read once through the engine's file
// streams and kept for the face's lifetime (FreeType reads glyphs from them
// on every load).
class FreeTypeFace
{
public:
    FreeTypeFace() = default;
    ~FreeTypeFace() { close(); }
    FreeTypeFace(const FreeTypeFace&) = delete;
    FreeTypeFace& operator=(const FreeTypeFace&) = delete;

    // Opens the file at size (logical units) for the logical scales. Throws
    // VelmoraException: 6000 missing file (6024 for another reason it cannot
    // be opened), 6012 not a font, 6017 bad size, 6018 colour bitmap glyphs
    // only, 6019 bitmap glyphs of other sizes only.
    void open(const char* filename, float size, float scaleX, float scaleY);
    void close();

    FT_Face face() const { return face_; }

    // The box of the character's glyph (bitmap glyphs: the bitmap; outlines:
    // the grid-fitted control box). False, skipping the character, when it
    // has no glyph or its glyph does not load.
    struct Box
    {
        FT_UInt index = 0;
        int left = 0, top = 0, width = 0, height = 0;
        long advancex = 0, advancey = 0;
    };
    bool glyphBox(FT_ULong chr, Box* box) const;
    // Kerning between two glyph indices in 1/64 pixel; 0 without kerning.
    long kerning(FT_UInt previous, FT_UInt index) const;

private:
    FT_Face face_ = nullptr;
    std::vector<unsigned char> bytes_;
};

// Coverage 0..255 of pixel (column, row) of a rendered glyph bitmap: grey
// levels as they are, 1-bit bitmaps (embedded strikes) unpacked to 0 or 255,
// colour bitmaps by their alpha; 0 for other layouts.
int freetype_coverage(const FT_Bitmap& bitmap, int column, int row);
