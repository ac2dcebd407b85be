#pragma once

#include <memory>

#include <ft2build.h>
#include FT_FREETYPE_H

// The one FreeType library of the process, created on first use and released
// at exit.
class FreeTypeLibrary
{
public:
    static FT_Library instance();
};

// A face read through the engine's file streams. Owns the stream record for
// the face's lifetime; the file closes with the face.
class FreeTypeFace
{
public:
    FreeTypeFace() = default;
    ~FreeTypeFace() { close(); }
    FreeTypeFace(const FreeTypeFace&) = delete;
    FreeTypeFace& operator=(const FreeTypeFace&) = delete;

    // Opens the file at size (logical units) for the logical scales. Throws
    // VelmoraException: 6000 missing file, 6012 not a font, 6017 bad size.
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
    std::unique_ptr<FT_StreamRec> stream_;
};
