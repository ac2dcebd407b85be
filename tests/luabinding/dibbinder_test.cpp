/*
 * Reads pixels of a 3 x 1 PNG through the Dib script class and checks its out-of-bounds,
 * missing-file and wrong-type errors.
 */
#include "geometrybinder_testutil.h"

#include "fixtures/images/imagefixtures.h"

TEST_F(GeometryBinderTest, DibPixels)
{
    imagefixtures::Drives drives("dibbinder");
    // Opaque red, half-transparent green, transparent blue-ish, 3 x 1.
    ASSERT_TRUE(imagefixtures::writeRgbaPng(drives.resource("p.png"), 3, 1,
                                            {255, 0, 0, 255, 0, 255, 0, 128, 0, 16, 32, 0}));
    // Each pixel comes back as a signed 32-bit value with alpha in the top byte, then red, green
    // and blue. Opaque red is 0xFFFF0000 = -65536, and green at alpha 128 is 0x8000FF00 =
    // -2147418368. The last pixel has alpha 0, so 0x00001020 stays positive at 4128.
    EXPECT_EQ(output(R"(
        local dib = Dib.new("p.png")
        print(dib:getPixel(0, 0), dib:getPixel(1, 0), dib:getPixel(2, 0))
    )"),
              "-65536\t-2147418368\t4128\n");

    struct Case { const char* code; const char* error; };
    const Case cases[] = {
        {"Dib.new('p.png'):getPixel(3, 0)", "test:1: The supplied index is out of bounds."},
        {"Dib.new('p.png'):getPixel(0, 1)", "test:1: The supplied index is out of bounds."},
        {"Dib.new('p.png'):getPixel(-1, 0)", "test:1: The supplied index is out of bounds."},
        {"Dib.new('p.png'):getPixel(0)", "bad argument #2 to 'getPixel' (number expected, got no value)"},
        {"Dib.new('missing.png')", "missing.png: No such file or directory."},
        {"Dib.new()", "bad argument #1 to '?' (string expected, got no value)"},
        {"Dib.getPixel(Sprite.new(), 0, 0)", "Dib expected"},
    };
    // Substrings are matched, because some messages carry a position prefix and some do not; `run`
    // is repeated in the message only to show the actual error on failure.
    for (const Case& c : cases)
        EXPECT_NE(run(c.code).find(c.error), std::string::npos) << c.code << " -> " << run(c.code);
    collect();
}
