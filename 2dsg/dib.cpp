/*
 * Builds the engine's RGBA images and converts them to other layouts. The file constructor asks
 * the decoder for the size and channel count, sizes the padded buffer, decodes into its start and
 * widens the pixels in place to four bytes, then keys out a colour and fills the padding from the
 * edges. The blank constructor only sizes and zeroes the buffer. fill, premultiplyAlpha,
 * convertToAlphaMask and the to* converters each run over the whole padded buffer, padding
 * included.
 */
#include "dib.h"

#include "application.h"
#include "gimage.h"
#include "gstatus.h"
#include "gtexture.h"
#include "gvfs.h"
#include "gvfsread.h"
#include "velmoraexception.h"

#include <cerrno>
#include <cstring>
#include <string>

namespace {

// Turns a decoder result into a VelmoraException naming the file. Results not listed here, success
// among them, return normally. The open failure reads errno, so this must run straight after the
// decoder call that failed.
void check(int result, const char* filename)
{
    switch (result) {
    case GIMAGE_CANNOT_OPEN_FILE:
        throw VelmoraException(gvfs_openStatus(filename, errno));
    case GIMAGE_UNRECOGNIZED_FORMAT:
        throw VelmoraException(GStatus(6005, filename));
    case GIMAGE_ERROR_WHILE_READING:
        throw VelmoraException(GStatus(6013, filename));
    case GIMAGE_UNSUPPORTED_COLOR_SPACE:
        throw VelmoraException(GStatus(6014, filename));
    case GIMAGE_TOO_LARGE:
        throw VelmoraException(GStatus(6021, filename));
    default:
        break;
    }
}

} // namespace

int Dib::nextpow2(int n)
{
    // Sets every bit below the highest set bit of n - 1, then adds one. For 5, v = 4 (100) spreads
    // to 7 (111) and gives 8; for 1, v = 0 gives 1.
    if (n <= 0)
        return 0;
    uint32_t v = static_cast<uint32_t>(n) - 1;
    v |= v >> 1;
    v |= v >> 2;
    v |= v >> 4;
    v |= v >> 8;
    v |= v >> 16;
    return static_cast<int>(v + 1);
}

Dib::Dib(Application*, int width, int height, bool pow2)
{
    // Non-positive sizes become 0 and leave an empty buffer.
    width_ = width > 0 ? width : 0;
    height_ = height > 0 ? height : 0;
    paddedWidth_ = pow2 ? nextpow2(width_) : width_;
    paddedHeight_ = pow2 ? nextpow2(height_) : height_;
    baseWidth_ = width_;
    baseHeight_ = height_;
    pixels_.assign(static_cast<size_t>(paddedWidth_) * paddedHeight_ * 4, 0);
}

Dib::Dib(Application* application, const char* filename, bool withsuffix, bool pow2, bool maketransparent,
         unsigned int transparentcolor)
{
    std::string name = filename;
    int comp = 0;

    // The decoded image is the variant, stem + suffix + extension, so "a.png" with suffix "_s"
    // becomes "a_s.png". The base size comes from the plain file when it opens, otherwise from the
    // variant's size divided by the scale.
    if (withsuffix && application) {
        const char* dot = std::strrchr(filename, '.');
        const std::string stem = dot ? std::string(filename, dot) : std::string(filename);
        const std::string ext = dot ? std::string(dot) : std::string();
        float scale = 1;
        const char* suffix = application->getImageSuffix(filename, &scale);
        name = stem + (suffix ? suffix : "") + ext;
        check(gimageio_parseImage(name.c_str(), &width_, &height_, &comp), name.c_str());

        if (GFILE* plain = gvfs_fopen(filename, "rb")) {
            gvfs_fclose(plain);
            check(gimageio_parseImage(filename, &baseWidth_, &baseHeight_, nullptr), filename);
        } else {
            // The negated test also catches NaN, so a missing or bad scale keeps the variant's own
            // size. With scale 2, a 200 x 100 variant gives a base of 100 x 50.
            if (!(scale > 0))
                scale = 1;
            baseWidth_ = static_cast<int>(width_ / scale);
            baseHeight_ = static_cast<int>(height_ / scale);
        }
    } else {
        check(gimageio_parseImage(name.c_str(), &width_, &height_, &comp), name.c_str());
        baseWidth_ = width_;
        baseHeight_ = height_;
    }

    // The decoder refuses sizes beyond its limits, padded size included, so
    // these products stay small.
    paddedWidth_ = pow2 ? nextpow2(width_) : width_;
    paddedHeight_ = pow2 ? nextpow2(height_) : height_;

    // Decoded into the start of the image's own buffer and spread out in
    // place, last pixel first (each pixel's place lies at or after its
    // decoded bytes), so that no second copy of the image is made.
    const size_t channels = comp >= 1 && comp <= 4 ? static_cast<size_t>(comp) : 0;
    pixels_.resize(static_cast<size_t>(paddedWidth_) * paddedHeight_ * 4);
    if (channels)
        check(gimageio_loadImage(name.c_str(), pixels_.data(), static_cast<size_t>(width_) * height_ * channels),
              name.c_str());
    // Source pixel (x, y) starts at (y * width + x) * channels and its destination at (y *
    // paddedWidth + x) * 4. The destination is never earlier, since channels <= 4 and width <=
    // paddedWidth, so walking backwards writes only over bytes already read. Copying through p
    // stops the memcpy from overlapping where both start at the same byte (four channels, x = y =
    // 0).
    for (int y = height_ - 1; y >= 0; --y) {
        const unsigned char* srcRow = &pixels_[static_cast<size_t>(y) * width_ * channels];
        unsigned char* dstRow = &pixels_[static_cast<size_t>(y) * paddedWidth_ * 4];
        for (int x = width_ - 1; x >= 0; --x) {
            const unsigned char* src = srcRow + static_cast<size_t>(x) * channels;
            unsigned char p[4] = {255, 255, 255, 255};
            switch (channels) {
            case 1: p[0] = p[1] = p[2] = src[0]; break;
            case 2: p[0] = p[1] = p[2] = src[0]; p[3] = src[1]; break;
            case 3: p[0] = src[0]; p[1] = src[1]; p[2] = src[2]; break;
            case 4: std::memcpy(p, src, 4); break;
            default: break;
            }
            std::memcpy(dstRow + static_cast<size_t>(x) * 4, p, 4);
        }
    }

    // transparentcolor is read as 0xRRGGBB, so 0xFF00FF clears the alpha of pixels with R 255, G
    // 0, B 255. Only content pixels are tested, and running before extendEdges lets the padding
    // copy the cleared alpha.
    if (maketransparent) {
        const unsigned char r = (transparentcolor >> 16) & 0xff;
        const unsigned char g = (transparentcolor >> 8) & 0xff;
        const unsigned char b = transparentcolor & 0xff;
        for (int y = 0; y < height_; ++y) {
            unsigned char* p = &pixels_[static_cast<size_t>(y) * paddedWidth_ * 4];
            for (int x = 0; x < width_; ++x, p += 4) {
                if (p[0] == r && p[1] == g && p[2] == b)
                    p[3] = 0;
            }
        }
    }

    extendEdges();
}

