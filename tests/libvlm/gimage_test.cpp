/*
 * Tests the image loader: fixtures write PNG and JPEG files to the resource drive, decode looks up
 * size and channel count with gimageio_parseImage, then loads into a buffer of exactly width *
 * height * comp bytes, and each case compares result codes, sizes and pixels. The cases cover the
 * PNG colour layouts, grey, RGB and four-ink JPEGs, decoder choice by extension, truncated,
 * damaged and oversized files, buffer size checks, scrambled assets, alpha premultiplication and a
 * loop over randomly mutated files. Files are written through the fixture's Drives member and then
 * decoded by bare name.
 */
#include "gimage.h"

#include "fixtures/images/imagefixtures.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <string>

using namespace imagefixtures;

namespace {

struct Decoded
{
    // Starts at -1; holds the parse result, then the load result.
    int result = -1;
    int width = 0, height = 0, comp = 0;
    std::vector<uint8_t> pixels;
};

// Parses first and sizes the buffer from the parsed values, then loads; a parse failure returns
// before any allocation.
Decoded decode(const std::string& name)
{
    Decoded d;
    d.result = gimageio_parseImage(name.c_str(), &d.width, &d.height, &d.comp);
    if (d.result != GIMAGE_NO_ERROR)
        return d;
    // Cast to size_t before multiplying so large sizes are not multiplied in int; a 16 x 16 RGB
    // image needs 16 * 16 * 3 = 768 bytes.
    d.pixels.resize(static_cast<size_t>(d.width) * d.height * d.comp);
    d.result = gimageio_loadImage(name.c_str(), d.pixels.data(), d.pixels.size());
    return d;
}

class GImage : public ::testing::Test
{
protected:
    Drives drives{"gimage"};
};

} // namespace

// Every PNG layout comes out as 1 to 4 bytes a pixel, 8 bits each.
TEST_F(GImage, PngLayoutsDecodeToTheirChannels)
{
    // Palette entries are pure red, green and blue.
    const std::vector<png_color> palette = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
    struct Case
    {
        const char* name;
        PngLayout layout;
        int comp;
        std::vector<uint8_t> want;
    };
    auto layout = [](int w, int h, int type, int depth, std::vector<uint8_t> rows) {
        PngLayout s;
        s.width = w;
        s.height = h;
        s.colorType = type;
        s.bitDepth = depth;
        s.rows = std::move(rows);
        return s;
    };
    std::vector<Case> cases;
    {
        // Indices 0, 1, 2 expand to three RGB triples; adding tRNS adds an alpha channel, so comp
        // becomes 4 with alphas 255, 128 and 0.
        PngLayout s = layout(3, 1, PNG_COLOR_TYPE_PALETTE, 8, {0, 1, 2});
        s.palette = palette;
        cases.push_back({"palette.png", s, 3, {255, 0, 0, 0, 255, 0, 0, 0, 255}});
        s.trns = {255, 128, 0};
        cases.push_back({"palette-trns.png", s, 4, {255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 0}});
    }
    {
        PngLayout s = layout(3, 1, PNG_COLOR_TYPE_PALETTE, 2, {0b00011000}); // indices 0, 1, 2 in 2 bits
        s.palette = palette;
        cases.push_back({"palette-2bit.png", s, 3, {255, 0, 0, 0, 255, 0, 0, 0, 255}});
    }
    // 1-bit grey is packed from the high bit and each row is padded to a byte: 0b101 gives 255, 0,
    // 255 and 0b010 gives 0, 255, 0.
    cases.push_back({"grey1.png", layout(3, 2, PNG_COLOR_TYPE_GRAY, 1, {0b10100000, 0b01000000}), 1,
                     {255, 0, 255, 0, 255, 0}});
    cases.push_back({"grey8.png", layout(2, 1, PNG_COLOR_TYPE_GRAY, 8, {7, 200}), 1, {7, 200}});
    // 16-bit samples keep only their high byte: 0x1234 gives 0x12 and 0xABCD gives 0xAB.
    cases.push_back({"grey16.png", layout(2, 1, PNG_COLOR_TYPE_GRAY, 16, {0x12, 0x34, 0xAB, 0xCD}), 1, {0x12, 0xAB}});
    {
        PngLayout s = layout(2, 1, PNG_COLOR_TYPE_GRAY, 8, {7, 200});
        // tRNS on grey marks 200 as transparent, so an alpha channel is added: 7 stays opaque at
        // 255 and 200 gets alpha 0.
        s.trns = {200};
        cases.push_back({"grey-trns.png", s, 2, {7, 255, 200, 0}});
    }
    cases.push_back({"grey-alpha.png", layout(2, 1, PNG_COLOR_TYPE_GRAY_ALPHA, 8, {10, 20, 30, 40}), 2, {10, 20, 30, 40}});
    cases.push_back({"rgb.png", layout(1, 2, PNG_COLOR_TYPE_RGB, 8, {1, 2, 3, 4, 5, 6}), 3, {1, 2, 3, 4, 5, 6}});
    cases.push_back({"rgba.png", layout(2, 1, PNG_COLOR_TYPE_RGB_ALPHA, 8, {1, 2, 3, 4, 5, 6, 7, 8}), 4,
                     {1, 2, 3, 4, 5, 6, 7, 8}});
    // The same high-byte rule for 16-bit RGBA: each channel's first byte 0x10, 0x20, 0x30, 0x40
    // survives.
    cases.push_back({"rgba16.png",
                     layout(1, 1, PNG_COLOR_TYPE_RGB_ALPHA, 16, {0x10, 1, 0x20, 2, 0x30, 3, 0x40, 4}), 4,
                     {0x10, 0x20, 0x30, 0x40}});
    {
        // 3 x 3 RGB filled with 0, 9, ..., 234; interlacing must not change the decoded row order.
        PngLayout s = layout(3, 3, PNG_COLOR_TYPE_RGB, 8, {});
        for (int i = 0; i < 27; ++i)
            s.rows.push_back(static_cast<uint8_t>(i * 9));
        s.interlaced = true;
        cases.push_back({"interlaced.png", s, 3, s.rows});
    }

    for (const auto& c : cases) {
        ASSERT_TRUE(writePng(drives.resource(c.name), c.layout)) << c.name;
        const Decoded d = decode(c.name);
        ASSERT_EQ(d.result, GIMAGE_NO_ERROR) << c.name;
        EXPECT_EQ(d.width, c.layout.width) << c.name;
        EXPECT_EQ(d.height, c.layout.height) << c.name;
        EXPECT_EQ(d.comp, c.comp) << c.name;
        EXPECT_EQ(d.pixels, c.want) << c.name;
    }
}

