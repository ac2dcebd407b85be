/*
 * Fixture for drawing textured sprites: each test gets its own drive directory for images, a
 * texture registry opened in SetUp and checked and closed in TearDown, and the shared 64 x 64
 * headless surface. Tests write images with writeImage, build sprites, call render to draw into
 * image, and check colours with pixelIs.
 */
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "application.h"
#include "fixtures/images/imagefixtures.h"
#include "glsurface.h"
#include "gtexture.h"
#include "matrix.h"
#include "sprite.h"
#include "sprite_testutil.h"

// Images in solid colour blocks on fresh drives, a live texture registry and
// the shared 64 x 64 headless surface, for drawing textured sprites.
class BitmapScene : public ::testing::Test
{
protected:
    explicit BitmapScene(const char* drivesName = "bitmap") : drives(drivesName) {}

    void SetUp() override
    {
        surface = spriteTestSurface();
        ASSERT_NE(nullptr, surface);
        gtexture_init();
    }

    void TearDown() override
    {
        // Any texture still alive fails the test, so each test must drop its last reference before
        // teardown.
        EXPECT_EQ(gtexture_textureCount(), 0) << "every texture was released";
        gtexture_cleanup();
    }

    struct Block
    {
        int x, y, w, h;
        uint8_t r, g, b;
    };

    // An RGBA PNG of w x h, opaque black but for the blocks.
    void writeImage(const std::string& name, int w, int h, const std::vector<Block>& blocks)
    {
        // Filled with zeros and then given alpha 255, so uncovered pixels are opaque black; blocks
        // write only RGB and keep that alpha. Blocks are not clipped, so each must lie inside w x
        // h.
        std::vector<uint8_t> rgba(static_cast<size_t>(w) * h * 4, 0);
        for (size_t i = 3; i < rgba.size(); i += 4)
            rgba[i] = 255;
        for (const Block& b : blocks)
            for (int y = b.y; y < b.y + b.h; ++y)
                for (int x = b.x; x < b.x + b.w; ++x) {
                    uint8_t* p = &rgba[(static_cast<size_t>(y) * w + x) * 4];
                    p[0] = b.r;
                    p[1] = b.g;
                    p[2] = b.b;
                }
        ASSERT_TRUE(imagefixtures::writeRgbaPng(drives.resource(name), w, h, rgba));
    }

    void writeText(const std::string& name, const std::string& text)
    {
        imagefixtures::writeFile(drives.resource(name), std::vector<uint8_t>(text.begin(), text.end()));
    }

    void render(Sprite* sprite) { spriteTestRender(surface, sprite, &image); }

    ::testing::AssertionResult pixelIs(int x, int y, int r, int g, int b)
    {
        return spriteTestPixelIs(image, x, y, r, g, b);
    }

    imagefixtures::Drives drives;
    Application app;
    GLSurface* surface = nullptr;
    GLImage image;
};
