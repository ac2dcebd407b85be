#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class Application;

// The engine's in-memory RGBA image, the common form between image files and
// textures. Rows run top to bottom, 4 bytes a pixel (R, G, B, A, straight
// alpha until premultiplyAlpha). The content sits in the top-left corner of
// a buffer that may be padded to powers of two; file images fill the padding
// by repeating their edge pixels so filtered sampling does not bleed.
class Dib
{
public:
    // Blank (all zero). pow2 pads the buffer to powers of two.
    Dib(Application* application, int width, int height, bool pow2 = false);

    // From a PNG or JPEG file. withsuffix picks the image-scale variant of the
    // file through the application. Throws VelmoraException (6000 or 6024
    // with the reason it cannot be opened, 6005, 6013, 6014, 6021) naming the
    // file that failed.
    Dib(Application* application, const char* filename, bool withsuffix, bool pow2, bool maketransparent,
        unsigned int transparentcolor);

    int width() const { return width_; }
    int height() const { return height_; }
    int paddedWidth() const { return paddedWidth_; }
    int paddedHeight() const { return paddedHeight_; }
    int baseWidth() const { return baseWidth_; }
    int baseHeight() const { return baseHeight_; }

    unsigned char* data() { return pixels_.data(); }
    const unsigned char* data() const { return pixels_.data(); }
    const unsigned char* pixel(int x, int y) const { return &pixels_[(static_cast<size_t>(y) * paddedWidth_ + x) * 4]; }

    void fill(unsigned char r, unsigned char g, unsigned char b, unsigned char a);
    void premultiplyAlpha();
    // A dark-on-light image becomes white with the darkness as alpha.
    void convertToAlphaMask();

    // The padded buffer in other texture layouts, row by row; 16-bit values
    // are native-endian as GL reads them.
    std::vector<unsigned char> toRGB888() const;
    std::vector<uint16_t> toRGB565() const;
    std::vector<uint16_t> toRGBA4444() const;
    std::vector<uint16_t> toRGBA5551() const;

    // Next power of two: 1 -> 1, 5 -> 8, 64 -> 64; 0 (and below) -> 0.
    static int nextpow2(int n);

private:
    void extendEdges();
    std::vector<uint16_t> toPacked(int type) const; // a GTEXTURE_UNSIGNED_SHORT_* layout

    std::vector<unsigned char> pixels_;
    int paddedWidth_ = 0, paddedHeight_ = 0;
    int width_ = 0, height_ = 0;
    int baseWidth_ = 0, baseHeight_ = 0;
};