TEST_F(GImage, JpegDecodesGreyAndRgb)
{
    // A flat grey 100; the decoded values are compared with a tolerance of 1, the RGB ones below
    // with 2, to allow for lossy compression.
    ASSERT_TRUE(writeJpeg(drives.resource("grey.jpg"), 8, 8, 1, std::vector<uint8_t>(64, 100)));
    std::vector<uint8_t> rgb;
    for (int i = 0; i < 64; ++i)
        rgb.insert(rgb.end(), {200, 40, 90});
    // The upper-case .JPEG extension is accepted too.
    ASSERT_TRUE(writeJpeg(drives.resource("rgb.JPEG"), 8, 8, 3, rgb));

    Decoded grey = decode("grey.jpg");
    ASSERT_EQ(grey.result, GIMAGE_NO_ERROR);
    EXPECT_EQ(grey.comp, 1);
    EXPECT_NEAR(grey.pixels[0], 100, 1);
    EXPECT_NEAR(grey.pixels[63], 100, 1);

    Decoded colour = decode("rgb.JPEG");
    ASSERT_EQ(colour.result, GIMAGE_NO_ERROR);
    EXPECT_EQ(colour.width, 8);
    EXPECT_EQ(colour.comp, 3);
    for (size_t i = 0; i < colour.pixels.size(); i += 3) {
        EXPECT_NEAR(colour.pixels[i], 200, 2);
        EXPECT_NEAR(colour.pixels[i + 1], 40, 2);
        EXPECT_NEAR(colour.pixels[i + 2], 90, 2);
    }
}

