/*
 * Keeps a script-built indexed triangle mesh in parallel arrays and draws it with client-side GL
 * arrays. Setters keep two derived arrays in step with the raw ones. colorBytes_ holds each vertex
 * colour premultiplied by its alpha and the current drawing colour, and scaledTexcoords_ holds
 * coordinates multiplied by the texture's scale. Vertex and index changes only mark the cached
 * bounds and index extent stale, and ownBounds and indexExtent rebuild those caches lazily.
 * drawSelf refreshes the colour bytes when the colour stack changes, refuses indices that overrun
 * any array in use, and issues one glDrawElements call.
 */
#include "gmesh.h"

#include <algorithm>

#include "colorstack.h"
#include "ogl.h"
#include "texturebase.h"

// Bounds start inverted (min 1e30, max -1e30), the same empty value ownBounds reports when no
// triangle is usable.
GMesh::GMesh(Application* application)
    : Sprite(application), texture_(nullptr), texScaleX_(1), texScaleY_(1), drawR_(1), drawG_(1), drawB_(1),
      drawA_(1), minX_(1e30f), minY_(1e30f), maxX_(-1e30f), maxY_(-1e30f), boundsStale_(false), indexExtent_(0),
      indexExtentStale_(false)
{
}

GMesh::~GMesh()
{
    if (texture_)
        texture_->unref();
}

void GMesh::setVertex(size_t i, float x, float y)
{
    // Growing to 2*i+2 floats makes vertex i the last one; any skipped vertices are zero.
    if (vertices_.size() < 2 * i + 2)
        vertices_.resize(2 * i + 2);
    vertices_[2 * i] = x;
    vertices_[2 * i + 1] = y;
    boundsStale_ = true;
}

void GMesh::setIndex(size_t i, uint16_t index)
{
    if (indices_.size() < i + 1)
        indices_.resize(i + 1);
    indices_[i] = index;
    boundsStale_ = true;
    indexExtentStale_ = true;
}

void GMesh::setColor(size_t i, int color, float alpha)
{
    // colorBytes_ grows with colors_ so that the 4-byte block for i exists before
    // computeColorBytes writes it.
    if (colors_.size() < i + 1) {
        colors_.resize(i + 1);
        colorBytes_.resize(4 * (i + 1));
    }
    colors_[i].color = color;
    colors_[i].alpha = alpha;
    computeColorBytes(i);
}

void GMesh::setTextureCoordinate(size_t i, float u, float v)
{
    if (texcoords_.size() < 2 * i + 2) {
        texcoords_.resize(2 * i + 2);
        scaledTexcoords_.resize(2 * i + 2);
    }
    texcoords_[2 * i] = u;
    texcoords_[2 * i + 1] = v;
    // The scaled copy is written at once with the current scale, so setTexture only needs to
    // rescale when the scale itself changes.
    scaledTexcoords_[2 * i] = u * texScaleX_;
    scaledTexcoords_[2 * i + 1] = v * texScaleY_;
}

void GMesh::setVertexArray(const float* vertices, size_t n)
{
    vertices_.assign(vertices, vertices + n);
    boundsStale_ = true;
}

void GMesh::setIndexArray(const uint16_t* indices, size_t n)
{
    indices_.assign(indices, indices + n);
    boundsStale_ = true;
    indexExtentStale_ = true;
}

void GMesh::setColorArray(const int* colors, const float* alphas, size_t n)
{
    // Both arrays are first set to exactly n entries, so setColor finds them large enough and only
    // stores and converts.
    colors_.resize(n);
    colorBytes_.resize(4 * n);
    for (size_t i = 0; i < n; ++i)
        setColor(i, colors[i], alphas[i]);
}

void GMesh::setTextureCoordinateArray(const float* texcoords, size_t n)
{
    texcoords_.assign(texcoords, texcoords + n);
    scaledTexcoords_.resize(n);
    rescaleTexcoords();
}

void GMesh::resizeVertexArray(size_t n)
{
    // n counts vertices, so the array holds 2*n floats; existing entries are kept and new ones are
    // zero.
    vertices_.resize(2 * n);
    boundsStale_ = true;
}

void GMesh::resizeIndexArray(size_t n)
{
    indices_.resize(n);
    boundsStale_ = true;
    indexExtentStale_ = true;
}

