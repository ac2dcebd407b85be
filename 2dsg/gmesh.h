#pragma once

#include <cstdint>
#include <vector>

#include "sprite.h"

class TextureBase;

// A sprite drawing an indexed triangle list given by a script: 2D vertices,
// 16-bit indices, optional per-vertex colours with alpha and optional texture
// coordinates. Vertex colours are premultiplied with the drawing colour and
// cached as bytes, so a faded parent fades the mesh even though a colour
// array replaces GL's current colour.
//
// Scripts fill the arrays in any order, so indices are checked where they
// are used: a draw whose indices name a vertex, colour or coordinate that is
// not there draws nothing, and bounds skip such triangles.
class GMesh : public Sprite
{
public:
    struct Color
    {
        int color = 0; // 0xRRGGBB
        float alpha = 0;
    };

    explicit GMesh(Application* application);
    ~GMesh() override;

    // Setters grow the array (new entries zero) when i is past its end.
    void setVertex(size_t i, float x, float y);
    void setIndex(size_t i, uint16_t index);
    void setColor(size_t i, int color, float alpha);
    void setTextureCoordinate(size_t i, float u, float v);

    void setVertexArray(const float* vertices, size_t n);
    void setIndexArray(const uint16_t* indices, size_t n);
    void setColorArray(const int* colors, const float* alphas, size_t n);
    void setTextureCoordinateArray(const float* texcoords, size_t n);

    void resizeVertexArray(size_t n);
    void resizeIndexArray(size_t n);
    void resizeColorArray(size_t n);
    void resizeTextureCoordinateArray(size_t n);

    void clearVertexArray();
    void clearIndexArray();
    void clearColorArray();
    void clearTextureCoordinateArray();

    size_t getVertexArraySize() const { return vertices_.size() / 2; }
    size_t getIndexArraySize() const { return indices_.size(); }
    size_t getColorArraySize() const { return colors_.size(); }
    size_t getTextureCoordinateArraySize() const { return texcoords_.size() / 2; }

    // The caller checks i against the size. Each out-parameter may be null.
    void getVertex(size_t i, float* x, float* y) const;
    void getIndex(size_t i, uint16_t* index) const;
    void getColor(size_t i, int* color, float* alpha) const;
    void getTextureCoordinate(size_t i, float* u, float* v) const;

    void setTexture(TextureBase* texture);
    void clearTexture() { setTexture(nullptr); }

    const std::vector<uint8_t>& colorBytes() const { return colorBytes_; }
    const std::vector<float>& scaledTexcoords() const { return scaledTexcoords_; }

    void ownBounds(float* minx, float* miny, float* maxx, float* maxy) const override;
    void drawSelf(const Matrix& worldMatrix, float sx, float sy, float ex, float ey) override;

private:
    void computeColorBytes(size_t i);
    void rescaleTexcoords();
    // One past the largest index, recomputed after index changes.
    size_t indexExtent() const;

    std::vector<float> vertices_;
    std::vector<uint16_t> indices_;
    std::vector<uint8_t> colorBytes_;
    std::vector<Color> colors_;
    std::vector<float> scaledTexcoords_;
    std::vector<float> texcoords_;
    TextureBase* texture_;
    float texScaleX_, texScaleY_;
    float drawR_, drawG_, drawB_, drawA_;
    mutable float minX_, minY_, maxX_, maxY_;
    mutable bool boundsStale_;
    mutable size_t indexExtent_;
    mutable bool indexExtentStale_;
};
