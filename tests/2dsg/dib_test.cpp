/*
 * Checks how Dib loads images into RGBA buffers: power-of-two padding, expansion of every PNG
 * colour type and of JPEG, colour keying, resolution variants chosen through the Application's
 * image scales, error statuses, and blank buffers with their format conversions. Each test gets a
 * private drive directory, and images are written to it just before they are read. As the cases
 * use it, the Dib constructor takes the Application, a file name, whether to look for variants,
 * whether to pad to powers of two, whether to key a colour, and that colour.
 */
#include "dib.h"

#include "application.h"
#include "fixtures/images/imagefixtures.h"
#include "velmoraexception.h"

#include <gtest/gtest.h>

using namespace imagefixtures;

namespace {

// Copies the four bytes at (x, y); after loading, the buffer is RGBA whatever the source layout
// was.
std::vector<uint8_t> pixelOf(const Dib& dib, int x, int y)
{
    const unsigned char* p = dib.pixel(x, y);
    return {p[0], p[1], p[2], p[3]};
}

class DibTest : public ::testing::Test
{
protected:
    Drives drives{"dib"};
    Application application;
};

} // namespace

// Padding to powers of two repeats the last content pixel of each row and
// column; the corner takes the last content pixel.
TEST_F(DibTest, PaddingRepeatsTheEdges)
{
    // 3 x 2 RGB: A B C / D E F
    const std::vector<uint8_t> rgb = {1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5, 5, 5, 6, 6, 6};
    ASSERT_TRUE(writeRgbPng(drives.resource("rgb.png"), 3, 2, rgb));

    // With padding on, 3 x 2 becomes 4 x 2 because 2 is already a power of two, while width() and
    // height() keep the content size.
    Dib padded(&application, "rgb.png", true, true, false, 0);
    EXPECT_EQ(padded.width(), 3);
    EXPECT_EQ(padded.height(), 2);
    EXPECT_EQ(padded.paddedWidth(), 4);
    EXPECT_EQ(padded.paddedHeight(), 2);
    EXPECT_EQ(pixelOf(padded, 2, 0), (std::vector<uint8_t>{3, 3, 3, 255}));
    EXPECT_EQ(pixelOf(padded, 3, 0), (std::vector<uint8_t>{3, 3, 3, 255}));
    EXPECT_EQ(pixelOf(padded, 3, 1), (std::vector<uint8_t>{6, 6, 6, 255}));

    Dib exact(&application, "rgb.png", true, false, false, 0);
    EXPECT_EQ(exact.paddedWidth(), 3);
    EXPECT_EQ(exact.paddedHeight(), 2);

    // 3 x 3 -> 4 x 4: the bottom row repeats the last row, the corner the last pixel.
    std::vector<uint8_t> rgba;
    for (int i = 0; i < 9; ++i)
        rgba.insert(rgba.end(), {uint8_t(10 * i), uint8_t(i), 0, uint8_t(200 + i)});
    ASSERT_TRUE(writeRgbaPng(drives.resource("square.png"), 3, 3, rgba));
    Dib square(&application, "square.png", false, true, false, 0);
    EXPECT_EQ(square.paddedWidth(), 4);
    EXPECT_EQ(square.paddedHeight(), 4);
    EXPECT_EQ(pixelOf(square, 0, 3), pixelOf(square, 0, 2));
    EXPECT_EQ(pixelOf(square, 1, 3), pixelOf(square, 1, 2));
    EXPECT_EQ(pixelOf(square, 3, 1), pixelOf(square, 2, 1));
    // The corner (3, 3) equals the last content pixel, index 8: 80, 8, 0, 208.
    EXPECT_EQ(pixelOf(square, 3, 3), (std::vector<uint8_t>{80, 8, 0, 208}));
    EXPECT_EQ(pixelOf(square, 1, 1), (std::vector<uint8_t>{40, 4, 0, 204})) << "straight alpha, not premultiplied";
}

