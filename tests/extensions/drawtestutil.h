#pragma once

#include <GLES/gl.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "application.h"
#include "bitmapdata.h"
#include "colorstack.h"
#include "glsurface.h"
#include "graphicsbase.h"
#include "grendertarget.h"
#include "gtexture.h"
#include "matrix.h"
#include "ogl.h"
#include "sprite.h"
#include "testutil/spriteframe.h"

// A sprite drawing one untextured rectangle.
class FillSprite : public Sprite
{
public:
    FillSprite(Application* application, float x0, float y0, float x1, float y1, float r, float g, float b)
        : Sprite(application)
    {
        graphics.vertices = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
        graphics.indices = {0, 1, 2, 0, 2, 3};
        graphics.setColor(r, g, b, 1);
    }
    void drawSelf(const Matrix&, float, float, float, float) override { graphics.draw(); }
    GraphicsBase graphics;
};

// A 64 x 64 headless frame with y down, and solid-colour texture regions
// made from render targets (no image files needed).
class DrawTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string error;
        surface = glsurface_createHeadless(64, 64, &error);
        ASSERT_TRUE(surface) << error;
        surface->makeCurrent();
        surface->setFramebuffer();
        gtexture_init();
    }

    void TearDown() override
    {
        EXPECT_EQ(gtexture_renderTargetCount(), 0) << "every texture was released";
        gtexture_cleanup();
        surface.reset();
    }

    // A region of a w x h texture in one colour (0xRRGGBB), opaque; the
    // caller owns the returned reference.
    BitmapData* solidRegion(int w, int h, unsigned int color)
    {
        auto* target = new GRenderTarget(&app, w, h, false, true);
        target->clear(color, 1);
        auto* region = new BitmapData(target);
        target->unref();
        return region;
    }

    // A w x h texture, red on the left half and green on the right; the
    // caller owns the returned reference.
    TextureBase* halves(int w, int h)
    {
        auto* target = new GRenderTarget(&app, w, h, false, true);
        target->clear(0xFF0000, 1);
        FillSprite green(&app, static_cast<float>(w) / 2, 0, static_cast<float>(w), static_cast<float>(h), 0, 1, 0);
        oglReset();
        target->draw(&green);
        return target;
    }

    // Draws the sprite on an opaque black frame and reads it back.
    void render(Sprite* sprite) { spriteframe_render(sprite, surface.get(), &image); }

    // The pixel as "r,g,b", each channel within 2 of the wanted value.
    ::testing::AssertionResult pixelIs(int x, int y, int r, int g, int b)
    {
        const uint8_t* p = image.pixel(x, y);
        if (std::abs(p[0] - r) <= 2 && std::abs(p[1] - g) <= 2 && std::abs(p[2] - b) <= 2)
            return ::testing::AssertionSuccess();
        char buf[96];
        std::snprintf(buf, sizeof buf, "pixel (%d,%d) is %d,%d,%d, want %d,%d,%d", x, y, p[0], p[1], p[2], r, g, b);
        return ::testing::AssertionFailure() << buf;
    }

    Application app;
    std::unique_ptr<GLSurface> surface;
    GLImage image;
};
