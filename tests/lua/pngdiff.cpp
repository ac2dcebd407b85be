// Compares two PNG images channel by channel: pngdiff GOT WANT [TOLERANCE].
// Exit 0 when the sizes match and no channel differs by more than the
// tolerance (default 2); otherwise 1, with the first differences on stderr.

#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// Fills pixels with the image converted to 8-bit RGBA, 4 bytes per pixel, and returns false if
// libpng fails either step.
bool readPng(const char* path, png_image* image, std::vector<unsigned char>* pixels)
{
    *image = png_image{};
    image->version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(image, path))
        return false;
    // The format must be set before PNG_IMAGE_SIZE, which sizes the buffer for it: width*height*4
    // bytes.
    image->format = PNG_FORMAT_RGBA;
    pixels->resize(PNG_IMAGE_SIZE(*image));
    // A row stride of 0 lets libpng derive the stride from the width and format.
    return png_image_finish_read(image, nullptr, pixels->data(), 0, nullptr) != 0;
}

} // namespace

int main(int argc, char** argv)
{
    // Bad usage exits with 2, apart from the 1 used for differences and read errors.
    if (argc < 3) {
        std::fprintf(stderr, "usage: pngdiff GOT WANT [TOLERANCE]\n");
        return 2;
    }
    // atoi gives 0 for text that is not a number, which makes any difference count.
    const int tolerance = argc > 3 ? std::atoi(argv[3]) : 2;
    png_image got, want;
    std::vector<unsigned char> a, b;
    if (!readPng(argv[1], &got, &a)) {
        std::fprintf(stderr, "pngdiff: cannot read %s\n", argv[1]);
        return 1;
    }
    if (!readPng(argv[2], &want, &b)) {
        std::fprintf(stderr, "pngdiff: cannot read %s\n", argv[2]);
        return 1;
    }
    // Both images are decoded as RGBA, so equal dimensions also mean equal buffer sizes for the
    // loop below.
    if (got.width != want.width || got.height != want.height) {
        std::fprintf(stderr, "pngdiff: size %ux%u, expected %ux%u\n", got.width, got.height, want.width, want.height);
        return 1;
    }
    long bad = 0;
    for (size_t i = 0; i < a.size(); i += 4) {
        for (int c = 0; c < 4; ++c) {
            // The bytes are promoted to int before the subtraction, so the difference can be
            // negative and abs applies.
            if (std::abs(a[i + c] - b[i + c]) > tolerance) {
                // Only the first five bad pixels are printed; for example, byte offset 44 in a
                // 4-pixel-wide image is p = 11, which prints as 3,2.
                if (bad < 5) {
                    const size_t p = i / 4;
                    std::fprintf(stderr, "pngdiff: pixel %zu,%zu is %02x%02x%02x%02x, expected %02x%02x%02x%02x\n",
                                 p % got.width, p / got.width, a[i], a[i + 1], a[i + 2], a[i + 3], b[i], b[i + 1],
                                 b[i + 2], b[i + 3]);
                }
                ++bad;
                // Once one channel differs, the rest of that pixel is skipped, so bad counts
                // pixels, not channels.
                break;
            }
        }
    }
    if (bad) {
        std::fprintf(stderr, "pngdiff: %ld pixels differ by more than %d\n", bad, tolerance);
        return 1;
    }
    return 0;
}