// Every pixel of every layout, in a padded buffer: the image is spread out
// from its decoded bytes in place.
TEST_F(DibTest, EveryLayoutExpandsToRgba)
{
    struct Case { const char* name; int type; int channels; };
    const Case cases[] = {
        {"grey.png", PNG_COLOR_TYPE_GRAY, 1},
        {"greyalpha.png", PNG_COLOR_TYPE_GRAY_ALPHA, 2},
        {"rgb.png", PNG_COLOR_TYPE_RGB, 3},
        {"rgba.png", PNG_COLOR_TYPE_RGB_ALPHA, 4},
    };
    for (const auto& c : cases) {
        PngLayout layout;
        layout.width = 3;
        layout.height = 3;
        layout.colorType = c.type;
        for (int i = 0; i < 9; ++i)
            for (int k = 0; k < c.channels; ++k)
                layout.rows.push_back(uint8_t(20 * i + k + 1));
        ASSERT_TRUE(writePng(drives.resource(c.name), layout));
        Dib dib(&application, c.name, true, true, false, 0);
        ASSERT_EQ(dib.paddedWidth(), 4);
        for (int i = 0; i < 9; ++i) {
            const uint8_t v = uint8_t(20 * i + 1);
            std::vector<uint8_t> want;
            // Grey copies its one value to R, G and B with opaque alpha; grey-alpha takes its
            // second byte, v + 1, as alpha.
            switch (c.channels) {
            case 1: want = {v, v, v, 255}; break;
            case 2: want = {v, v, v, uint8_t(v + 1)}; break;
            case 3: want = {v, uint8_t(v + 1), uint8_t(v + 2), 255}; break;
            default: want = {v, uint8_t(v + 1), uint8_t(v + 2), uint8_t(v + 3)}; break;
            }
            EXPECT_EQ(pixelOf(dib, i % 3, i / 3), want) << c.name << " pixel " << i;
        }
        // The padding column repeats the last content column in every layout.
        EXPECT_EQ(pixelOf(dib, 3, 2), pixelOf(dib, 2, 2)) << c.name;
    }
    std::vector<uint8_t> grey(8 * 8, 128);
    ASSERT_TRUE(writeJpeg(drives.resource("grey.jpg"), 8, 8, 1, grey));
    Dib jpeg(&application, "grey.jpg", true, true, false, 0);
    // JPEG is lossy, so grey 128 may drift by one, but R and B must still match and alpha must be
    // opaque.
    EXPECT_NEAR(jpeg.pixel(3, 3)[0], 128, 1);
    EXPECT_EQ(jpeg.pixel(3, 3)[0], jpeg.pixel(3, 3)[2]);
    EXPECT_EQ(jpeg.pixel(3, 3)[3], 255);
}

TEST_F(DibTest, KeysOutTheTransparentColour)
{
    ASSERT_TRUE(writeRgbPng(drives.resource("key.png"), 2, 1, {255, 0, 255, 255, 0, 254}));
    // Only the exact key colour becomes transparent, and it keeps its RGB; 255, 0, 254 is one off
    // in blue and stays opaque.
    Dib dib(&application, "key.png", true, true, true, 0xFF00FF);
    EXPECT_EQ(pixelOf(dib, 0, 0), (std::vector<uint8_t>{255, 0, 255, 0}));
    EXPECT_EQ(pixelOf(dib, 1, 0), (std::vector<uint8_t>{255, 0, 254, 255}));
}

// With image scales 1 and 2, the "@2x" variant is read; its base size is the
// plain file's when there is one, else the variant's divided by its scale.
TEST_F(DibTest, ResolutionVariants)
{
    application.setImageScales({{"@2x", 2.0f}});
    application.setResolution(640, 960); // logical 320 x 480 -> scale 2
    application.setLogicalScaleMode(3);
    ASSERT_FLOAT_EQ(application.getLogicalScaleX(), 2.0f);

    ASSERT_TRUE(writeRgbPng(drives.resource("hero@2x.png"), 10, 6, std::vector<uint8_t>(10 * 6 * 3, 50)));
    // Only the variant exists: all 10 x 6 pixels are loaded and padded to 16 x 8, and the base
    // size is 10 / 2 by 6 / 2 = 5 x 3.
    Dib alone(&application, "hero.png", true, true, false, 0);
    EXPECT_EQ(alone.width(), 10);
    EXPECT_EQ(alone.height(), 6);
    EXPECT_EQ(alone.paddedWidth(), 16);
    EXPECT_EQ(alone.paddedHeight(), 8);
    EXPECT_EQ(alone.baseWidth(), 5);
    EXPECT_EQ(alone.baseHeight(), 3);

    ASSERT_TRUE(writeRgbPng(drives.resource("hero.png"), 4, 3, std::vector<uint8_t>(4 * 3 * 3, 50)));
    // Once the plain file exists, its 4 x 3 becomes the base size, even though 10 x 6 is not
    // exactly twice that.
    Dib both(&application, "hero.png", true, true, false, 0);
    EXPECT_EQ(both.width(), 10);
    EXPECT_EQ(both.baseWidth(), 4);
    EXPECT_EQ(both.baseHeight(), 3);

    // With variants off the plain file is read, so its size is both the width and the base.
    Dib plain(&application, "hero.png", false, true, false, 0);
    EXPECT_EQ(plain.width(), 4);
    EXPECT_EQ(plain.baseWidth(), 4);

    // A broken variant is reported under its own name.
    writeFile(drives.resource("broken@2x.png"), {1, 2, 3});
    try {
        Dib dib(&application, "broken.png", true, true, false, 0);
        FAIL() << "no exception";
    } catch (const VelmoraException& e) {
        EXPECT_EQ(e.status().errorCode(), 6005);
        EXPECT_STREQ(e.what(), "broken@2x.png: Image format is not supported.");
    }
}

