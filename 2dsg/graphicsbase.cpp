/*
 * Holds and draws one indexed 2D batch. clear resets it to an empty, white, untextured triangle
 * list, and setColor records whether the colour is exactly white. draw multiplies the colour stack
 * only for a non-white batch, binds or disables the texture, then tries oglBatch and otherwise
 * draws from client-side arrays. bounds and drawnBounds share a local Box accumulator that starts
 * inverted, so a batch with nothing to measure reports min 1e30 and max -1e30.
 */
#include "graphicsbase.h"

#include "colorstack.h"
#include "ogl.h"
#include "texturebase.h"

GraphicsBase::GraphicsBase()
{
    clear();
}

void GraphicsBase::clear()
{
    mode = GL_TRIANGLES;
    r = g = b = a = 1;
    isWhite = true;
    texture = nullptr;
    indices.clear();
    vertices.clear();
    texcoords.clear();
}

void GraphicsBase::setColor(float r, float g, float b, float a)
{
    this->r = r;
    this->g = g;
    this->b = b;
    this->a = a;
    // Exact comparison: a channel of 0.999 already makes draw push and multiply the colour stack.
    isWhite = (r == 1 && g == 1 && b == 1 && a == 1);
}

void GraphicsBase::draw()
{
    // Returning before the push keeps the colour stack untouched for an empty batch.
    if (indices.empty())
        return;

    if (!isWhite) {
        colorStackPush();
        colorStackMultiply(r, g, b, a);
    }

    const GLsizei count = static_cast<GLsizei>(indices.size());
    if (texture) {
        oglEnable(GL_TEXTURE_2D);
        oglBindTexture(GL_TEXTURE_2D, texture->getInternalId());
    } else {
        oglDisable(GL_TEXTURE_2D);
    }
    // Texture coordinates short of the vertices cannot be batched (GL would
    // read past them as well).
    const bool batchable = !texture || texcoords.size() >= vertices.size();
    // Vertices and texcoords are handed on as packed x,y float pairs, which holds only if
    // Point2<float> has no padding.
    static_assert(sizeof(Point2<float>) == 2 * sizeof(float));
    // The short-circuit skips oglBatch entirely for an unbatchable batch, and a false return from
    // oglBatch also falls through to the client-array path below.
    if (!batchable || !oglBatch(mode, reinterpret_cast<const float*>(vertices.data()),
                                texture ? reinterpret_cast<const float*>(texcoords.data()) : nullptr,
                                static_cast<int>(vertices.size()), indices.data(), count)) {
        // Each client state enabled here is disabled after the draw, so later draws do not inherit
        // stale array pointers; the indices are uint16_t, matching GL_UNSIGNED_SHORT.
        oglEnableClientState(GL_VERTEX_ARRAY);
        oglVertexPointer(2, GL_FLOAT, 0, vertices.data());
        if (texture) {
            oglEnableClientState(GL_TEXTURE_COORD_ARRAY);
            oglTexCoordPointer(2, GL_FLOAT, 0, texcoords.data());
        }
        oglDrawElements(mode, count, GL_UNSIGNED_SHORT, indices.data());
        oglDisableClientState(GL_VERTEX_ARRAY);
        if (texture)
            oglDisableClientState(GL_TEXTURE_COORD_ARRAY);
    }

    if (!isWhite)
        colorStackPop();
}

namespace {

struct Box
{
    // Inverted start: the first add sets all four edges, and with no points put reports min
    // greater than max, which callers can test for.
    float x0 = 1e30f, y0 = 1e30f, x1 = -1e30f, y1 = -1e30f;

    void add(const Point2<float>& v)
    {
        if (v.x < x0)
            x0 = v.x;
        if (v.y < y0)
            y0 = v.y;
        if (v.x > x1)
            x1 = v.x;
        if (v.y > y1)
            y1 = v.y;
    }

    void put(float* minx, float* miny, float* maxx, float* maxy) const
    {
        if (minx)
            *minx = x0;
        if (miny)
            *miny = y0;
        if (maxx)
            *maxx = x1;
        if (maxy)
            *maxy = y1;
    }
};

} // namespace

void GraphicsBase::bounds(float* minx, float* miny, float* maxx, float* maxy) const
{
    Box box;
    for (const Point2<float>& v : vertices)
        box.add(v);
    box.put(minx, miny, maxx, maxy);
}

void GraphicsBase::drawnBounds(float* minx, float* miny, float* maxx, float* maxy) const
{
    Box box;
    // Trailing indices that do not make a whole triangle are ignored: 7 indices give count 6, two
    // triangles.
    const size_t count = indices.size() - indices.size() % 3;
    for (size_t i = 0; i < count; i += 3) {
        const uint16_t a = indices[i], b = indices[i + 1], c = indices[i + 2];
        // Only a triangle whose three indices are all equal is skipped as empty; indices (4,4,5)
        // still count. A triangle with any index past the vertex array is dropped whole.
        if ((a == b && b == c) || a >= vertices.size() || b >= vertices.size() || c >= vertices.size())
            continue;
        box.add(vertices[a]);
        box.add(vertices[b]);
        box.add(vertices[c]);
    }
    box.put(minx, miny, maxx, maxy);
}
