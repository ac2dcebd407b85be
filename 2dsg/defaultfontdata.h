#pragma once

// The embedded 5 x 7 pixel font: one record per printable ASCII character
// from 33 to 126 (the space is an empty glyph of its own). Rows run top to
// bottom; bit width-1 of a row is its leftmost pixel.
struct DefaultFontGlyph
{
    char chr;
    int width, height, top;
    unsigned char rows[9];
};

extern const DefaultFontGlyph kDefaultFontGlyphs[];
extern const int kDefaultFontGlyphCount;