TEST_F(DibTest, ImageErrorsThrowTheirStatus)
{
    std::vector<uint8_t> png;
    ASSERT_TRUE(writeRgbPng(drives.resource("ok.png"), 4, 4, std::vector<uint8_t>(48, 1)));
    png = readFile(drives.resource("ok.png"));
    // The first 40 bytes of a valid PNG, which is expected to fail partway through reading.
    writeFile(drives.resource("cut.png"), std::vector<uint8_t>(png.begin(), png.begin() + 40));
    ASSERT_TRUE(writeJpeg(drives.resource("two.jpg"), 8, 8, 2, std::vector<uint8_t>(128, 3)));
    // Valid PNG bytes under a .txt name, which is expected to be rejected as an unsupported
    // format.
    writeFile(drives.resource("notes.txt"), png);

    struct Case { const char* name; int code; const char* message; };
    const Case cases[] = {
        {"missing.png", 6000, "missing.png: No such file or directory."},
        {"notes.txt", 6005, "notes.txt: Image format is not supported."},
        {"cut.png", 6013, "cut.png: Error while reading image file."},
        {"two.jpg", 6014, "two.jpg: Image color format is not supported."},
    };
    for (const auto& c : cases) {
        try {
            Dib dib(&application, c.name, true, true, false, 0);
            // ADD_FAILURE rather than FAIL, so a case that loads does not stop the loop over the
            // rest.
            ADD_FAILURE() << c.name << ": no exception";
        } catch (const VelmoraException& e) {
            EXPECT_EQ(e.status().errorCode(), c.code) << c.name;
            EXPECT_STREQ(e.what(), c.message);
        }
    }
}

TEST_F(DibTest, BlankBufferAndConversions)
{
    // A blank 5 x 3 buffer padded to 8 x 4; the base size stays 5 and the padding is transparent
    // black.
    Dib blank(&application, 5, 3, true);
    EXPECT_EQ(blank.paddedWidth(), 8);
    EXPECT_EQ(blank.paddedHeight(), 4);
    EXPECT_EQ(blank.baseWidth(), 5);
    EXPECT_EQ(pixelOf(blank, 7, 3), (std::vector<uint8_t>{0, 0, 0, 0}));

    Dib one(&application, 1, 1, false);
    struct Case { uint8_t r, g, b, a; uint16_t rgb565, rgba4444, rgba5551; };
    const Case cases[] = {
        {255, 255, 255, 255, 0xFFFF, 0xFFFF, 0xFFFF},
        {8, 4, 8, 0, 0x0821, 0x0000, 0x0802},
        {0x12, 0x34, 0x56, 0x78, 0x11AA, 0x1357, 0x1194},
        {0, 0, 0, 128, 0x0000, 0x0008, 0x0001},
    };
    for (const auto& c : cases) {
        one.fill(c.r, c.g, c.b, c.a);
        // The expected values keep the top bits of each channel: 8, 4, 8 gives 1, 1, 1 in the
        // 5-6-5 fields, which packs to 0x0821.
        EXPECT_EQ(one.toRGB565()[0], c.rgb565) << int(c.r);
        EXPECT_EQ(one.toRGBA4444()[0], c.rgba4444) << int(c.r);
        EXPECT_EQ(one.toRGBA5551()[0], c.rgba5551) << int(c.r);
        EXPECT_EQ(one.toRGB888(), (std::vector<unsigned char>{c.r, c.g, c.b}));
    }

    one.fill(40, 40, 64, 255);
    one.convertToAlphaMask();
    EXPECT_EQ(pixelOf(one, 0, 0), (std::vector<uint8_t>{255, 255, 255, 191}));
    one.fill(200, 100, 50, 128);
    one.premultiplyAlpha();
    // Each colour is multiplied by 128 / 255 and rounded down, so 200 becomes 100, 100 becomes 50
    // and 50 becomes 25; alpha is unchanged.
    EXPECT_EQ(pixelOf(one, 0, 0), (std::vector<uint8_t>{100, 50, 25, 128}));

    struct Pow { int n, want; };
    // Zero and negative inputs give 0, exact powers are kept, and anything else rounds up, so 65
    // becomes 128.
    for (const Pow p : {Pow{1, 1}, Pow{5, 8}, Pow{64, 64}, Pow{65, 128}, Pow{0, 0}, Pow{-3, 0}})
        EXPECT_EQ(Dib::nextpow2(p.n), p.want) << p.n;
}
