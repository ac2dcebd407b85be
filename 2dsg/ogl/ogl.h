#pragma once

#include <cstdint>

#include <GLES/gl.h>

// The drawing layer every drawable goes through. It keeps the GL state that
// changes most often (texturing, the bound texture, the client arrays and
// their pointers, the current colour, the blend function, the model-view
// matrix) as wanted state and brings GL in line only when something is
// drawn, and it joins consecutive triangle draws of one state into batches.
// It is right only while every such call goes through these functions. Used
// by whichever thread draws; no lock of its own.
//
// Batching: inside a walk (oglBatchBegin / oglBatchEnd, nested) triangle
// draws with the same texture, colour and blend function are transformed on
// the CPU into clip coordinates, exactly as the fixed-function pipeline
// computes them (projection times model-view, then times the vertex, in the
// same float operations), appended to one vertex array and drawn by one
// glDrawElements with identity matrices. The batch is drawn when the state
// changes, before any unbatched draw, at the 16-bit index limit and when the
// outermost walk ends.

// Clears the cache and puts GL into the engine's start state (identity
// matrices); called at the start of every frame.
void oglReset();

// GL_TEXTURE_2D is wanted state; any other capability goes straight to GL
// (after drawing what is batched).
void oglEnable(GLenum cap);
void oglDisable(GLenum cap);

void oglBindTexture(GLenum target, GLuint name);

// Only record the wanted state; GL is brought in line at draw time. Enabling
// an array that is already wanted, or disabling one that is not, is a
// programming error and stops the program.
void oglEnableClientState(GLenum array);
void oglDisableClientState(GLenum array);

// The arrays of the next unbatched draws, sent to GL at draw time.
void oglVertexPointer(GLint size, GLenum type, GLsizei stride, const GLvoid* pointer);
void oglTexCoordPointer(GLint size, GLenum type, GLsizei stride, const GLvoid* pointer);
void oglColorPointer(GLint size, GLenum type, GLsizei stride, const GLvoid* pointer);

// The current colour (already premultiplied) and the blend function.
void oglColor4f(float r, float g, float b, float a);
void oglBlendFunc(GLenum source, GLenum destination);

// The model-view matrix (16 floats, column-major), copied.
void oglLoadMatrix(const float* matrix);

// Called right after the caller set GL's projection matrix and loaded the
// identity into the model-view matrix (GL_MODELVIEW mode current): the layer
// reads the projection back and wants the identity model-view.
void oglProjectionChanged();

// Unbatched draws: what is batched is drawn first, then the wanted state.
void oglDrawArrays(GLenum mode, GLint first, GLsizei count);
void oglDrawElements(GLenum mode, GLsizei count, GLenum type, const GLvoid* indices);

// Batching on (the default) or off: off, every draw goes to GL on its own as
// an unbatched draw (kept to compare pixels against).
void oglSetBatching(bool on);
bool oglBatching();

// A walk: draws between the outermost begin and its end may batch; the end
// of the outermost draws what is batched.
void oglBatchBegin();
void oglBatchEnd();

// Adds indexed GL_TRIANGLES or GL_TRIANGLE_STRIP (vertexCount vertices of
// two floats, texcoords too when texturing is wanted) in the wanted state; a
// strip joins as the triangles GL makes of it, in GL's vertex order. False
// when they cannot be batched (another mode, outside a walk, batching off,
// more vertices than 16-bit indices reach): the caller then draws them
// unbatched.
bool oglBatch(GLenum mode, const float* vertices, const float* texcoords, int vertexCount, const uint16_t* indices,
              int indexCount);

// Draws what is batched now (before the caller touches GL itself).
void oglFlush();
