#pragma once

#include "refptr.h"

class TextureBase;

// A rectangle of a texture with transparent padding around it, as texture
// packs trim their images. Holds one reference on its texture.
class BitmapData : public GReferenced
{
public:
    // The whole texture at its logical size, no padding.
    explicit BitmapData(TextureBase* texture);
    BitmapData(TextureBase* texture, int x, int y, int width, int height, int dx1, int dy1, int dx2, int dy2);
    ~BitmapData() override;

    // Bitmaps showing this region pick the change up only when they are
    // given a region, texture or anchor again.
    void setRegion(int x, int y, int width, int height, int dx1, int dy1, int dx2, int dy2);
    // Each out-parameter may be null.
    void getRegion(int* x, int* y, int* width, int* height, int* dx1, int* dy1, int* dx2, int* dy2) const;

    TextureBase* texture;
    int x, y, width, height;
    int dx1, dy1, dx2, dy2; // padding at left, top, right, bottom
    float uLeft, vTop, uRight, vBottom;

private:
    void updateTextureCoordinates();
};
