/*
 * Helpers for headless sprite drawing tests. PixelTexture builds a texture from a list of RGBA
 * words through a Dib and the texture manager. GeometryDraw prepares the 64 x 64 test surface,
 * renders a sprite into an image and checks single pixels. TearDown requires that every texture
 * and render target is released, so a test must drop its sprites and textures before it ends.
 */
#pragma once

#include <cstdio>
#include <cstdlib>
#include <initializer_list>

#include <gtest/gtest.h>

#include "application.h"
#include "colorstack.h"
#include "dib.h"
#include "glsurface.h"
#include "gtexture.h"
#include "sprite.h"
#include "sprite_testutil.h"
#include "texturebase.h"
#include "texturemanager.h"

// A texture made from pixels in memory (w x h, RGBA rows top to bottom).
class PixelTexture : public TextureBase
{
public:
    PixelTexture(Application* application, int w, int h, std::initializer_list<uint32_t> rgba,
                 bool pow2 = true, int filtering = TextureParameters::eNearest)
        : TextureBase(application)
    {
        Dib dib(application, w, h, pow2);
        int i = 0;
        for (uint32_t p : rgba) {
            // Index i goes to row i / w and column i % w, with rows stepped by the padded width.
            // For example, w 3 with padded width 4 puts i 5 at byte (1 * 4 + 2) * 4 = 24.
            unsigned char* at = dib.data() + (static_cast<size_t>(i / w) * dib.paddedWidth() + i % w) * 4;
            // Each word is 0xRRGGBBAA, with the high byte written first.
            at[0] = p >> 24;
            at[1] = (p >> 16) & 0xff;
            at[2] = (p >> 8) & 0xff;
            at[3] = p & 0xff;
            ++i;
        }
        TextureParameters parameters;
        parameters.filtering = filtering;
        data = textureManager(application)->createTextureFromDib(dib, parameters);
        updateUvScales();
    }
};

// Draws sprites headless on the 64 x 64 test surface (y down, as the stage
// draws) and reads the result back.
class GeometryDraw : public ::testing::Test
{
protected:
    void SetUp() override
    {
        surface = spriteTestSurface();
        ASSERT_NE(nullptr, surface);
        gtexture_init();
    }

    void TearDown() override
    {
        // The counts are checked before gtexture_cleanup runs.
        EXPECT_EQ(gtexture_textureCount(), 0) << "every texture was released";
        EXPECT_EQ(gtexture_renderTargetCount(), 0) << "every render target was released";
        gtexture_cleanup();
    }

    void render(Sprite* sprite) { spriteTestRender(surface, sprite, &image); }

    ::testing::AssertionResult pixelIs(int x, int y, int r, int g, int b)
    {
        return spriteTestPixelIs(image, x, y, r, g, b);
    }

    Application app;
    GLSurface* surface = nullptr;
    GLImage image;
};
