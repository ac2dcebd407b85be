/*
 * Keeps a rectangle of a texture with its padding, plus the matching texture coordinates, which
 * each constructor and setRegion refresh. A coordinate is a pixel edge divided by the padded
 * texture size and multiplied by the texture's uv scale.
 */
#include "bitmapdata.h"

#include "texturebase.h"

// The whole-texture region takes the texture's base size, or 0 when the texture has no data.
BitmapData::BitmapData(TextureBase* texture)
    : texture(texture), x(0), y(0), width(texture->data ? texture->data->baseWidth : 0),
      height(texture->data ? texture->data->baseHeight : 0), dx1(0), dy1(0), dx2(0), dy2(0)
{
    texture->ref();
    updateTextureCoordinates();
}

BitmapData::BitmapData(TextureBase* texture, int x, int y, int width, int height, int dx1, int dy1, int dx2,
                       int dy2)
    : texture(texture), x(x), y(y), width(width), height(height), dx1(dx1), dy1(dy1), dx2(dx2), dy2(dy2)
{
    texture->ref();
    updateTextureCoordinates();
}

BitmapData::~BitmapData()
{
    texture->unref();
}

void BitmapData::setRegion(int x, int y, int width, int height, int dx1, int dy1, int dx2, int dy2)
{
    this->x = x;
    this->y = y;
    this->width = width;
    this->height = height;
    this->dx1 = dx1;
    this->dy1 = dy1;
    this->dx2 = dx2;
    this->dy2 = dy2;
    updateTextureCoordinates();
}

void BitmapData::getRegion(int* x, int* y, int* width, int* height, int* dx1, int* dy1, int* dx2, int* dy2) const
{
    TextureRegion{this->x, this->y, this->width, this->height, this->dx1, this->dy1, this->dx2, this->dy2}.get(
        x, y, width, height, dx1, dy1, dx2, dy2);
}

void BitmapData::updateTextureCoordinates()
{
    // A texture without data (an empty pack) has no texels to address.
    const TextureData* data = texture->data;
    if (!data || data->paddedWidth <= 0 || data->paddedHeight <= 0) {
        uLeft = vTop = uRight = vBottom = 0;
        return;
    }
    const float pw = static_cast<float>(data->paddedWidth);
    const float ph = static_cast<float>(data->paddedHeight);
    // Example: x=32 and width 64 on a 256-wide padded texture with uv scale 1 give uLeft 0.125 and
    // uRight 0.375.
    uLeft = static_cast<float>(x) / pw * texture->uvScaleX;
    vTop = static_cast<float>(y) / ph * texture->uvScaleY;
    uRight = (static_cast<float>(x) + static_cast<float>(width)) / pw * texture->uvScaleX;
    vBottom = (static_cast<float>(y) + static_cast<float>(height)) / ph * texture->uvScaleY;
}