void Dib::extendEdges()
{
    // Without this guard, width_ - 1 and height_ - 1 would index before the buffer.
    if (width_ <= 0 || height_ <= 0)
        return;
    for (int y = 0; y < height_; ++y) {
        unsigned char* row = &pixels_[static_cast<size_t>(y) * paddedWidth_ * 4];
        const unsigned char* last = row + static_cast<size_t>(width_ - 1) * 4;
        for (int x = width_; x < paddedWidth_; ++x)
            std::memcpy(row + static_cast<size_t>(x) * 4, last, 4);
    }
    // Rows below the content repeat the last content row, padding columns
    // included, which makes the bottom-right corner the last content pixel.
    const unsigned char* lastRow = &pixels_[static_cast<size_t>(height_ - 1) * paddedWidth_ * 4];
    for (int y = height_; y < paddedHeight_; ++y)
        std::memcpy(&pixels_[static_cast<size_t>(y) * paddedWidth_ * 4], lastRow, static_cast<size_t>(paddedWidth_) * 4);
}

void Dib::fill(unsigned char r, unsigned char g, unsigned char b, unsigned char a)
{
    // Covers the padding too, so a blank Dib filled this way has no zero padding left.
    for (size_t i = 0; i + 3 < pixels_.size(); i += 4) {
        pixels_[i] = r;
        pixels_[i + 1] = g;
        pixels_[i + 2] = b;
        pixels_[i + 3] = a;
    }
}

void Dib::premultiplyAlpha()
{
    gimageio_premultiplyAlpha(paddedWidth_, paddedHeight_, pixels_.data());
}

void Dib::convertToAlphaMask()
{
    for (size_t i = 0; i + 3 < pixels_.size(); i += 4) {
        // Darkness is read from the third byte alone, which suits images whose R, G and B are
        // equal. A value of 0 gives alpha 255 and 255 gives alpha 0.
        const unsigned char alpha = 255 - pixels_[i + 2];
        pixels_[i] = pixels_[i + 1] = pixels_[i + 2] = 255;
        pixels_[i + 3] = alpha;
    }
}

std::vector<unsigned char> Dib::toRGB888() const
{
    // Alpha is dropped: pixel i's R, G and B go to bytes 3i to 3i + 2.
    const size_t count = pixels_.size() / 4;
    std::vector<unsigned char> out(count * 3);
    for (size_t i = 0; i < count; ++i) {
        out[i * 3] = pixels_[i * 4];
        out[i * 3 + 1] = pixels_[i * 4 + 1];
        out[i * 3 + 2] = pixels_[i * 4 + 2];
    }
    return out;
}

std::vector<uint16_t> Dib::toPacked(int type) const
{
    const size_t count = pixels_.size() / 4;
    std::vector<uint16_t> out(count);
    for (size_t i = 0; i < count; ++i) {
        const unsigned char* p = &pixels_[i * 4];
        out[i] = gtexture_packPixel(type, p[0], p[1], p[2], p[3]);
    }
    return out;
}

std::vector<uint16_t> Dib::toRGB565() const
{
    return toPacked(GTEXTURE_UNSIGNED_SHORT_5_6_5);
}

std::vector<uint16_t> Dib::toRGBA4444() const
{
    return toPacked(GTEXTURE_UNSIGNED_SHORT_4_4_4_4);
}

std::vector<uint16_t> Dib::toRGBA5551() const
{
    return toPacked(GTEXTURE_UNSIGNED_SHORT_5_5_5_1);
}
