#pragma once

#include <GLES/gl.h>

// Cache of the GL state that changes most often: texturing, the bound texture
// and the three client arrays. It is right only while every such call goes
// through these functions. Used by whichever thread draws; no lock of its own.

// Clears the cache and puts GL into the engine's start state; called at the
// start of every frame.
void oglReset();

// GL_TEXTURE_2D goes through the cache; any other capability straight to GL.
void oglEnable(GLenum cap);
void oglDisable(GLenum cap);

void oglBindTexture(GLenum target, GLuint name);

// Only record the wanted state; GL is brought in line at draw time. Enabling
// an array that is already wanted, or disabling one that is not, is a
// programming error and stops the program.
void oglEnableClientState(GLenum array);
void oglDisableClientState(GLenum array);

void oglDrawArrays(GLenum mode, GLint first, GLsizei count);
void oglDrawElements(GLenum mode, GLsizei count, GLenum type, const GLvoid* indices);