// CMYK files from print tools come back as RGB: inverted inks under Adobe's
// marker (255 is no ink), plain inks without it. A colour space the reader
// cannot name is refused.
TEST_F(GImage, JpegCmykComesBackAsRgb)
{
    struct Case
    {
        const char* name;
        JpegInks inks;
        std::array<uint8_t, 4> stored;
        std::array<int, 3> want;
    };
    // Plain inks give R = (255 - C) * (255 - K) / 255, so {127, 0, 191, 55} gives 128 * 200 / 255,
    // about 100, then 200 and 64 * 200 / 255, about 50. The inverted cases skip the 255 - step:
    // {128, 255, 64, 200} gives the same colour. The YCCK cases expect the same colours after
    // conversion.
    const Case cases[] = {
        {"red-adobe.jpg", JpegInks::adobeCmyk, {255, 0, 0, 255}, {255, 0, 0}},
        {"half-black-adobe.jpg", JpegInks::adobeCmyk, {255, 255, 255, 128}, {128, 128, 128}},
        {"mixed-adobe.jpg", JpegInks::adobeCmyk, {128, 255, 64, 200}, {100, 200, 50}},
        {"red-plain.jpg", JpegInks::plainCmyk, {0, 255, 255, 0}, {255, 0, 0}},
        {"mixed-plain.jpg", JpegInks::plainCmyk, {127, 0, 191, 55}, {100, 200, 50}},
        {"blue-ycck.jpg", JpegInks::ycck, {0, 0, 255, 255}, {0, 0, 255}},
        {"mixed-ycck.jpg", JpegInks::ycck, {128, 255, 64, 200}, {100, 200, 50}},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> inks;
        for (int i = 0; i < 16 * 16; ++i)
            inks.insert(inks.end(), c.stored.begin(), c.stored.end());
        ASSERT_TRUE(writeJpeg(drives.resource(c.name), 16, 16, 4, inks, 100, false, c.inks)) << c.name;
        const Decoded d = decode(c.name);
        ASSERT_EQ(d.result, GIMAGE_NO_ERROR) << c.name;
        EXPECT_EQ(d.width, 16) << c.name;
        ASSERT_EQ(d.comp, 3) << c.name;
        ASSERT_EQ(d.pixels.size(), 16u * 16u * 3u) << c.name;
        // Checks every 37th pixel, with a tolerance of 3 for lossy compression.
        for (size_t i = 0; i < d.pixels.size(); i += 3 * 37) {
            EXPECT_NEAR(d.pixels[i], c.want[0], 3) << c.name << " pixel " << i / 3;
            EXPECT_NEAR(d.pixels[i + 1], c.want[1], 3) << c.name << " pixel " << i / 3;
            EXPECT_NEAR(d.pixels[i + 2], c.want[2], 3) << c.name << " pixel " << i / 3;
        }
    }

    // Two components is neither grey, RGB nor four inks, so both parse and load refuse it; parse
    // is called here with null size pointers.
    ASSERT_TRUE(writeJpeg(drives.resource("two.jpg"), 8, 8, 2, std::vector<uint8_t>(128, 50)));
    EXPECT_EQ(gimageio_parseImage("two.jpg", nullptr, nullptr, nullptr), GIMAGE_UNSUPPORTED_COLOR_SPACE);
    std::vector<uint8_t> buffer(8 * 8 * 3);
    EXPECT_EQ(gimageio_loadImage("two.jpg", buffer.data(), buffer.size()), GIMAGE_UNSUPPORTED_COLOR_SPACE);
}

// The file is opened first (a missing file is code 1 whatever its name);
// then the last extension picks the decoder.
TEST_F(GImage, DecoderFollowsTheLastExtension)
{
    std::vector<uint8_t> rgb(4 * 4 * 3, 77);
    // Extensions match in any case: .JPG and .jpeg both decode.
    ASSERT_TRUE(writeJpeg(drives.resource("photo.JPG"), 4, 4, 3, rgb));
    const auto jpeg = readFile(drives.resource("photo.JPG"));
    ASSERT_TRUE(writeRgbPng(drives.resource("image.png"), 1, 1, {1, 2, 3}));
    const auto png = readFile(drives.resource("image.png"));
    writeFile(drives.resource("photo.jpeg"), jpeg);
    writeFile(drives.resource("image.png.txt"), png);
    writeFile(drives.resource("noextension"), png);
    // JPEG bytes under a .png name fail; the decoder is picked by the name alone.
    writeFile(drives.resource("jpeg-inside.png"), jpeg);

    struct Case { const char* name; int result; };
    const Case cases[] = {
        {"photo.JPG", GIMAGE_NO_ERROR},
        {"photo.jpeg", GIMAGE_NO_ERROR},
        {"|R|image.png", GIMAGE_NO_ERROR},
        {"image.png.txt", GIMAGE_UNRECOGNIZED_FORMAT},
        {"noextension", GIMAGE_UNRECOGNIZED_FORMAT},
        {"jpeg-inside.png", GIMAGE_UNRECOGNIZED_FORMAT},
        {"missing.txt", GIMAGE_CANNOT_OPEN_FILE},
        {"missing.png", GIMAGE_CANNOT_OPEN_FILE},
    };
    for (const auto& c : cases)
        EXPECT_EQ(decode(c.name).result, c.result) << c.name;
}

