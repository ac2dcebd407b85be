/*
 * Helpers for the sprite tests: one lazily made 64 x 64 headless surface, a frame setup with a
 * y-down orthographic projection, a step that renders and reads back and checks that the colour
 * stack is balanced, and a pixel comparison with a small tolerance.
 */
#include "sprite_testutil.h"

#include <GLES/gl.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "colorstack.h"
#include "ogl.h"

GLSurface* spriteTestSurface()
{
    // Static, so every test reuses one surface; if creation fails, surface stays null and the next
    // call tries again.
    static std::unique_ptr<GLSurface> surface;
    static std::string error;
    if (!surface)
        surface = glsurface_createHeadless(64, 64, &error);
    if (!surface) {
        ADD_FAILURE() << "no headless GL surface: " << error;
        return nullptr;
    }
    surface->makeCurrent();
    surface->setFramebuffer();
    return surface.get();
}

void spriteTestBeginFrame(int w, int h)
{
    oglReset();
    glViewport(0, 0, w, h);
    float projection[16];
    oglOrtho(0, static_cast<float>(w), static_cast<float>(h), 0, projection);
    oglSetProjection(projection);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
}

void spriteTestRender(GLSurface* surface, Sprite* sprite, GLImage* image)
{
    spriteTestBeginFrame(64, 64);
    sprite->draw(Matrix(), 0, 0, 64, 64);
    ASSERT_TRUE(surface->readFramebuffer(image));
    float r, g, b, a;
    colorStackGet(&r, &g, &b, &a);
    EXPECT_EQ(1, r * g * b * a) << "every colour push had its pop";
}

::testing::AssertionResult spriteTestPixelIs(const GLImage& image, int x, int y, int r, int g, int b)
{
    const uint8_t* p = image.pixel(x, y);
    // Each channel may be off by up to 2; alpha (p[3]) is not compared.
    if (std::abs(p[0] - r) <= 2 && std::abs(p[1] - g) <= 2 && std::abs(p[2] - b) <= 2)
        return ::testing::AssertionSuccess();
    char buf[96];
    std::snprintf(buf, sizeof buf, "pixel (%d,%d) is %d,%d,%d, want %d,%d,%d", x, y, p[0], p[1], p[2], r, g, b);
    return ::testing::AssertionFailure() << buf;
}
