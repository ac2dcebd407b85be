#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include <GLES/gl.h>

#include "gtexture.h"

// The drawing layer every drawable goes through. It keeps the GL state that
// changes most often (texturing, the bound texture, the client arrays and
// their pointers, the current colour, the blend function, the model-view
// matrix) as wanted state and brings GL in line only when something is
// drawn, and it joins consecutive triangle draws of one state into batches.
// It is right only while every such call goes through these functions, or
// is counted as GL work beside them (glcontext_stateChanged, glcontext.h):
// the layer then sets its state again before it next draws outside a
// recording. Used by whichever thread draws; no lock of its own.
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

// A batch of a large frame keeps its arrays' size: puts them back to the
// start size. A memory release hook (memoryrelease.h): between frames, when
// nothing is batched.
void oglReleaseBatch();

// GL_TEXTURE_2D is wanted state; any other capability goes straight to GL
// (after drawing what is batched).
void oglEnable(GLenum cap);
void oglDisable(GLenum cap);

// texture: a texture's handle (gtexture.h), turned into its GL name when the
// bind reaches GL.
void oglBindTexture(GLenum target, gtexture_handle texture);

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

// The projection (16 floats, column-major), copied; the model-view becomes
// the identity. Used by frame set-up, which may be recorded.
void oglSetProjection(const float* matrix);
// The projection last set.
void oglProjection(float* matrix);

// Projections made on the CPU, so that logic never asks GL for one: the 2D
// map x' = a x + c y + tx, y' = b x + d y + ty as a projection (z flipped,
// as glOrthof's near -1 and far 1 do), and glOrthof's matrix with near -1
// and far 1.
void oglAffineProjection(double a, double b, double c, double d, double tx, double ty, float* matrix);
void oglOrtho(double left, double right, double bottom, double top, float* matrix);

// Frame set-up, which may be recorded.
void oglViewport(GLint x, GLint y, GLsizei width, GLsizei height);
// Clears the colour buffer to the colour.
void oglClear(float r, float g, float b, float a);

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

// Recorded triangle draws are replayed in pieces of at most this many
// indices, each piece a glDrawElements of its own in the same order (so the
// same pixels): the software rasteriser bins one very large draw more slowly
// than several smaller ones, and allocates its transformed vertices anew for
// every draw, so the pieces are no smaller than that needs: a batch is cut
// into the fewest pieces of about one size. Chosen from gl_floor's table of
// piece sizes (bench/run.sh).
constexpr int kOglReplayPiece = 768;
static_assert(kOglReplayPiece % 3 == 0, "pieces of whole triangles");

// The software rasteriser stores its whole fragment state, tens of KB, at
// every change of texture, blend or texturing, and queues a frame's draws
// ahead of rasterising them: a frame that changes texture at every sprite
// held all of those states at once. Replay puts a fence in every this many
// such changes and waits for the one before the last, so that the driver
// holds about two groups of them (and the rasteriser always has one to draw).
constexpr int kOglReplayFenceChanges = 256;

// A recorded frame: the GL calls the layer makes between oglRecordBegin and
// oglRecordEnd, with copies of the arrays they read, made again by replay.
// A frame is recorded on one thread while another replays the previous one;
// the layer's own state is the recording thread's. Buffers grow once and are
// reused.
class OglRecording
{
public:
    void clear();
    bool empty() const { return commands_.empty(); }
    // Makes the recorded calls; the caller has the context.
    void replay() const;
    // Gives back the storage a much larger frame left beyond this one's (a
    // frame a little larger than the last keeps growing it once).
    void trim();

    enum class Op : uint8_t;
    struct Command
    {
        Op op;
        GLenum e[3];
        GLint i[4];
        float f[4];
        size_t offset;
    };

private:
    friend struct OglRecorder;
    std::vector<Command> commands_;
    std::vector<unsigned char> data_;
};

// While recording, the layer's GL calls go into the recording instead of GL
// (nothing else may call GL then); recording starts from the recording's
// current contents (clear it first for a new frame).
void oglRecordBegin(OglRecording* recording);
void oglRecordEnd();
bool oglRecording();