// Broken or hostile files give an error code, never a crash, an overlong
// allocation or a read past the data.
TEST_F(GImage, MalformedFilesAreErrors)
{
    std::vector<uint8_t> rgba(16 * 16 * 4);
    for (size_t i = 0; i < rgba.size(); ++i)
        rgba[i] = static_cast<uint8_t>(std::rand());
    ASSERT_TRUE(writeRgbaPng(drives.resource("good.png"), 16, 16, rgba));
    const auto png = readFile(drives.resource("good.png"));
    std::vector<uint8_t> photo(16 * 16 * 3);
    for (size_t i = 0; i < photo.size(); ++i)
        photo[i] = static_cast<uint8_t>(std::rand());
    ASSERT_TRUE(writeJpeg(drives.resource("good.jpg"), 16, 16, 3, photo));
    const auto jpeg = readFile(drives.resource("good.jpg"));
    ASSERT_TRUE(writeJpeg(drives.resource("progressive.jpg"), 16, 16, 3, photo, 90, true));
    const auto progressive = readFile(drives.resource("progressive.jpg"));

    auto cut = [](const std::vector<uint8_t>& bytes, size_t n) { return std::vector<uint8_t>(bytes.begin(), bytes.begin() + n); };
    auto sized = [&](uint32_t w, uint32_t h) {
        auto bytes = png;
        patchPngSize(&bytes, w, h);
        return bytes;
    };
    // A JPEG whose frame header claims 60000 x 60000.
    auto hugeJpeg = jpeg;
    // Finds the first 0xFF 0xC0 marker and overwrites the 16-bit height and width that follow its
    // length and precision bytes; 0xEA60 is 60000.
    for (size_t i = 0; i + 8 < hugeJpeg.size(); ++i) {
        if (hugeJpeg[i] == 0xFF && hugeJpeg[i + 1] == 0xC0) {
            hugeJpeg[i + 5] = 0xEA, hugeJpeg[i + 6] = 0x60, hugeJpeg[i + 7] = 0xEA, hugeJpeg[i + 8] = 0x60;
            break;
        }
    }
    std::vector<uint8_t> badSignature = png;
    badSignature[1] = 'X';
    std::vector<uint8_t> corruptData = png;
    // XOR over the middle leaves the first 60 bytes, signature and header, and the last 20 intact,
    // so the damage only shows while reading.
    for (size_t i = 60; i < corruptData.size() - 20; ++i)
        corruptData[i] ^= 0x5A;

    struct Case { const char* name; std::vector<uint8_t> bytes; int result; };
    // A PNG cut below its 8-byte signature, or with a wrong one, is an unrecognized format; cut
    // after it, for example at 33 bytes (signature plus the 25-byte IHDR chunk), it fails while
    // reading. Any bytes under a .jpg name fail while reading, even none. Dimensions over the
    // limits give TOO_LARGE.
    const Case cases[] = {
        {"truncated.png", cut(png, png.size() / 2), GIMAGE_ERROR_WHILE_READING},
        {"no-end.png", cut(png, png.size() - 12), GIMAGE_ERROR_WHILE_READING},
        {"header-only.png", cut(png, 33), GIMAGE_ERROR_WHILE_READING},
        {"short.png", cut(png, 5), GIMAGE_UNRECOGNIZED_FORMAT},
        {"empty.png", {}, GIMAGE_UNRECOGNIZED_FORMAT},
        {"bad-signature.png", badSignature, GIMAGE_UNRECOGNIZED_FORMAT},
        {"jpeg-data.png", jpeg, GIMAGE_UNRECOGNIZED_FORMAT},
        {"corrupt.png", corruptData, GIMAGE_ERROR_WHILE_READING},
        {"huge.png", sized(100000, 100000), GIMAGE_TOO_LARGE},
        {"wide.png", sized(GIMAGE_MAX_DIMENSION + 1, 1), GIMAGE_TOO_LARGE},
        {"big-padded.png", sized(4097, 4097), GIMAGE_TOO_LARGE},
        {"zero.png", sized(0, 16), GIMAGE_ERROR_WHILE_READING},
        {"cut-header.jpg", cut(jpeg, 40), GIMAGE_ERROR_WHILE_READING},
        {"soi-only.jpg", cut(jpeg, 2), GIMAGE_ERROR_WHILE_READING},
        {"empty.jpg", {}, GIMAGE_ERROR_WHILE_READING},
        {"huge.jpg", hugeJpeg, GIMAGE_TOO_LARGE},
        {"png-data.jpg", png, GIMAGE_ERROR_WHILE_READING},
        // Each scan walks the whole image: thousands of them would hold the
        // game for minutes. A few hundred still decode.
        {"scan-flood.jpg", repeatLastScan(progressive, 20000), GIMAGE_ERROR_WHILE_READING},
        {"many-scans.jpg", repeatLastScan(progressive, 250), GIMAGE_NO_ERROR},
    };
    for (const auto& c : cases) {
        writeFile(drives.resource(c.name), c.bytes);
        // Standard error is captured around each decode to check what the decoders print.
        testing::internal::CaptureStderr();
        EXPECT_EQ(decode(c.name).result, c.result) << c.name;
        const std::string printed = testing::internal::GetCapturedStderr();
        // The code says it all: libpng's own lines, libjpeg's warnings (a
        // bogus progression) and the refusal of a flood of scans stay off
        // standard error; only libjpeg's error message is printed.
        const std::string name = c.name;
        // Only a .jpg read error other than the scan flood is excused from the empty check.
        if (!(name.ends_with(".jpg") && c.result == GIMAGE_ERROR_WHILE_READING && name != "scan-flood.jpg")) {
            EXPECT_EQ(printed, "") << c.name;
        }
    }
}

