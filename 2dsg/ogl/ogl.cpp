#include "ogl.h"

#include "gassert.h"

namespace {

GLuint s_texture = 0;
bool s_texture2D = false;

// Wanted states, as set by the drawing routines.
int s_VERTEX_ARRAY = 0;
int s_TEXTURE_COORD_ARRAY = 0;
int s_COLOR_ARRAY = 0;

// States last sent to GL.
int s_vertexArrayApplied = 0;
int s_textureCoordArrayApplied = 0;
int s_colorArrayApplied = 0;

#define OGL_CHECK(expression, function) \
    ((expression) ? (void)0 : g_assertFailed(#expression, "2dsg/ogl", __LINE__, function))

void apply(GLenum array, int wanted, int& applied)
{
    if (wanted == applied)
        return;
    if (wanted)
        glEnableClientState(array);
    else
        glDisableClientState(array);
    applied = wanted;
}

void applyClientStates()
{
    apply(GL_VERTEX_ARRAY, s_VERTEX_ARRAY, s_vertexArrayApplied);
    apply(GL_TEXTURE_COORD_ARRAY, s_TEXTURE_COORD_ARRAY, s_textureCoordArrayApplied);
    apply(GL_COLOR_ARRAY, s_COLOR_ARRAY, s_colorArrayApplied);
}

} // namespace

void oglReset()
{
    s_texture = 0;
    s_texture2D = false;
    s_VERTEX_ARRAY = s_TEXTURE_COORD_ARRAY = s_COLOR_ARRAY = 0;
    s_vertexArrayApplied = s_textureCoordArrayApplied = s_colorArrayApplied = 0;

    glDisable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, 0);
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisableClientState(GL_COLOR_ARRAY);
    glEnable(GL_BLEND);
    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

void oglEnable(GLenum cap)
{
    if (cap != GL_TEXTURE_2D) {
        glEnable(cap);
        return;
    }
    if (!s_texture2D) {
        glEnable(GL_TEXTURE_2D);
        s_texture2D = true;
    }
}

void oglDisable(GLenum cap)
{
    if (cap != GL_TEXTURE_2D) {
        glDisable(cap);
        return;
    }
    if (s_texture2D) {
        glDisable(GL_TEXTURE_2D);
        s_texture2D = false;
    }
}

void oglBindTexture(GLenum target, GLuint name)
{
    if (name != s_texture) {
        glBindTexture(target, name);
        s_texture = name;
    }
}

void oglEnableClientState(GLenum array)
{
    switch (array) {
    case GL_VERTEX_ARRAY:
        OGL_CHECK(s_VERTEX_ARRAY == 0, "oglEnableClientState");
        s_VERTEX_ARRAY = 1;
        break;
    case GL_TEXTURE_COORD_ARRAY:
        OGL_CHECK(s_TEXTURE_COORD_ARRAY == 0, "oglEnableClientState");
        s_TEXTURE_COORD_ARRAY = 1;
        break;
    case GL_COLOR_ARRAY:
        OGL_CHECK(s_COLOR_ARRAY == 0, "oglEnableClientState");
        s_COLOR_ARRAY = 1;
        break;
    default:
        break;
    }
}

void oglDisableClientState(GLenum array)
{
    switch (array) {
    case GL_VERTEX_ARRAY:
        OGL_CHECK(s_VERTEX_ARRAY == 1, "oglDisableClientState");
        s_VERTEX_ARRAY = 0;
        break;
    case GL_TEXTURE_COORD_ARRAY:
        OGL_CHECK(s_TEXTURE_COORD_ARRAY == 1, "oglDisableClientState");
        s_TEXTURE_COORD_ARRAY = 0;
        break;
    case GL_COLOR_ARRAY:
        OGL_CHECK(s_COLOR_ARRAY == 1, "oglDisableClientState");
        s_COLOR_ARRAY = 0;
        break;
    default:
        break;
    }
}

void oglDrawArrays(GLenum mode, GLint first, GLsizei count)
{
    applyClientStates();
    glDrawArrays(mode, first, count);
}

void oglDrawElements(GLenum mode, GLsizei count, GLenum type, const GLvoid* indices)
{
    applyClientStates();
    glDrawElements(mode, count, type, indices);
}
