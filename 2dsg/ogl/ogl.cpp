/*
 * Puts a state cache and a triangle batcher over fixed-function GL. The ogl* calls mostly just
 * store the wanted state. Before each draw the apply* helpers compare it with a mirror of what GL
 * last received, and send only the difference. Triangle draws made between oglBatchBegin and
 * oglBatchEnd, with batching on, are moved to clip space on the CPU and merged into one batch as
 * long as texture, colour and blend match. A change GL must see first makes drawBatch draw that
 * batch. Every GL call goes through a g* wrapper that either calls GL or, between oglRecordBegin
 * and oglRecordEnd, appends a command (with copies of the data it points to) to an OglRecording
 * for replay later.
 */
#include "ogl.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "gassert.h"
#include "glcontext.h"
#include "glfence.h"
#include "gtexture.h"

namespace {

// Reports through g_assertFailed with the expression text, this layer's name and the line.
#define OGL_CHECK(expression, function) \
    ((expression) ? (void)0 : g_assertFailed(#expression, "2dsg/ogl", __LINE__, function))

struct Pointer
{
    GLint size = 2;
    GLenum type = GL_FLOAT;
    GLsizei stride = 0;
    const GLvoid* pointer = nullptr;
};

// Exact float comparison: any difference at all counts as a new colour, both for the cache and for
// the batch key.
struct Color
{
    float r, g, b, a;
    bool operator==(const Color& o) const { return r == o.r && g == o.g && b == o.b && a == o.a; }
};

struct Blend
{
    GLenum source, destination;
    bool operator==(const Blend& o) const { return source == o.source && destination == o.destination; }
};

const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// Non-null only between oglRecordBegin and oglRecordEnd; every g* wrapper branches on it.
OglRecording* s_recording = nullptr;

} // namespace

// One op per wrapped GL call; replay switches on it to make the matching call.
enum class OglRecording::Op : uint8_t {
    Enable,
    Disable,
    BindTexture,
    EnableClientState,
    DisableClientState,
    Color,
    BlendFunc,
    MatrixMode,
    LoadIdentity,
    LoadMatrix,
    TexEnvi,
    VertexPointer,
    TexCoordPointer,
    ColorPointer,
    DrawArrays,
    DrawElements,
    Viewport,
    ClearColor,
    Clear,
};

// Appends to the recording in progress.
struct OglRecorder
{
    // The reference is only good until the next add, since commands_ may reallocate, so callers
    // fill it at once.
    static OglRecording::Command& add(OglRecording::Op op)
    {
        OglRecording::Command& c = s_recording->commands_.emplace_back();
        c.op = op;
        return c;
    }
    // Returns an offset rather than a pointer because later copies may move data_. Example: size
    // 20 gives at = 32, the gap zero-filled by resize.
    static size_t copy(const void* data, size_t bytes)
    {
        std::vector<unsigned char>& d = s_recording->data_;
        // Kept aligned for any array type.
        const size_t at = (d.size() + 15) & ~static_cast<size_t>(15);
        d.resize(at + bytes);
        if (bytes)
            std::memcpy(d.data() + at, data, bytes);
        return at;
    }
};

namespace {

using Op = OglRecording::Op;

// A recorded command of enums and integers.
void record(Op op, GLenum e0, GLenum e1 = 0, GLint i0 = 0, GLint i1 = 0)
{
    // Fields an op does not use stay 0.
    OglRecording::Command& c = OglRecorder::add(op);
    c.e[0] = e0;
    c.e[1] = e1;
    c.i[0] = i0;
    c.i[1] = i1;
}

void gEnum(Op op, GLenum value, void (*call)(GLenum))
{
    if (s_recording)
        record(op, value);
    else
        call(value);
}

void gEnable(GLenum cap) { gEnum(Op::Enable, cap, glEnable); }
void gDisable(GLenum cap) { gEnum(Op::Disable, cap, glDisable); }
void gEnableClientState(GLenum array) { gEnum(Op::EnableClientState, array, glEnableClientState); }
void gDisableClientState(GLenum array) { gEnum(Op::DisableClientState, array, glDisableClientState); }
void gMatrixMode(GLenum mode) { gEnum(Op::MatrixMode, mode, glMatrixMode); }
void gClear(GLbitfield mask) { gEnum(Op::Clear, mask, glClear); }

// Records the handle, not the GL name: replay looks the name up through gtexture_glName when it
// runs.
void gBindTexture(GLenum target, gtexture_handle texture)
{
    if (!s_recording)
        return glBindTexture(target, gtexture_glName(texture));
    record(Op::BindTexture, target, static_cast<GLenum>(texture));
}

void gFloats(Op op, float r, float g, float b, float a, void (*call)(GLfloat, GLfloat, GLfloat, GLfloat))
{
    if (!s_recording)
        return call(r, g, b, a);
    OglRecording::Command& c = OglRecorder::add(op);
    c.f[0] = r;
    c.f[1] = g;
    c.f[2] = b;
    c.f[3] = a;
}

void gColor4f(float r, float g, float b, float a) { gFloats(Op::Color, r, g, b, a, glColor4f); }
void gClearColor(float r, float g, float b, float a) { gFloats(Op::ClearColor, r, g, b, a, glClearColor); }

void gBlendFunc(GLenum source, GLenum destination)
{
    if (!s_recording)
        return glBlendFunc(source, destination);
    record(Op::BlendFunc, source, destination);
}

void gLoadIdentity()
{
    if (!s_recording)
        return glLoadIdentity();
    OglRecorder::add(Op::LoadIdentity);
}

// The 16 floats are copied, so the caller's matrix may change after this returns.
void gLoadMatrixf(const float* m)
{
    if (!s_recording)
        return glLoadMatrixf(m);
    const size_t at = OglRecorder::copy(m, 16 * sizeof(float));
    OglRecorder::add(Op::LoadMatrix).offset = at;
}

void gTexEnvi(GLenum target, GLenum name, GLint value)
{
    if (!s_recording)
        return glTexEnvi(target, name, value);
    record(Op::TexEnvi, target, name, value);
}

// A viewport is the one command with four integers.
void gViewport(GLint x, GLint y, GLsizei width, GLsizei height)
{
    if (!s_recording)
        return glViewport(x, y, width, height);
    OglRecording::Command& c = OglRecorder::add(Op::Viewport);
    c.i[0] = x;
    c.i[1] = y;
    c.i[2] = width;
    c.i[3] = height;
}

// Anything other than byte or short types is taken as 4 bytes wide, as GL_FLOAT is.
size_t typeSize(GLenum type)
{
    switch (type) {
    case GL_BYTE:
    case GL_UNSIGNED_BYTE: return 1;
    case GL_SHORT:
    case GL_UNSIGNED_SHORT: return 2;
    default: return 4;
    }
}

// An array pointer for the next draw, which reads its first vertexCount
// elements: recorded with a copy of them.
void gPointer(Op op, void (*call)(GLint, GLenum, GLsizei, const GLvoid*), GLint size, GLenum type, GLsizei stride,
              const GLvoid* pointer, size_t vertexCount)
{
    if (!s_recording)
        return call(size, type, stride, pointer);
    // Only as far as the last element, not a full last stride. Example: 3 vertices of 2 floats at
    // stride 20 copy 2 * 20 + 8 = 48 bytes; at stride 0 they copy 24.
    const size_t element = static_cast<size_t>(size) * typeSize(type);
    const size_t step = stride ? static_cast<size_t>(stride) : element;
    const size_t bytes = vertexCount ? (vertexCount - 1) * step + element : 0;
    const size_t at = OglRecorder::copy(pointer, bytes);
    OglRecording::Command& c = OglRecorder::add(op);
    c.i[0] = size;
    c.e[0] = type;
    c.i[1] = stride;
    c.offset = at;
}

void gDrawArrays(GLenum mode, GLint first, GLsizei count)
{
    if (!s_recording)
        return glDrawArrays(mode, first, count);
    record(Op::DrawArrays, mode, 0, first, count);
}

// Copies the indices too: count times the index width.
void gDrawElements(GLenum mode, GLsizei count, GLenum type, const GLvoid* indices)
{
    if (!s_recording)
        return glDrawElements(mode, count, type, indices);
    const size_t at = OglRecorder::copy(indices, static_cast<size_t>(count) * typeSize(type));
    OglRecording::Command& c = OglRecorder::add(Op::DrawElements);
    c.e[0] = mode;
    c.e[1] = type;
    c.i[0] = count;
    c.offset = at;
}

// The number of vertices indexed draws read: one past the largest index.
size_t indexedVertexCount(GLsizei count, GLenum type, const GLvoid* indices)
{
    size_t top = 0;
    for (GLsizei i = 0; i < count; ++i) {
        const size_t index = type == GL_UNSIGNED_BYTE ? static_cast<const GLubyte*>(indices)[i]
                                                      : static_cast<const GLushort*>(indices)[i];
        top = std::max(top, index + 1);
    }
    return top;
}

// Wanted state, as set by the drawing routines.
gtexture_handle s_texture{};
// Texturing on or off is kept here until a draw, unlike other capabilities, which go to GL at
// once.
bool s_texture2D = false;
int s_VERTEX_ARRAY = 0;
int s_TEXTURE_COORD_ARRAY = 0;
int s_COLOR_ARRAY = 0;
Pointer s_vertexPointer, s_texCoordPointer, s_colorPointer;
Color s_color = {1, 1, 1, 1};
Blend s_blend = {GL_ONE, GL_ONE_MINUS_SRC_ALPHA};
float s_modelview[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
float s_projection[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// State last sent to GL.
gtexture_handle s_textureApplied{};
bool s_texture2DApplied = false;
int s_vertexArrayApplied = 0;
int s_textureCoordArrayApplied = 0;
int s_colorArrayApplied = 0;
Color s_colorApplied = {1, 1, 1, 1};
// False while GL's current colour is unknown, after a colour-array draw or a catch-up, so the next
// applyColor sends it whatever it is.
bool s_colorKnown = false;
Blend s_blendApplied = {GL_ONE, GL_ONE_MINUS_SRC_ALPHA};
// False while GL's model-view differs from s_modelview, for example after a batch draw has loaded
// the identity.
bool s_modelviewApplied = true;

// The count of GL work beside the layer (glcontext.h) when GL last held the
// applied state.
unsigned s_stateChangesSeen = 0;

// The product projection times model-view, for the CPU transform; stale
// when either changes.
float s_clip[6];
// Cleared whenever the projection or the model-view changes.
bool s_clipValid = false;

bool s_batchingOn = true;
// Depth of oglBatchBegin nesting: batching only happens above 0, and the outermost oglBatchEnd
// draws what is pending.
int s_walkDepth = 0;

// The batch being filled and its state.
struct Batch
{
    std::vector<float> vertices;
    std::vector<float> texcoords;
    std::vector<uint16_t> indices;
    bool textured = false;
    gtexture_handle texture{};
    Color color = {1, 1, 1, 1};
    Blend blend = {GL_ONE, GL_ONE_MINUS_SRC_ALPHA};
};

void reserveBatch(Batch& b)
{
    // 4096 floats hold 2048 vertices; 3072 indices hold 1024 triangles.
    b.vertices.reserve(4096);
    b.texcoords.reserve(4096);
    b.indices.reserve(3072);
}

Batch& batch()
{
    static Batch b = [] {
        Batch v;
        reserveBatch(v);
        return v;
    }();
    return b;
}

// GL is only touched when the wanted flag differs from the mirror, which is then updated.
void applyArray(GLenum array, int wanted, int& applied)
{
    if (wanted == applied)
        return;
    if (wanted)
        gEnableClientState(array);
    else
        gDisableClientState(array);
    applied = wanted;
}

void applyTexture(bool on, gtexture_handle texture)
{
    // While texturing is off the binding is left alone, so s_textureApplied keeps the name GL
    // still has bound.
    if (on != s_texture2DApplied) {
        if (on)
            gEnable(GL_TEXTURE_2D);
        else
            gDisable(GL_TEXTURE_2D);
        s_texture2DApplied = on;
    }
    if (on && texture != s_textureApplied) {
        gBindTexture(GL_TEXTURE_2D, texture);
        s_textureApplied = texture;
    }
}

void applyColor(const Color& c)
{
    if (s_colorKnown && c == s_colorApplied)
        return;
    gColor4f(c.r, c.g, c.b, c.a);
    s_colorApplied = c;
    s_colorKnown = true;
}

void applyBlend(const Blend& b)
{
    if (b == s_blendApplied)
        return;
    gBlendFunc(b.source, b.destination);
    s_blendApplied = b;
}

void applyPointer(Op op, void (*set)(GLint, GLenum, GLsizei, const GLvoid*), const Pointer& p, size_t vertexCount)
{
    gPointer(op, set, p.size, p.type, p.stride, p.pointer, vertexCount);
}

// Element (row, column) of a column-major 4x4 matrix.
float at(const float* m, int row, int column)
{
    return m[column * 4 + row];
}

// One element of projection times model-view, summed in the order GL's
// own matrix product sums it.
float productElement(int row, int column)
{
    const float* a = s_projection;
    const float* b = s_modelview;
    return at(a, row, 0) * at(b, 0, column) + at(a, row, 1) * at(b, 1, column) + at(a, row, 2) * at(b, 2, column) +
           at(a, row, 3) * at(b, 3, column);
}

// Holds only the six elements a 2D point at z 0, w 1 needs: rows x and y of columns 0, 1 and 3, in
// the order oglBatch reads them.
const float* clipMatrix()
{
    if (!s_clipValid) {
        s_clip[0] = productElement(0, 0);
        s_clip[1] = productElement(1, 0);
        s_clip[2] = productElement(0, 1);
        s_clip[3] = productElement(1, 1);
        s_clip[4] = productElement(0, 3);
        s_clip[5] = productElement(1, 3);
        s_clipValid = true;
    }
    return s_clip;
}

// GL work beside the layer may have changed GL's state: outside a recording
// (which starts from oglReset and is replayed on its own), the applied state
// is sent to GL again before the next draw.
void catchUpWithGl()
{
    if (s_recording)
        return;
    const unsigned changes = glcontext_stateChanges();
    if (changes == s_stateChangesSeen)
        return;
    s_stateChangesSeen = changes;
    // Which states changed is unknown, so every applied one is sent again, not just those that
    // differ.
    s_texture2DApplied ? gEnable(GL_TEXTURE_2D) : gDisable(GL_TEXTURE_2D);
    gBindTexture(GL_TEXTURE_2D, s_textureApplied);
    const auto array = [](GLenum name, int applied) {
        applied ? gEnableClientState(name) : gDisableClientState(name);
    };
    array(GL_VERTEX_ARRAY, s_vertexArrayApplied);
    array(GL_TEXTURE_COORD_ARRAY, s_textureCoordArrayApplied);
    array(GL_COLOR_ARRAY, s_colorArrayApplied);
    gBlendFunc(s_blendApplied.source, s_blendApplied.destination);
    // Colour and model-view are left to the next applyColor and the next unbatched draw; GL stays
    // in MODELVIEW mode, which later matrix loads count on.
    s_colorKnown = false;
    gMatrixMode(GL_PROJECTION);
    gLoadMatrixf(s_projection);
    gMatrixMode(GL_MODELVIEW);
    s_modelviewApplied = false;
}

#ifdef VELMORA_OGL_CHECK_BINDING
// Test builds: where the layer draws outside a recording, GL's bound
// texture is the one the layer last bound. GL work beside the layer that
// neither restores the binding nor counts itself (glcontext_stateChanged)
// stops the program here, in the test that ran it, instead of drawing with
// the wrong texture.
void checkBoundTexture()
{
    if (s_recording)
        return;
    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    OGL_CHECK(static_cast<GLuint>(bound) == gtexture_glName(s_textureApplied), "checkBoundTexture");
}
#else
void checkBoundTexture()
{
}
#endif

// Draws the pending batch, if any, under the batch's own texture, colour and blend, then empties
// it. An empty batch sends nothing to GL.
void drawBatch()
{
    Batch& b = batch();
    if (b.indices.empty())
        return;
    catchUpWithGl();
    applyTexture(b.textured, b.texture);
    applyColor(b.color);
    applyBlend(b.blend);
    // Batch vertices carry no colours, so the colour array must be off or GL would read a stale
    // pointer.
    applyArray(GL_VERTEX_ARRAY, 1, s_vertexArrayApplied);
    applyArray(GL_TEXTURE_COORD_ARRAY, b.textured ? 1 : 0, s_textureCoordArrayApplied);
    applyArray(GL_COLOR_ARRAY, 0, s_colorArrayApplied);
    const size_t vertexCount = b.vertices.size() / 2;
    gPointer(Op::VertexPointer, glVertexPointer, 2, GL_FLOAT, 0, b.vertices.data(), vertexCount);
    if (b.textured)
        gPointer(Op::TexCoordPointer, glTexCoordPointer, 2, GL_FLOAT, 0, b.texcoords.data(), vertexCount);

    // The vertices are clip coordinates already.
    gMatrixMode(GL_PROJECTION);
    gLoadIdentity();
    gMatrixMode(GL_MODELVIEW);
    gLoadIdentity();
    checkBoundTexture();
    gDrawElements(GL_TRIANGLES, static_cast<GLsizei>(b.indices.size()), GL_UNSIGNED_SHORT, b.indices.data());
    // GL's projection is put back at once; the model-view is only marked stale, and the next
    // unbatched draw loads it.
    gMatrixMode(GL_PROJECTION);
    gLoadMatrixf(s_projection);
    gMatrixMode(GL_MODELVIEW);
    s_modelviewApplied = false;

    // clear keeps the capacity for the next batch.
    b.vertices.clear();
    b.texcoords.clear();
    b.indices.clear();
}

// vertexCount: how many elements of each array the draw reads.
void applyForUnbatchedDraw(size_t vertexCount)
{
    drawBatch();
    catchUpWithGl();
    applyTexture(s_texture2D, s_texture);
    applyColor(s_color);
    applyBlend(s_blend);
    if (!s_modelviewApplied) {
        gLoadMatrixf(s_modelview);
        s_modelviewApplied = true;
    }
    applyArray(GL_VERTEX_ARRAY, s_VERTEX_ARRAY, s_vertexArrayApplied);
    applyArray(GL_TEXTURE_COORD_ARRAY, s_TEXTURE_COORD_ARRAY, s_textureCoordArrayApplied);
    applyArray(GL_COLOR_ARRAY, s_COLOR_ARRAY, s_colorArrayApplied);
    if (s_VERTEX_ARRAY)
        applyPointer(Op::VertexPointer, glVertexPointer, s_vertexPointer, vertexCount);
    if (s_TEXTURE_COORD_ARRAY)
        applyPointer(Op::TexCoordPointer, glTexCoordPointer, s_texCoordPointer, vertexCount);
    if (s_COLOR_ARRAY)
        applyPointer(Op::ColorPointer, glColorPointer, s_colorPointer, vertexCount);
    checkBoundTexture();
}

void afterUnbatchedDraw()
{
    // A colour array leaves GL's current colour undefined.
    if (s_COLOR_ARRAY)
        s_colorKnown = false;
}

} // namespace

// Frees capacity that big batches grew: with nothing pending, the vectors are swapped for freshly
// reserved ones, and the large buffers go when fresh is destroyed. With triangles pending it does
// nothing.
void oglReleaseBatch()
{
    Batch& b = batch();
    if (!b.indices.empty())
        return;
    Batch fresh;
    reserveBatch(fresh);
    std::swap(b.vertices, fresh.vertices);
    std::swap(b.texcoords, fresh.texcoords);
    std::swap(b.indices, fresh.indices);
}

// Drops any pending batch without drawing it. It sets wanted and applied state alike to the
// baseline below and sends that baseline to GL, or into the recording, so the mirror matches from
// here on. The change counter is synced so that catchUpWithGl does not send it all again.
void oglReset()
{
    Batch& b = batch();
    b.vertices.clear();
    b.texcoords.clear();
    b.indices.clear();
    s_walkDepth = 0;

    s_texture = s_textureApplied = gtexture_handle{};
    s_texture2D = s_texture2DApplied = false;
    s_VERTEX_ARRAY = s_TEXTURE_COORD_ARRAY = s_COLOR_ARRAY = 0;
    s_vertexArrayApplied = s_textureCoordArrayApplied = s_colorArrayApplied = 0;
    s_vertexPointer = s_texCoordPointer = s_colorPointer = Pointer();
    s_blend = s_blendApplied = {GL_ONE, GL_ONE_MINUS_SRC_ALPHA};
    s_colorApplied = {1, 1, 1, 1};
    s_colorKnown = true;
    std::memcpy(s_modelview, kIdentity, sizeof s_modelview);
    std::memcpy(s_projection, kIdentity, sizeof s_projection);
    s_modelviewApplied = true;
    s_clipValid = false;
    s_stateChangesSeen = glcontext_stateChanges();

    gDisable(GL_TEXTURE_2D);
    gBindTexture(GL_TEXTURE_2D, gtexture_handle{});
    gDisableClientState(GL_VERTEX_ARRAY);
    gDisableClientState(GL_TEXTURE_COORD_ARRAY);
    gDisableClientState(GL_COLOR_ARRAY);
    gEnable(GL_BLEND);
    gBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    gTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    gColor4f(1, 1, 1, 1);
    gMatrixMode(GL_PROJECTION);
    gLoadIdentity();
    gMatrixMode(GL_MODELVIEW);
    gLoadIdentity();
}

void oglEnable(GLenum cap)
{
    // Texturing is part of the batch key, so it is only stored; any other capability affects GL at
    // once, so pending triangles are drawn first under the old state.
    if (cap == GL_TEXTURE_2D) {
        s_texture2D = true;
        return;
    }
    drawBatch();
    gEnable(cap);
}

void oglDisable(GLenum cap)
{
    if (cap == GL_TEXTURE_2D) {
        s_texture2D = false;
        return;
    }
    drawBatch();
    gDisable(cap);
}

// The target is ignored: only 2D textures are tracked.
void oglBindTexture(GLenum, gtexture_handle texture)
{
    s_texture = texture;
}

void oglEnableClientState(GLenum array)
{
    // Only stores the wanted flag. A second enable without a disable fails the check, and arrays
    // other than these three are ignored.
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

// The pointer itself is stored, not the data, so the array must stay valid until the draw that
// uses it.
void oglVertexPointer(GLint size, GLenum type, GLsizei stride, const GLvoid* pointer)
{
    s_vertexPointer = {size, type, stride, pointer};
}

void oglTexCoordPointer(GLint size, GLenum type, GLsizei stride, const GLvoid* pointer)
{
    s_texCoordPointer = {size, type, stride, pointer};
}

void oglColorPointer(GLint size, GLenum type, GLsizei stride, const GLvoid* pointer)
{
    s_colorPointer = {size, type, stride, pointer};
}

void oglColor4f(float r, float g, float b, float a)
{
    s_color = {r, g, b, a};
}

void oglBlendFunc(GLenum source, GLenum destination)
{
    s_blend = {source, destination};
}

void oglLoadMatrix(const float* matrix)
{
    // An identical matrix changes nothing, so the cached clip matrix stays valid. No flush is
    // needed either way, since batched vertices are already transformed.
    if (std::memcmp(matrix, s_modelview, sizeof s_modelview) == 0)
        return;
    std::memcpy(s_modelview, matrix, sizeof s_modelview);
    s_modelviewApplied = false;
    s_clipValid = false;
}

void oglDrawArrays(GLenum mode, GLint first, GLsizei count)
{
    // Example: first 4, count 6 means elements 0 to 9 are read, so 10 are copied while recording.
    applyForUnbatchedDraw(count > 0 ? static_cast<size_t>(first) + static_cast<size_t>(count) : 0);
    gDrawArrays(mode, first, count);
    afterUnbatchedDraw();
}

void oglDrawElements(GLenum mode, GLsizei count, GLenum type, const GLvoid* indices)
{
    // Indices are only scanned while recording, since only then are the arrays copied.
    applyForUnbatchedDraw(s_recording ? indexedVertexCount(count, type, indices) : 0);
    gDrawElements(mode, count, type, indices);
    afterUnbatchedDraw();
}

void oglSetBatching(bool on)
{
    // Pending triangles are drawn under the old setting.
    drawBatch();
    s_batchingOn = on;
}

bool oglBatching()
{
    return s_batchingOn;
}

void oglBatchBegin()
{
    ++s_walkDepth;
}

void oglBatchEnd()
{
    G_ASSERT(s_walkDepth > 0);
    // Begin and end must pair up; a stray end fails the assertion.
    if (--s_walkDepth == 0)
        drawBatch();
}

// Returns false when the caller must draw the triangles itself: another mode, batching off,
// outside a walk, or more than 65536 vertices, which 16-bit indices cannot reach. Returns true
// once they are batched, or when there is nothing to draw.
bool oglBatch(GLenum mode, const float* vertices, const float* texcoords, int vertexCount, const uint16_t* indices,
              int indexCount)
{
    constexpr int kMaxVertices = 65536;
    if ((mode != GL_TRIANGLES && mode != GL_TRIANGLE_STRIP) || !s_batchingOn || s_walkDepth == 0 ||
        vertexCount > kMaxVertices)
        return false;
    const bool strip = mode == GL_TRIANGLE_STRIP;
    // Example: a strip of 5 indices gives 3 triangles, so 9 indices; a list of 8 indices keeps 6,
    // dropping the trailing partial triangle.
    const int triangleIndices = strip ? (indexCount >= 3 ? (indexCount - 2) * 3 : 0) : indexCount - indexCount % 3;
    if (triangleIndices <= 0 || vertexCount <= 0)
        return true;

    Batch& b = batch();
    const bool textured = s_texture2D;
    const gtexture_handle texture = textured ? s_texture : gtexture_handle{};
    const size_t base = b.vertices.size() / 2;
    // A different key, or a vertex count past 65536 (for example 65000 batched plus 1000 new),
    // draws the batch first and starts a new one.
    if (!b.indices.empty() && (b.textured != textured || b.texture != texture || !(b.color == s_color) ||
                               !(b.blend == s_blend) || base + static_cast<size_t>(vertexCount) > kMaxVertices)) {
        drawBatch();
    }
    if (b.indices.empty()) {
        b.textured = textured;
        b.texture = texture;
        b.color = s_color;
        b.blend = s_blend;
    }
    const size_t first = b.vertices.size() / 2;

    // Clip coordinates as GL's vertex stage computes them from a 2D vertex
    // (z 0, w 1): x * m00 + y * m01, then + m03.
    const float* m = clipMatrix();
    const size_t at = b.vertices.size();
    b.vertices.resize(at + static_cast<size_t>(vertexCount) * 2);
    float* out = b.vertices.data() + at;
    for (int i = 0; i < vertexCount; ++i) {
        const float x = vertices[i * 2], y = vertices[i * 2 + 1];
        out[i * 2] = (m[0] * x + m[2] * y) + m[4];
        out[i * 2 + 1] = (m[1] * x + m[3] * y) + m[5];
    }
    // texcoords is only read when texturing is on.
    if (textured)
        b.texcoords.insert(b.texcoords.end(), texcoords, texcoords + static_cast<size_t>(vertexCount) * 2);

    const size_t iat = b.indices.size();
    b.indices.resize(iat + static_cast<size_t>(triangleIndices));
    uint16_t* iout = b.indices.data() + iat;
    if (strip) {
        // Triangle i of a strip is (i, i + 1, i + 2), the first two swapped
        // for odd i so that all keep the first one's winding.
        for (int i = 0; i + 2 < indexCount; ++i) {
            // Example i = 1: (indices[2], indices[1], indices[3]).
            const int odd = i & 1;
            *iout++ = static_cast<uint16_t>(first + indices[i + odd]);
            *iout++ = static_cast<uint16_t>(first + indices[i + 1 - odd]);
            *iout++ = static_cast<uint16_t>(first + indices[i + 2]);
        }
    } else {
        for (int i = 0; i < triangleIndices; ++i)
            iout[i] = static_cast<uint16_t>(first + indices[i]);
    }
    return true;
}

void oglFlush()
{
    drawBatch();
}

// Pending triangles were transformed with the old projection, so they are drawn first. The
// model-view is reset to the identity in GL and in the cache alike.
void oglSetProjection(const float* matrix)
{
    drawBatch();
    std::memcpy(s_projection, matrix, sizeof s_projection);
    gMatrixMode(GL_PROJECTION);
    gLoadMatrixf(s_projection);
    gMatrixMode(GL_MODELVIEW);
    gLoadIdentity();
    std::memcpy(s_modelview, kIdentity, sizeof s_modelview);
    s_modelviewApplied = true;
    s_clipValid = false;
}

void oglProjection(float* matrix)
{
    std::memcpy(matrix, s_projection, sizeof s_projection);
}

// Fills a column-major matrix that maps (x, y) to (a x + c y + tx, b x + d y + ty) and negates z.
void oglAffineProjection(double a, double b, double c, double d, double tx, double ty, float* matrix)
{
    std::memcpy(matrix, kIdentity, sizeof kIdentity);
    matrix[0] = static_cast<float>(a);
    matrix[1] = static_cast<float>(b);
    matrix[4] = static_cast<float>(c);
    matrix[5] = static_cast<float>(d);
    matrix[10] = -1;
    matrix[12] = static_cast<float>(tx);
    matrix[13] = static_cast<float>(ty);
}

void oglOrtho(double left, double right, double bottom, double top, float* matrix)
{
    // Example: left 0, right 320, bottom 480, top 0 maps x 0 to -1 and x 320 to 1, and y 0 to 1
    // and y 480 to -1.
    oglAffineProjection(2 / (right - left), 0, 0, 2 / (top - bottom), -(right + left) / (right - left),
                        -(top + bottom) / (top - bottom), matrix);
}

void oglViewport(GLint x, GLint y, GLsizei width, GLsizei height)
{
    drawBatch();
    gViewport(x, y, width, height);
}

void oglClear(float r, float g, float b, float a)
{
    // Pending triangles are drawn first so that the clear stays in call order.
    drawBatch();
    gClearColor(r, g, b, a);
    gClear(GL_COLOR_BUFFER_BIT);
}

void oglRecordBegin(OglRecording* recording)
{
    // Recordings do not nest.
    G_ASSERT(!s_recording && recording);
    s_recording = recording;
}

void oglRecordEnd()
{
    G_ASSERT(s_recording);
    // Triangles still batched go into the recording before it closes.
    drawBatch();
    s_recording = nullptr;
}

bool oglRecording()
{
    return s_recording != nullptr;
}

void OglRecording::clear()
{
    commands_.clear();
    data_.clear();
}

namespace {
template <class T>
void trimVector(std::vector<T>& v)
{
    // Shrinks only when capacity is more than twice the size plus 4096 bytes' worth, and then to
    // 1.5 times the size. Example: 1000 bytes in a capacity of 20000 trims to 1500, while a
    // capacity of 10000 is kept.
    if (v.capacity() / 2 <= v.size() + 4096 / sizeof(T))
        return;
    std::vector<T> fitted;
    fitted.reserve(v.size() + v.size() / 2);
    fitted.assign(v.begin(), v.end());
    v.swap(fitted);
}
} // namespace

void OglRecording::trim()
{
    trimVector(commands_);
    trimVector(data_);
}

namespace {

// The indices of each piece a batch of count triangle indices is replayed
// in: as few pieces as kOglReplayPiece allows, all of about one size (no
// small last piece), whole triangles.
GLint replayPiece(GLint count)
{
    const GLint pieces = (count + kOglReplayPiece - 1) / kOglReplayPiece;
    // Triangles are rounded up, so only the last piece may come out a little smaller. Example:
    // 15000 indices against a limit of 6000 gives 3 pieces of 1667 triangles: 5001, 5001 and 4998
    // indices.
    const GLint triangles = (count / 3 + pieces - 1) / pieces;
    return triangles * 3;
}

} // namespace

void OglRecording::replay() const
{
    // The fences after the last two groups of state changes: waiting for the
    // older one leaves the rasteriser the newer group to draw meanwhile.
    GLFence fences[2] = {nullptr, nullptr};
    int changes = 0;
    // Only enable, disable, bind, blend and texture-environment commands count. After each
    // kOglReplayFenceChanges of them, a new fence is inserted and the one from two groups back is
    // waited for.
    const auto stateChanged = [&] {
        if (++changes < kOglReplayFenceChanges)
            return;
        changes = 0;
        GLFence next = glfence_insert();
        glfence_finish(fences[0]);
        fences[0] = fences[1];
        fences[1] = next;
    };
    // data_ does not change during replay, so stored offsets turn into pointers from this one
    // base.
    const unsigned char* data = data_.data();
    for (const Command& c : commands_) {
        switch (c.op) {
        case Op::Enable: glEnable(c.e[0]); stateChanged(); break;
        case Op::Disable: glDisable(c.e[0]); stateChanged(); break;
        case Op::BindTexture: glBindTexture(c.e[0], gtexture_glName(gtexture_handle{c.e[1]})); stateChanged(); break;
        case Op::EnableClientState: glEnableClientState(c.e[0]); break;
        case Op::DisableClientState: glDisableClientState(c.e[0]); break;
        case Op::Color: glColor4f(c.f[0], c.f[1], c.f[2], c.f[3]); break;
        case Op::BlendFunc: glBlendFunc(c.e[0], c.e[1]); stateChanged(); break;
        case Op::MatrixMode: glMatrixMode(c.e[0]); break;
        case Op::LoadIdentity: glLoadIdentity(); break;
        case Op::LoadMatrix: glLoadMatrixf(reinterpret_cast<const float*>(data + c.offset)); break;
        case Op::TexEnvi: glTexEnvi(c.e[0], c.e[1], c.i[0]); stateChanged(); break;
        case Op::VertexPointer: glVertexPointer(c.i[0], c.e[0], c.i[1], data + c.offset); break;
        case Op::TexCoordPointer: glTexCoordPointer(c.i[0], c.e[0], c.i[1], data + c.offset); break;
        case Op::ColorPointer: glColorPointer(c.i[0], c.e[0], c.i[1], data + c.offset); break;
        case Op::DrawArrays: glDrawArrays(c.e[0], c.i[0], c.i[1]); break;
        case Op::DrawElements:
            // Large triangle lists are drawn in pieces of whole triangles, which draws the same
            // image; the offset advances by at indices times the index width.
            if (c.e[0] == GL_TRIANGLES && c.i[0] > kOglReplayPiece) {
                const size_t size = typeSize(c.e[1]);
                const GLint piece = replayPiece(c.i[0]);
                for (GLint at = 0; at < c.i[0]; at += piece)
                    glDrawElements(GL_TRIANGLES, std::min(piece, c.i[0] - at), c.e[1],
                                   data + c.offset + static_cast<size_t>(at) * size);
            } else {
                glDrawElements(c.e[0], c.i[0], c.e[1], data + c.offset);
            }
            break;
        case Op::Viewport: glViewport(c.i[0], c.i[1], c.i[2], c.i[3]); break;
        case Op::ClearColor: glClearColor(c.f[0], c.f[1], c.f[2], c.f[3]); break;
        case Op::Clear: glClear(c.e[0]); break;
        }
    }
    // Whichever fences are still outstanding are deleted without waiting for them.
    glfence_delete(fences[0]);
    glfence_delete(fences[1]);
}
