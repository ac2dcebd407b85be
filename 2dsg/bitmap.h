#pragma once

#include "graphicsbase.h"
#include "sprite.h"

class BitmapData;
class TextureBase;

// The sprite that shows a whole texture or one texture region as a single
// quad, placed by an anchor point given as fractions of the full image
// (padding included). Holds one reference on what it shows.
class Bitmap : public Sprite
{
public:
    Bitmap(Application* application, BitmapData* region);
    Bitmap(Application* application, TextureBase* texture);
    ~Bitmap() override;

    void ownBounds(float* minx, float* miny, float* maxx, float* maxy) const override;
    void drawSelf(const Matrix& worldMatrix, float sx, float sy, float ex, float ey) override;

    virtual void setAnchorPoint(float x, float y);
    // Each out-parameter may be null.
    virtual void getAnchorPoint(float* x, float* y) const;

    // The new object is referenced before the old one is released, so
    // showing the object already shown is safe.
    void setTextureRegion(BitmapData* region);
    void setTexture(TextureBase* texture);

    BitmapData* region() const { return region_; }
    TextureBase* texture() const { return texture_; }

private:
    // Shows one of the two (the other is null), taking over the caller's
    // reference; what was shown is released last.
    void show(BitmapData* region, TextureBase* texture);
    void updateGraphics();

    BitmapData* region_;
    TextureBase* texture_;
    float anchorX_, anchorY_;
    float offsetX_, offsetY_;
    float minX_, minY_, maxX_, maxY_;
    GraphicsBase graphics_;
};
