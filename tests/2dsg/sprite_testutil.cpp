#include "sprite_testutil.h"

#include <GLES/gl.h>
#include <gtest/gtest.h>

#include "ogl.h"

GLSurface* spriteTestSurface()
{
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
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrthof(0, static_cast<float>(w), static_cast<float>(h), 0, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
}
