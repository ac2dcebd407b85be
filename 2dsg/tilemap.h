#pragma once

#include <cstdint>
#include <vector>

#include "sprite.h"

class GStatus;
class TextureBase;

// A grid of cells, each showing one tile of a single tile-sheet texture,
// possibly flipped. Draws only the cells that can reach the clip rectangle,
// as one textured triangle list.
class TileMap : public Sprite
{
public:
    enum { FLIP_DIAGONAL = 1, FLIP_VERTICAL = 2, FLIP_HORIZONTAL = 4 };
    static constexpr int EMPTY = static_cast<int>(0x80000000u);

    struct TileId
    {
        int x = EMPTY, y = EMPTY;
        int flip = 0;
    };

    // Largest number of cells a map may have (script sizes are checked
    // against it before anything is allocated).
    static constexpr long long kMaxCells = 1 << 22;

    // Negative grid sizes count as 0. Cells of zero or negative display size
    // are never drawn.
    TileMap(Application* application, int width, int height, TextureBase* texture, int tileWidth, int tileHeight,
            int spacingX, int spacingY, int marginX, int marginY, int displayTileWidth, int displayTileHeight);
    ~TileMap() override;

    void setTile(int x, int y, int tx, int ty, int flip, GStatus* status = nullptr);
    // Each out-parameter may be null.
    void getTile(int x, int y, int* tx, int* ty, int* flip, GStatus* status = nullptr) const;

    void shift(int dx, int dy);
    void shiftLeft();
    void shiftRight();
    void shiftUp();
    void shiftDown();

    int width() const { return width_; }
    int height() const { return height_; }

    void ownBounds(float* minx, float* miny, float* maxx, float* maxy) const override;
    void drawSelf(const Matrix& worldMatrix, float sx, float sy, float ex, float ey) override;

    // The column and row range drawSelf visits, ends excluded.
    void visibleRange(const Matrix& worldMatrix, float sx, float sy, float ex, float ey, int* x0, int* y0,
                      int* x1, int* y1) const;

    // Scratch arrays of the last draw (two floats a vertex).
    const std::vector<float>& vertices() const { return vertices_; }
    const std::vector<float>& texcoords() const { return texcoords_; }

private:
    TileId& cell(int x, int y) { return tiles_[static_cast<size_t>(y) * width_ + x]; }

    int width_, height_;
    TextureBase* texture_;
    int tileWidth_, tileHeight_;
    int spacingX_, spacingY_;
    int marginX_, marginY_;
    int displayTileWidth_, displayTileHeight_;
    std::vector<TileId> tiles_;
    std::vector<float> vertices_, texcoords_;
    // 0, 1, 2...: the tiles' triangles as indices, for batching.
    std::vector<uint16_t> sequence_;
};
