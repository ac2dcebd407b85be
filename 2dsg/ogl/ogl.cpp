#include "ogl.h"

#include <cstring>
#include <vector>

#include "gassert.h"

namespace {

#define OGL_CHECK(expression, function) \
    ((expression) ? (void)0 : g_assertFailed(#expression, "2dsg/ogl", __LINE__, function))

struct Pointer
{
    GLint size = 2;
    GLenum type = GL_FLOAT;
    GLsizei stride = 0;
    const GLvoid* pointer = nullptr;
};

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

// Wanted state, as set by the drawing routines.
GLuint s_texture = 0;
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
GLuint s_textureApplied = 0;
bool s_texture2DApplied = false;
int s_vertexArrayApplied = 0;
int s_textureCoordArrayApplied = 0;
int s_colorArrayApplied = 0;
Color s_colorApplied = {1, 1, 1, 1};
bool s_colorKnown = false;
Blend s_blendApplied = {GL_ONE, GL_ONE_MINUS_SRC_ALPHA};
bool s_modelviewApplied = true;

// The product projection times model-view, for the CPU transform; stale
// when either changes.
float s_clip[6];
bool s_clipValid = false;

bool s_batchingOn = true;
int s_walkDepth = 0;

// The batch being filled and its state.
struct Batch
{
    std::vector<float> vertices;
    std::vector<float> texcoords;
    std::vector<uint16_t> indices;
    bool textured = false;
    GLuint texture = 0;
    Color color = {1, 1, 1, 1};
    Blend blend = {GL_ONE, GL_ONE_MINUS_SRC_ALPHA};
};

Batch& batch()
{
    static Batch b = [] {
        Batch v;
        v.vertices.reserve(4096);
        v.texcoords.reserve(4096);
        v.indices.reserve(3072);
        return v;
    }();
    return b;
}

void applyArray(GLenum array, int wanted, int& applied)
{
    if (wanted == applied)
        return;
    if (wanted)
        glEnableClientState(array);
    else
        glDisableClientState(array);
    applied = wanted;
}

void applyTexture(bool on, GLuint name)
{
    if (on != s_texture2DApplied) {
        if (on)
            glEnable(GL_TEXTURE_2D);
        else
            glDisable(GL_TEXTURE_2D);
        s_texture2DApplied = on;
    }
    if (on && name != s_textureApplied) {
        glBindTexture(GL_TEXTURE_2D, name);
        s_textureApplied = name;
    }
}

void applyColor(const Color& c)
{
    if (s_colorKnown && c == s_colorApplied)
        return;
    glColor4f(c.r, c.g, c.b, c.a);
    s_colorApplied = c;
    s_colorKnown = true;
}

void applyBlend(const Blend& b)
{
    if (b == s_blendApplied)
        return;
    glBlendFunc(b.source, b.destination);
    s_blendApplied = b;
}

void applyPointer(void (*set)(GLint, GLenum, GLsizei, const GLvoid*), const Pointer& p)
{
    set(p.size, p.type, p.stride, p.pointer);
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

void drawBatch()
{
    Batch& b = batch();
    if (b.indices.empty())
        return;
    applyTexture(b.textured, b.texture);
    applyColor(b.color);
    applyBlend(b.blend);
    applyArray(GL_VERTEX_ARRAY, 1, s_vertexArrayApplied);
    applyArray(GL_TEXTURE_COORD_ARRAY, b.textured ? 1 : 0, s_textureCoordArrayApplied);
    applyArray(GL_COLOR_ARRAY, 0, s_colorArrayApplied);
    glVertexPointer(2, GL_FLOAT, 0, b.vertices.data());
    if (b.textured)
        glTexCoordPointer(2, GL_FLOAT, 0, b.texcoords.data());

    // The vertices are clip coordinates already.
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(b.indices.size()), GL_UNSIGNED_SHORT, b.indices.data());
    glMatrixMode(GL_PROJECTION);
    glLoadMatrixf(s_projection);
    glMatrixMode(GL_MODELVIEW);
    s_modelviewApplied = false;

    b.vertices.clear();
    b.texcoords.clear();
    b.indices.clear();
}

void applyForUnbatchedDraw()
{
    drawBatch();
    applyTexture(s_texture2D, s_texture);
    applyColor(s_color);
    applyBlend(s_blend);
    if (!s_modelviewApplied) {
        glLoadMatrixf(s_modelview);
        s_modelviewApplied = true;
    }
    applyArray(GL_VERTEX_ARRAY, s_VERTEX_ARRAY, s_vertexArrayApplied);
    applyArray(GL_TEXTURE_COORD_ARRAY, s_TEXTURE_COORD_ARRAY, s_textureCoordArrayApplied);
    applyArray(GL_COLOR_ARRAY, s_COLOR_ARRAY, s_colorArrayApplied);
    if (s_VERTEX_ARRAY)
        applyPointer(glVertexPointer, s_vertexPointer);
    if (s_TEXTURE_COORD_ARRAY)
        applyPointer(glTexCoordPointer, s_texCoordPointer);
    if (s_COLOR_ARRAY)
        applyPointer(glColorPointer, s_colorPointer);
}

void afterUnbatchedDraw()
{
    // A colour array leaves GL's current colour undefined.
    if (s_COLOR_ARRAY)
        s_colorKnown = false;
}

} // namespace

void oglReset()
{
    Batch& b = batch();
    b.vertices.clear();
    b.texcoords.clear();
    b.indices.clear();
    s_walkDepth = 0;

    s_texture = s_textureApplied = 0;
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

    glDisable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, 0);
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisableClientState(GL_COLOR_ARRAY);
    glEnable(GL_BLEND);
    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glColor4f(1, 1, 1, 1);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

void oglEnable(GLenum cap)
{
    if (cap == GL_TEXTURE_2D) {
        s_texture2D = true;
        return;
    }
    drawBatch();
    glEnable(cap);
}

void oglDisable(GLenum cap)
{
    if (cap == GL_TEXTURE_2D) {
        s_texture2D = false;
        return;
    }
    drawBatch();
    glDisable(cap);
}

void oglBindTexture(GLenum, GLuint name)
{
    s_texture = name;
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
    if (std::memcmp(matrix, s_modelview, sizeof s_modelview) == 0)
        return;
    std::memcpy(s_modelview, matrix, sizeof s_modelview);
    s_modelviewApplied = false;
    s_clipValid = false;
}

void oglProjectionChanged()
{
    glGetFloatv(GL_PROJECTION_MATRIX, s_projection);
    std::memcpy(s_modelview, kIdentity, sizeof s_modelview);
    s_modelviewApplied = true;
    s_clipValid = false;
}

void oglDrawArrays(GLenum mode, GLint first, GLsizei count)
{
    applyForUnbatchedDraw();
    glDrawArrays(mode, first, count);
    afterUnbatchedDraw();
}

void oglDrawElements(GLenum mode, GLsizei count, GLenum type, const GLvoid* indices)
{
    applyForUnbatchedDraw();
    glDrawElements(mode, count, type, indices);
    afterUnbatchedDraw();
}

void oglSetBatching(bool on)
{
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
    if (--s_walkDepth == 0)
        drawBatch();
}

bool oglBatch(GLenum mode, const float* vertices, const float* texcoords, int vertexCount, const uint16_t* indices,
              int indexCount)
{
    constexpr int kMaxVertices = 65536;
    if ((mode != GL_TRIANGLES && mode != GL_TRIANGLE_STRIP) || !s_batchingOn || s_walkDepth == 0 ||
        vertexCount > kMaxVertices)
        return false;
    const bool strip = mode == GL_TRIANGLE_STRIP;
    const int triangleIndices = strip ? (indexCount >= 3 ? (indexCount - 2) * 3 : 0) : indexCount - indexCount % 3;
    if (triangleIndices <= 0 || vertexCount <= 0)
        return true;

    Batch& b = batch();
    const bool textured = s_texture2D;
    const GLuint texture = textured ? s_texture : 0;
    const size_t base = b.vertices.size() / 2;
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
    if (textured)
        b.texcoords.insert(b.texcoords.end(), texcoords, texcoords + static_cast<size_t>(vertexCount) * 2);

    const size_t iat = b.indices.size();
    b.indices.resize(iat + static_cast<size_t>(triangleIndices));
    uint16_t* iout = b.indices.data() + iat;
    if (strip) {
        // Triangle i of a strip is (i, i + 1, i + 2), the first two swapped
        // for odd i so that all keep the first one's winding.
        for (int i = 0; i + 2 < indexCount; ++i) {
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
