#pragma once

#include <GLES/gl.h>
#include <gtest/gtest.h>

#include "colorstack.h"
#include "glsurface.h"
#include "matrix.h"
#include "ogl.h"
#include "sprite.h"

// Draws the sprite's tree on an opaque black size x size frame, y down, and
// reads it back; checks that every colour push had its pop.
inline void spriteframe_render(Sprite* sprite, GLSurface* surface, GLImage* image, int size = 64)
{
    oglReset();
    glViewport(0, 0, size, size);
    float projection[16];
    oglOrtho(0, static_cast<GLfloat>(size), static_cast<GLfloat>(size), 0, projection);
    oglSetProjection(projection);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    const float s = static_cast<float>(size);
    sprite->draw(Matrix(), 0, 0, s, s);
    ASSERT_TRUE(surface->readFramebuffer(image));
    float r, g, b, a;
    colorStackGet(&r, &g, &b, &a);
    EXPECT_EQ(1, r * g * b * a) << "every colour push had its pop";
}