void GMesh::resizeColorArray(size_t n)
{
    // New entries are colour 0 with alpha 0 and zero bytes, which is exactly what
    // computeColorBytes gives for them.
    colors_.resize(n);
    colorBytes_.resize(4 * n);
}

void GMesh::resizeTextureCoordinateArray(size_t n)
{
    texcoords_.resize(2 * n);
    scaledTexcoords_.resize(2 * n);
}

void GMesh::clearVertexArray()
{
    vertices_.clear();
    boundsStale_ = true;
}

void GMesh::clearIndexArray()
{
    indices_.clear();
    boundsStale_ = true;
    indexExtentStale_ = true;
}

void GMesh::clearColorArray()
{
    // With no colours, drawSelf leaves the colour array off and GL's current colour applies.
    colors_.clear();
    colorBytes_.clear();
}

void GMesh::clearTextureCoordinateArray()
{
    texcoords_.clear();
    scaledTexcoords_.clear();
}

void GMesh::getVertex(size_t i, float* x, float* y) const
{
    // No range check is made here; i must be below getVertexArraySize().
    if (x)
        *x = vertices_[2 * i];
    if (y)
        *y = vertices_[2 * i + 1];
}

void GMesh::getIndex(size_t i, uint16_t* index) const
{
    if (index)
        *index = indices_[i];
}

void GMesh::getColor(size_t i, int* color, float* alpha) const
{
    if (color)
        *color = colors_[i].color;
    if (alpha)
        *alpha = colors_[i].alpha;
}

void GMesh::getTextureCoordinate(size_t i, float* u, float* v) const
{
    if (u)
        *u = texcoords_[2 * i];
    if (v)
        *v = texcoords_[2 * i + 1];
}

namespace {

// Truncation as GL wants the bytes; a drawing colour above 1 or below 0
// (colour transforms allow both) must not overflow the conversion.
uint8_t toByte(float v)
{
    // One test catches zero, negatives and NaN. Above that, 127.9 truncates to 127 and 300.7
    // clamps to 255.
    if (!(v > 0))
        return 0;
    return v >= 255 ? 255 : static_cast<uint8_t>(v);
}

} // namespace

void GMesh::computeColorBytes(size_t i)
{
    const Color& c = colors_[i];
    // NaN fails every comparison: it counts as 0.
    const float alpha = c.alpha > 0 ? std::min(c.alpha, 1.0f) : 0.0f;
    uint8_t* out = &colorBytes_[4 * i];
    // Each channel is scaled by the drawing colour, drawing alpha and vertex alpha: 0xFF8000 at
    // alpha 0.5 under (1,1,1,1) gives 127, 64, 0, 127.
    out[0] = toByte(static_cast<float>((c.color >> 16) & 0xff) * drawR_ * drawA_ * alpha);
    out[1] = toByte(static_cast<float>((c.color >> 8) & 0xff) * drawG_ * drawA_ * alpha);
    out[2] = toByte(static_cast<float>(c.color & 0xff) * drawB_ * drawA_ * alpha);
    out[3] = toByte(255.0f * drawA_ * alpha);
}

void GMesh::rescaleTexcoords()
{
    // i+1 < size stops at the last full pair, so a trailing odd float is never read.
    for (size_t i = 0; i + 1 < texcoords_.size(); i += 2) {
        scaledTexcoords_[i] = texcoords_[i] * texScaleX_;
        scaledTexcoords_[i + 1] = texcoords_[i + 1] * texScaleY_;
    }
}

void GMesh::setTexture(TextureBase* texture)
{
    // Referencing the new texture before releasing the old keeps it alive when the same texture is
    // set again.
    if (texture)
        texture->ref();
    if (texture_)
        texture_->unref();
    texture_ = texture;

    float sx = 1, sy = 1;
    // Coordinates are multiplied by uvScale over the padded size: with uvScaleX 1 and paddedWidth
    // 256, u 128 becomes 0.5. Without a texture or a padded size, the scale is 1.
    if (texture && texture->data && texture->data->paddedWidth > 0 && texture->data->paddedHeight > 0) {
        sx = texture->uvScaleX / texture->data->paddedWidth;
        sy = texture->uvScaleY / texture->data->paddedHeight;
    }
    if ((sx != texScaleX_ || sy != texScaleY_)) {
        texScaleX_ = sx;
        texScaleY_ = sy;
        if (!scaledTexcoords_.empty())
            rescaleTexcoords();
    }
}

