/*
 * Builds a Bitmap's single textured quad from either a texture region or a whole texture, and
 * keeps its bounds. Only one of region_ and texture_ is set at a time, and each holds one
 * reference, released on replacement or destruction. Every constructor and setter ends in
 * setAnchorPoint. setAnchorPoint turns the anchor fractions into a pixel offset and then rebuilds
 * the vertices, texture coordinates and bounds in updateGraphics. drawSelf only draws what was
 * last built.
 */
#include "bitmap.h"

#include "bitmapdata.h"
#include "texturebase.h"

#include <cstdint>

Bitmap::Bitmap(Application* application, BitmapData* region)
    : Sprite(application), region_(region), texture_(nullptr), anchorX_(0), anchorY_(0)
{
    // setAnchorPoint must run here because the offset and the quad have no values before it.
    region_->ref();
    setAnchorPoint(0, 0);
}

Bitmap::Bitmap(Application* application, TextureBase* texture)
    : Sprite(application), region_(nullptr), texture_(texture), anchorX_(0), anchorY_(0)
{
    texture_->ref();
    setAnchorPoint(0, 0);
}

Bitmap::~Bitmap()
{
    if (region_)
        region_->unref();
    if (texture_)
        texture_->unref();
}

void Bitmap::setTextureRegion(BitmapData* region)
{
    region->ref();
    show(region, nullptr);
}

void Bitmap::setTexture(TextureBase* texture)
{
    texture->ref();
    show(nullptr, texture);
}

// The stored anchor is applied again so the offset follows the new image's size. The old objects
// are released only after the new quad is built.
void Bitmap::show(BitmapData* region, TextureBase* texture)
{
    BitmapData* oldRegion = region_;
    TextureBase* oldTexture = texture_;
    region_ = region;
    texture_ = texture;
    setAnchorPoint(anchorX_, anchorY_);
    if (oldRegion)
        oldRegion->unref();
    if (oldTexture)
        oldTexture->unref();
}

// Example: region width 100 with dx1=10 and dx2=10 at anchor 0.5 gives a full width of 120 and
// offsetX_=-60.
void Bitmap::setAnchorPoint(float x, float y)
{
    anchorX_ = x;
    anchorY_ = y;
    // Sizes may come from scripts: sum them wide so they cannot overflow.
    if (region_) {
        const int64_t fullWidth = int64_t{region_->width} + region_->dx1 + region_->dx2;
        const int64_t fullHeight = int64_t{region_->height} + region_->dy1 + region_->dy2;
        offsetX_ = -static_cast<float>(fullWidth) * anchorX_;
        offsetY_ = -static_cast<float>(fullHeight) * anchorY_;
    } else {
        // The whole-texture case uses the base size, which is 0 when the texture has no data.
        const TextureData* data = texture_->data;
        offsetX_ = -static_cast<float>(data ? data->baseWidth : 0) * anchorX_;
        offsetY_ = -static_cast<float>(data ? data->baseHeight : 0) * anchorY_;
    }
    updateGraphics();
}

void Bitmap::getAnchorPoint(float* x, float* y) const
{
    if (x)
        *x = anchorX_;
    if (y)
        *y = anchorY_;
}

void Bitmap::updateGraphics()
{
    // Indices 0,1,3,2 visit top-left, top-right, bottom-left and bottom-right, which forms two
    // triangles in a strip.
    graphics_.mode = GL_TRIANGLE_STRIP;
    graphics_.setColor(1, 1, 1, 1);
    graphics_.indices.assign({0, 1, 3, 2});
    graphics_.vertices.resize(4);
    graphics_.texcoords.resize(4);

    if (region_) {
        const TextureBase* texture = region_->texture;
        const float a = texture->sizeScaleX, b = texture->sizeScaleY;
        // The drawn quad starts after the left and top padding, and all positions are multiplied
        // by the texture's size scales. Example: offsetX_=-60 and dx1=10 give x0=-50, x1=50 and
        // maxX_=60.
        const float x0 = offsetX_ + static_cast<float>(region_->dx1);
        const float y0 = offsetY_ + static_cast<float>(region_->dy1);
        const float x1 = x0 + static_cast<float>(region_->width);
        const float y1 = y0 + static_cast<float>(region_->height);
        graphics_.texture = texture->data;
        graphics_.vertices[0] = {a * x0, b * y0};
        graphics_.vertices[1] = {a * x1, b * y0};
        graphics_.vertices[2] = {a * x1, b * y1};
        graphics_.vertices[3] = {a * x0, b * y1};
        graphics_.texcoords[0] = {region_->uLeft, region_->vTop};
        graphics_.texcoords[1] = {region_->uRight, region_->vTop};
        graphics_.texcoords[2] = {region_->uRight, region_->vBottom};
        graphics_.texcoords[3] = {region_->uLeft, region_->vBottom};
        // The padding counts for the bounds but is never drawn.
        minX_ = a * offsetX_;
        minY_ = b * offsetY_;
        maxX_ = a * (x1 + static_cast<float>(region_->dx2));
        maxY_ = b * (y1 + static_cast<float>(region_->dy2));
    } else {
        const TextureData* data = texture_->data;
        const float a = texture_->sizeScaleX, b = texture_->sizeScaleY;
        const float w = static_cast<float>(data ? data->baseWidth : 0);
        const float h = static_cast<float>(data ? data->baseHeight : 0);
        float u = 0, v = 0;
        // u and v are the fractions of the padded texture the image covers: 100 of 128 gives
        // 0.78125. Without data they stay 0.
        if (data && data->paddedWidth > 0 && data->paddedHeight > 0) {
            u = static_cast<float>(data->width) / static_cast<float>(data->paddedWidth);
            v = static_cast<float>(data->height) / static_cast<float>(data->paddedHeight);
        }
        graphics_.texture = data;
        graphics_.vertices[0] = {a * offsetX_, b * offsetY_};
        graphics_.vertices[1] = {a * (offsetX_ + w), b * offsetY_};
        graphics_.vertices[2] = {a * (offsetX_ + w), b * (offsetY_ + h)};
        graphics_.vertices[3] = {a * offsetX_, b * (offsetY_ + h)};
        graphics_.texcoords[0] = {0, 0};
        graphics_.texcoords[1] = {u, 0};
        graphics_.texcoords[2] = {u, v};
        graphics_.texcoords[3] = {0, v};
        minX_ = a * offsetX_;
        minY_ = b * offsetY_;
        maxX_ = a * (offsetX_ + w);
        maxY_ = b * (offsetY_ + h);
    }
    // A texture without data (an empty pack) has nothing to draw.
    if (!graphics_.texture)
        graphics_.indices.clear();
}

void Bitmap::ownBounds(float* minx, float* miny, float* maxx, float* maxy) const
{
    if (minx)
        *minx = minX_;
    if (miny)
        *miny = minY_;
    if (maxx)
        *maxx = maxX_;
    if (maxy)
        *maxy = maxY_;
}

void Bitmap::drawSelf(const Matrix&, float, float, float, float)
{
    graphics_.draw();
}