// A cut JPEG still loads: the missing data reads as the end of the image.
TEST_F(GImage, TruncatedJpegLoadsAfterAWarning)
{
    std::vector<uint8_t> photo(32 * 32 * 3);
    for (size_t i = 0; i < photo.size(); ++i)
        photo[i] = static_cast<uint8_t>(i * 7);
    ASSERT_TRUE(writeJpeg(drives.resource("full.jpg"), 32, 32, 3, photo));
    const auto bytes = readFile(drives.resource("full.jpg"));
    // Keeps the first two thirds of the bytes.
    writeFile(drives.resource("cut.jpg"), std::vector<uint8_t>(bytes.begin(), bytes.begin() + bytes.size() * 2 / 3));

    testing::internal::CaptureStderr();
    const Decoded d = decode("cut.jpg");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), ""); // the warning is not printed
    EXPECT_EQ(d.result, GIMAGE_NO_ERROR);
    EXPECT_EQ(d.width, 32);
    EXPECT_EQ(d.comp, 3);
}

// The buffer is the caller's: a file that no longer matches the size it was
// parsed with is refused instead of overrunning it.
TEST_F(GImage, LoadRefusesABufferOfAnotherSize)
{
    ASSERT_TRUE(writeRgbPng(drives.resource("a.png"), 2, 2, std::vector<uint8_t>(12, 9)));
    ASSERT_TRUE(writeJpeg(drives.resource("a.jpg"), 2, 2, 3, std::vector<uint8_t>(12, 9)));
    // The exact size is 2 * 2 * 3 = 12; 11, 13 and a null buffer with size 12 are all refused for
    // both formats.
    std::vector<uint8_t> small(11), large(13);
    for (const char* name : {"a.png", "a.jpg"}) {
        EXPECT_EQ(gimageio_loadImage(name, small.data(), small.size()), GIMAGE_ERROR_WHILE_READING) << name;
        EXPECT_EQ(gimageio_loadImage(name, large.data(), large.size()), GIMAGE_ERROR_WHILE_READING) << name;
        EXPECT_EQ(gimageio_loadImage(name, nullptr, 12), GIMAGE_ERROR_WHILE_READING) << name;
    }
}

