#pragma once

#include <list>
#include <vector>

#include "graphicsbase.h"
#include "matrix.h"
#include "point2.h"
#include "sprite.h"

class TextureBase;

// The vector-drawing sprite. A path of sub-paths is built with moveTo,
// lineTo and closePath; endPath turns it into batches (fill, then one stroke
// batch per sub-path) that accumulate until clear.
class Shape : public Sprite
{
public:
    enum { eEvenOdd = 0, eNonZero = 1 };

    explicit Shape(Application* application);
    ~Shape() override;

    void clear();
    void clearFillStyle();
    void setSolidFillStyle(unsigned int color, float alpha);
    // The matrix maps texture coordinates to shape coordinates; without one
    // the previous fill matrix stays.
    void setTextureFillStyle(TextureBase* texture, const Matrix* matrix);
    // A thickness that is not finite or above kMaxCoordinate draws no stroke.
    void setLineStyle(float thickness, unsigned int color, float alpha);

    // Points with a coordinate that is NaN, infinite or beyond
    // kMaxCoordinate are dropped: the stroke's arithmetic in single precision
    // overflows near 1e19, and the tessellator must never see such values.
    static constexpr float kMaxCoordinate = 1e15f;

    void beginPath(int winding = eEvenOdd);
    void moveTo(float x, float y);
    void lineTo(float x, float y);
    void closePath();
    void endPath();

    void ownBounds(float* minx, float* miny, float* maxx, float* maxy) const override;
    void drawSelf(const Matrix& worldMatrix, float sx, float sy, float ex, float ey) override;

    const std::list<GraphicsBase>& graphics() const { return graphics_; }
    const std::vector<std::vector<Point2<float>>>& paths() const { return paths_; }

private:
    using Paths = std::vector<std::vector<Point2<float>>>;
    // Tessellates paths and appends the triangles as batches shaped like
    // proto; returns false when no triangle came out.
    bool fill(const Paths& paths, bool evenOdd, bool textured, const GraphicsBase& proto);

    int fillType_;
    float fillR_, fillG_, fillB_, fillA_;
    TextureBase* fillTexture_;
    Matrix fillMatrix_;
    std::vector<TextureBase*> textures_;
    float lineR_, lineG_, lineB_, lineA_;
    float lineThickness_;
    Paths paths_;
    float minX_, minY_, maxX_, maxY_;
    int winding_;
    std::list<GraphicsBase> graphics_;
};