size_t GMesh::indexExtent() const
{
    if (indexExtentStale_) {
        size_t extent = 0;
        // Extent is the largest index plus 1, so an empty array gives 0 and index 65535 gives
        // 65536 without wrapping.
        for (uint16_t index : indices_)
            extent = std::max<size_t>(extent, static_cast<size_t>(index) + 1);
        indexExtent_ = extent;
        indexExtentStale_ = false;
    }
    return indexExtent_;
}

void GMesh::ownBounds(float* minx, float* miny, float* maxx, float* maxy) const
{
    if (boundsStale_) {
        minX_ = minY_ = 1e30f;
        maxX_ = maxY_ = -1e30f;
        const size_t vertexCount = vertices_.size() / 2;
        // Only complete triples count, so one or two trailing indices are ignored; a triangle
        // naming a missing vertex is skipped whole.
        for (size_t i = 0; i + 3 <= indices_.size(); i += 3) {
            const uint16_t* tri = &indices_[i];
            if (tri[0] >= vertexCount || tri[1] >= vertexCount || tri[2] >= vertexCount)
                continue;
            for (int k = 0; k < 3; ++k) {
                const float x = vertices_[2 * tri[k]], y = vertices_[2 * tri[k] + 1];
                minX_ = std::min(minX_, x);
                minY_ = std::min(minY_, y);
                maxX_ = std::max(maxX_, x);
                maxY_ = std::max(maxY_, y);
            }
        }
        boundsStale_ = false;
    }
    if (minx)
        *minx = minX_;
    if (miny)
        *miny = minY_;
    if (maxx)
        *maxx = maxX_;
    if (maxy)
        *maxy = maxY_;
}

void GMesh::drawSelf(const Matrix&, float, float, float, float)
{
    // An empty index array returns before any GL state is touched.
    if (indices_.empty())
        return;
    const bool textured = texture_ && texture_->data && !scaledTexcoords_.empty();
    const bool colored = !colorBytes_.empty();

    // GL would read every array at each index: one that names an entry
    // missing from an array in use would read past it.
    const size_t extent = indexExtent();
    // Indices up to 5 need 6 vertices (12 floats), 6 colours when colours are used, and 6
    // coordinate pairs when texturing.
    if (extent > vertices_.size() / 2 || (colored && extent > colors_.size()) ||
        (textured && extent > scaledTexcoords_.size() / 2))
        return;

    if (textured) {
        oglEnable(GL_TEXTURE_2D);
        oglBindTexture(GL_TEXTURE_2D, texture_->data->getInternalId());
    } else {
        oglDisable(GL_TEXTURE_2D);
    }

    oglVertexPointer(2, GL_FLOAT, 0, vertices_.data());
    oglEnableClientState(GL_VERTEX_ARRAY);

    if (colored) {
        float r, g, b, a;
        colorStackGet(&r, &g, &b, &a);
        // Bytes are recomputed only when the colour stack differs from the last draw, so an
        // unchanged parent costs no conversion per frame.
        if (r != drawR_ || g != drawG_ || b != drawB_ || a != drawA_) {
            drawR_ = r;
            drawG_ = g;
            drawB_ = b;
            drawA_ = a;
            for (size_t i = 0; i < colors_.size(); ++i)
                computeColorBytes(i);
        }
        oglColorPointer(4, GL_UNSIGNED_BYTE, 0, colorBytes_.data());
        oglEnableClientState(GL_COLOR_ARRAY);
    }

    if (textured) {
        oglTexCoordPointer(2, GL_FLOAT, 0, scaledTexcoords_.data());
        oglEnableClientState(GL_TEXTURE_COORD_ARRAY);
    }

    // As GL_TRIANGLES, a count that is not a multiple of 3 leaves a trailing partial triangle that
    // GL does not draw.
    oglDrawElements(GL_TRIANGLES, static_cast<GLsizei>(indices_.size()), GL_UNSIGNED_SHORT, indices_.data());

    // Client states are switched off again so the next drawable starts with only the arrays it
    // enables.
    oglDisableClientState(GL_VERTEX_ARRAY);
    if (colored) {
        oglDisableClientState(GL_COLOR_ARRAY);
        // The colour array replaced GL's current colour.
        colorStackMultiply(1, 1, 1, 1);
    }
    if (textured)
        oglDisableClientState(GL_TEXTURE_COORD_ARRAY);
}