// Scrambled assets on the resource drive decode as if they were plain.
TEST_F(GImage, ReadsScrambledAssets)
{
    const unsigned char key[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    ASSERT_TRUE(writeRgbPng(drives.resource("plain.png"), 2, 1, {10, 20, 30, 40, 50, 60}));
    auto bytes = readFile(drives.resource("plain.png"));
    // Scrambled with the same key the loader is then given.
    gvfs_scramble(key, 0, bytes.data(), bytes.size());
    writeFile(drives.resource("scrambled.png"), bytes);

    gvfs_setAssetKey(key);
    const Decoded d = decode("scrambled.png");
    // The key is replaced before the asserts, so a failed assert cannot leave this key in place
    // for later tests.
    const unsigned char zero[16] = {};
    gvfs_setAssetKey(zero);
    ASSERT_EQ(d.result, GIMAGE_NO_ERROR);
    EXPECT_EQ(d.pixels, (std::vector<uint8_t>{10, 20, 30, 40, 50, 60}));
}

TEST(GImagePremultiply, ScalesColourByAlpha)
{
    // Alpha 128 scales 200, 100, 50 to 100, 50, 25; alpha 255 leaves 9, 99, 255 as they are; alpha
    // 0 zeroes the colour.
    uint8_t pixels[] = {200, 100, 50, 128, 9, 99, 255, 255, 200, 100, 50, 0};
    gimageio_premultiplyAlpha(3, 1, pixels);
    const uint8_t want[] = {100, 50, 25, 128, 9, 99, 255, 255, 0, 0, 0, 0};
    EXPECT_EQ(std::vector<uint8_t>(pixels, pixels + 12), std::vector<uint8_t>(want, want + 12));

    uint8_t untouched[] = {1, 2, 3, 4};
    // A zero width and a negative height leave the buffer untouched.
    gimageio_premultiplyAlpha(0, 5, untouched);
    gimageio_premultiplyAlpha(5, -1, untouched);
    EXPECT_EQ(untouched[0], 1);
}

// Damaged copies of good files: whatever the damage, decoding ends with a
// code and a size within the limits (run under ASan to see reads past data).
TEST_F(GImage, MutatedFilesNeverCrash)
{
    std::vector<uint8_t> rgba(24 * 17 * 4);
    for (size_t i = 0; i < rgba.size(); ++i)
        rgba[i] = static_cast<uint8_t>(i * 31);
    ASSERT_TRUE(writeRgbaPng(drives.resource("seed.png"), 24, 17, rgba));
    std::vector<uint8_t> rgb(24 * 17 * 3);
    for (size_t i = 0; i < rgb.size(); ++i)
        rgb[i] = static_cast<uint8_t>(i * 13);
    ASSERT_TRUE(writeJpeg(drives.resource("seed.jpg"), 24, 17, 3, rgb, 80));
    std::vector<uint8_t> inks(24 * 17 * 4);
    for (size_t i = 0; i < inks.size(); ++i)
        inks[i] = static_cast<uint8_t>(i * 29);
    ASSERT_TRUE(writeJpeg(drives.resource("seed-ycck.jpg"), 24, 17, 4, inks, 80, false, JpegInks::ycck));

    uint32_t state = 12345;
    // A fixed-seed linear congruential generator, so every run makes the same mutations; the low 8
    // bits are dropped.
    auto next = [&] { state = state * 1103515245u + 12345u; return state >> 8; };
    for (const char* seed : {"seed.png", "seed.jpg", "seed-ycck.jpg"}) {
        const auto good = readFile(drives.resource(seed));
        const std::string name = std::string("mutant") + std::strrchr(seed, '.');
        for (int round = 0; round < 200; ++round) {
            auto bytes = good;
            // One to eight random byte writes; every fifth round also truncates to a random length
            // below the full size.
            const int flips = 1 + static_cast<int>(next() % 8);
            for (int f = 0; f < flips; ++f)
                bytes[next() % bytes.size()] = static_cast<uint8_t>(next());
            if (round % 5 == 0)
                bytes.resize(next() % bytes.size());
            writeFile(drives.resource(name), bytes);
            const Decoded d = decode(name);
            // Whatever the damage, the result lies in the range NO_ERROR to TOO_LARGE.
            ASSERT_GE(d.result, GIMAGE_NO_ERROR) << seed << " round " << round;
            ASSERT_LE(d.result, GIMAGE_TOO_LARGE) << seed << " round " << round;
            if (d.result == GIMAGE_NO_ERROR) {
                // A decoded size must pass gimageio_sizeAllowed.
                ASSERT_TRUE(gimageio_sizeAllowed(d.width, d.height)) << seed << " round " << round;
            }
        }
    }
}
