#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "gloes.h"
#include "glsurface.h"
#include "gtexture.h"

namespace testutil {

// Pixels of a GL texture read through a framebuffer object, rows in upload
// order (the first uploaded row first). Empty when the texture cannot be
// attached.
inline std::vector<uint8_t> readTexture(GLuint name, int width, int height)
{
    GLint previous = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING_OES, &previous);
    GLuint fbo = 0;
    glGenFramebuffersOES(1, &fbo);
    glBindFramebufferOES(GL_FRAMEBUFFER_OES, fbo);
    glFramebufferTexture2DOES(GL_FRAMEBUFFER_OES, GL_COLOR_ATTACHMENT0_OES, GL_TEXTURE_2D, name, 0);
    std::vector<uint8_t> pixels;
    if (glCheckFramebufferStatusOES(GL_FRAMEBUFFER_OES) == GL_FRAMEBUFFER_COMPLETE_OES) {
        pixels.resize(static_cast<size_t>(width) * height * 4);
        glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    }
    glBindFramebufferOES(GL_FRAMEBUFFER_OES, static_cast<GLuint>(previous));
    glDeleteFramebuffersOES(1, &fbo);
    return pixels;
}

// The same, of the GL texture behind a handle.
inline std::vector<uint8_t> readTexture(gtexture_handle texture, int width, int height)
{
    return readTexture(gtexture_glName(texture), width, height);
}

// count RGBA pixels of one colour.
inline std::vector<uint8_t> rgbaPixels(int count, uint8_t r, uint8_t g, uint8_t b, uint8_t a)
{
    std::vector<uint8_t> pixels;
    for (int i = 0; i < count; ++i)
        pixels.insert(pixels.end(), {r, g, b, a});
    return pixels;
}

// A headless GL context of the test's own and a live texture registry.
class HeadlessTextures : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string error;
        surface = glsurface_createHeadless(4, 4, &error);
        ASSERT_TRUE(surface) << error;
        gtexture_init();
    }

    void TearDown() override
    {
        gtexture_cleanup();
        surface.reset();
    }

    std::unique_ptr<GLSurface> surface;
};

} // namespace testutil
