/*
 * Implements a grid sprite whose cells are stored row-major in tiles_ at index y*width_+x. Each
 * cell is a TileId holding a sheet column, a sheet row and flip bits, and a cell is blank when
 * both coordinates are EMPTY. setTile, getTile and the shifts edit the grid. drawSelf asks
 * visibleRange for the columns and rows that can reach the clip rectangle, writes two triangles
 * per non-blank cell into vertices_ and texcoords_, and draws them with one call. The texture is
 * referenced from construction to destruction.
 */
#include "tilemap.h"

#include <algorithm>
#include <cmath>

#include "gstatus.h"
#include "ogl.h"
#include "texturebase.h"

namespace {

// A cell is blank only when both coordinates are EMPTY. A cell with just one EMPTY coordinate is
// still drawn.
bool isEmpty(const TileMap::TileId& t)
{
    return t.x == TileMap::EMPTY && t.y == TileMap::EMPTY;
}

// floor of a float as an int, clamped so far-away clip rectangles cannot
// overflow the conversion.
int floorToInt(float v)
{
    // The value is floored first and then clamped to plus or minus 1e9. NaN fails the first test
    // and gives the lower bound. For example, -3.2 gives -3.
    const float f = std::floor(v);
    if (!(f > -1e9f))
        return -1000000000;
    if (f > 1e9f)
        return 1000000000;
    return static_cast<int>(f);
}

} // namespace

TileMap::TileMap(Application* application, int width, int height, TextureBase* texture, int tileWidth,
                 int tileHeight, int spacingX, int spacingY, int marginX, int marginY, int displayTileWidth,
                 int displayTileHeight)
    : Sprite(application), width_(std::max(0, width)), height_(std::max(0, height)), texture_(texture),
      tileWidth_(tileWidth), tileHeight_(tileHeight), spacingX_(spacingX), spacingY_(spacingY), marginX_(marginX),
      marginY_(marginY), displayTileWidth_(displayTileWidth), displayTileHeight_(displayTileHeight)
{
    // The texture must be non-null. The reference taken here is released only in the destructor.
    texture_->ref();
    // The product is taken as size_t so that width times height cannot overflow int. New cells
    // start blank, because TileId defaults to EMPTY.
    tiles_.resize(static_cast<size_t>(width_) * height_);
}

TileMap::~TileMap()
{
    texture_->unref();
}

// Any tx, ty and flip values are stored unchecked. A position outside the grid changes nothing and
// sets status 2006 when a status is given.
void TileMap::setTile(int x, int y, int tx, int ty, int flip, GStatus* status)
{
    if (x < 0 || y < 0 || x >= width_ || y >= height_) {
        if (status)
            *status = GStatus(2006);
        return;
    }
    TileId& t = cell(x, y);
    t.x = tx;
    t.y = ty;
    t.flip = flip;
}

void TileMap::getTile(int x, int y, int* tx, int* ty, int* flip, GStatus* status) const
{
    if (x < 0 || y < 0 || x >= width_ || y >= height_) {
        if (status)
            *status = GStatus(2006);
        return;
    }
    // This reads tiles_ directly because cell() is not const. An out-of-range position returns
    // above without touching the outputs.
    const TileId& t = tiles_[static_cast<size_t>(y) * width_ + x];
    if (tx)
        *tx = t.x;
    if (ty)
        *ty = t.y;
    if (flip)
        *flip = t.flip;
}

void TileMap::shift(int dx, int dy)
{
    // Past the grid size every further step only moves empty cells: a huge
    // shift must not loop for ages.
    const long long ax = dx < 0 ? -static_cast<long long>(dx) : dx;
    const long long ay = dy < 0 ? -static_cast<long long>(dy) : dy;
    const int cx = static_cast<int>(std::min<long long>(ax, width_));
    const int cy = static_cast<int>(std::min<long long>(ay, height_));
    for (int i = 0; i < cx; ++i)
        dx < 0 ? shiftLeft() : shiftRight();
    for (int i = 0; i < cy; ++i)
        dy < 0 ? shiftUp() : shiftDown();
}

// Each cell takes its right neighbour and the last column is cleared. The scan goes left to right
// so that every source is read before it is overwritten.
void TileMap::shiftLeft()
{
    if (width_ == 0)
        return;
    for (int y = 0; y < height_; ++y) {
        for (int x = 0; x + 1 < width_; ++x)
            cell(x, y) = cell(x + 1, y);
        cell(width_ - 1, y) = TileId();
    }
}

// The scan goes right to left so that each cell copies its left neighbour before that neighbour
// changes. The first column is cleared.
void TileMap::shiftRight()
{
    if (width_ == 0)
        return;
    for (int y = 0; y < height_; ++y) {
        for (int x = width_ - 1; x > 0; --x)
            cell(x, y) = cell(x - 1, y);
        cell(0, y) = TileId();
    }
}

// Rows move up one, scanned from the top, and the last row is cleared.
void TileMap::shiftUp()
{
    if (height_ == 0)
        return;
    for (int y = 0; y + 1 < height_; ++y)
        for (int x = 0; x < width_; ++x)
            cell(x, y) = cell(x, y + 1);
    for (int x = 0; x < width_; ++x)
        cell(x, height_ - 1) = TileId();
}

// Rows move down one, scanned from the bottom so that no row is overwritten before it is copied.
// The first row is cleared.
void TileMap::shiftDown()
{
    if (height_ == 0)
        return;
    for (int y = height_ - 1; y > 0; --y)
        for (int x = 0; x < width_; ++x)
            cell(x, y) = cell(x, y - 1);
    for (int x = 0; x < width_; ++x)
        cell(x, 0) = TileId();
}

// The bounds run from the origin to the grid size in display units. The products are taken in long
// long so they cannot overflow before the conversion: 100 columns of 32 gives 3200.
void TileMap::ownBounds(float* minx, float* miny, float* maxx, float* maxy) const
{
    if (minx)
        *minx = 0;
    if (miny)
        *miny = 0;
    if (maxx)
        *maxx = static_cast<float>(static_cast<long long>(width_) * displayTileWidth_);
    if (maxy)
        *maxy = static_cast<float>(static_cast<long long>(height_) * displayTileHeight_);
}

void TileMap::visibleRange(const Matrix& worldMatrix, float sx, float sy, float ex, float ey, int* x0, int* y0,
                           int* x1, int* y1) const
{
    *x0 = *y0 = *x1 = *y1 = 0;
    // The outputs were zeroed above, so a non-positive display size returns an empty range.
    if (displayTileWidth_ <= 0 || displayTileHeight_ <= 0)
        return;

    // The four corners of the clip rectangle are taken back into map space and boxed, so the range
    // still covers the view under rotation or scaling.
    float px[4], py[4];
    const float cx[4] = {sx, ex, sx, ex}, cy[4] = {sy, sy, ey, ey};
    for (int i = 0; i < 4; ++i)
        worldMatrix.inverseTransformPoint(cx[i], cy[i], &px[i], &py[i]);
    const float minX = std::min(std::min(px[0], px[1]), std::min(px[2], px[3]));
    const float maxX = std::max(std::max(px[0], px[1]), std::max(px[2], px[3]));
    const float minY = std::min(std::min(py[0], py[1]), std::min(py[2], py[3]));
    const float maxY = std::max(std::max(py[0], py[1]), std::max(py[2], py[3]));

    // A tile is drawn from its cell's bottom-left corner, growing right and up by the tile size
    // (swapped when flipped diagonally). It can therefore reach past its cell by up to the larger
    // of these sizes. The range is widened left and down by m1 and m2, and by one cell on the
    // other sides. With dw=32, m1=64 and minX=100, x0 = floor(36/32) = 1.
    const float m1 = static_cast<float>(std::max(std::max(tileWidth_, tileHeight_), displayTileWidth_));
    const float m2 = static_cast<float>(std::max(std::max(tileWidth_, tileHeight_), displayTileHeight_));
    const float dw = static_cast<float>(displayTileWidth_), dh = static_cast<float>(displayTileHeight_);

    *x0 = std::max(0, floorToInt((minX - m1) / dw));
    *x1 = std::min(width_, floorToInt(maxX / dw) + 2);
    *y0 = std::max(0, floorToInt(minY / dh) - 1);
    *y1 = std::min(height_, floorToInt((maxY + m2) / dh) + 1);
}

void TileMap::drawSelf(const Matrix& worldMatrix, float sx, float sy, float ex, float ey)
{
    int x0, y0, x1, y1;
    visibleRange(worldMatrix, sx, sy, ex, ey, &x0, &y0, &x1, &y1);

    // The non-blank cells are counted first so that both arrays can be sized exactly.
    size_t count = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            if (!isEmpty(cell(x, y)))
                ++count;
    const TextureData* data = texture_->data;
    // Nothing is drawn when there are no tiles, or when the texture lacks data or a positive
    // padded size. Both padded sizes are divisors below.
    if (count == 0 || !data || data->paddedWidth <= 0 || data->paddedHeight <= 0)
        return;

    // Each tile takes 12 floats: 6 vertices of two coordinates.
    vertices_.resize(count * 12);
    texcoords_.resize(count * 12);

    const float pw = static_cast<float>(data->paddedWidth), ph = static_cast<float>(data->paddedHeight);
    float* v = vertices_.data();
    float* t = texcoords_.data();
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            const TileId& tile = cell(x, y);
            if (isEmpty(tile))
                continue;
            const bool d = (tile.flip & FLIP_DIAGONAL) != 0;
            const bool fh = (tile.flip & FLIP_HORIZONTAL) != 0;
            const bool fv = (tile.flip & FLIP_VERTICAL) != 0;

            const float L = static_cast<float>(static_cast<long long>(x) * displayTileWidth_);
            const float B = static_cast<float>(static_cast<long long>(y + 1) * displayTileHeight_);
            // A diagonal flip swaps the quad's width and height.
            const float R = L + static_cast<float>(d ? tileHeight_ : tileWidth_);
            const float T = B - static_cast<float>(d ? tileWidth_ : tileHeight_);

            // Sheet position in logical units; the products are taken wide
            // so large tile numbers cannot overflow.
            const float px = static_cast<float>(static_cast<long long>(spacingX_ + tileWidth_) * tile.x + marginX_);
            const float py = static_cast<float>(static_cast<long long>(spacingY_ + tileHeight_) * tile.y + marginY_);
            // The texture coordinates are sheet pixels divided by the padded texture size, then
            // scaled by the texture's uv scale.
            const float uMin = px / pw * texture_->uvScaleX;
            const float uMax = (px + tileWidth_) / pw * texture_->uvScaleX;
            const float vMin = py / ph * texture_->uvScaleY;
            const float vMax = (py + tileHeight_) / ph * texture_->uvScaleY;

            float uL = uMin, uR = uMax, vT = vMin, vB = vMax;
            if (fh)
                std::swap(uL, uR);
            if (fv)
                std::swap(vT, vB);
            float a = uL, b = vT, c = uR, e = vB;
            // When a diagonal flip is combined with exactly one other flip, both texture ranges
            // are reversed again. With both other flips or neither, the swaps above stand.
            if (d && (fh != fv)) {
                a = uR;
                b = vB;
                c = uL;
                e = vT;
            }
            // Each texture coordinate is shifted by 0.0001 in texture space.
            a += 0.0001f;
            b += 0.0001f;
            c -= 0.0001f;
            e -= 0.0001f;

            // The quad is two triangles: top-left, top-right, bottom-left, then top-right,
            // bottom-right, bottom-left.
            const float pos[12] = {L, T, R, T, L, B, R, T, R, B, L, B};
            const float straight[12] = {a, b, c, b, a, e, c, b, c, e, a, e};
            // For a diagonal flip the texture axes are exchanged, so the top-right vertex samples
            // (a, e) and the bottom-left samples (c, b).
            const float diagonal[12] = {a, b, a, e, c, b, a, e, c, e, c, b};
            std::copy(pos, pos + 12, v);
            std::copy(d ? diagonal : straight, (d ? diagonal : straight) + 12, t);
            v += 12;
            t += 12;
        }
    }

    oglEnable(GL_TEXTURE_2D);
    oglBindTexture(GL_TEXTURE_2D, data->getInternalId());
    const int vertexCount = static_cast<int>(6 * count);
    // The 0, 1, 2... index list only grows and is reused on later draws. It stops at 65536 entries
    // because indices are 16-bit. For example, 10 tiles give 60 vertices, indexed 0 to 59.
    if (sequence_.size() < static_cast<size_t>(vertexCount) && vertexCount <= 65536) {
        const size_t from = sequence_.size();
        sequence_.resize(static_cast<size_t>(vertexCount));
        for (size_t i = from; i < sequence_.size(); ++i)
            sequence_[i] = static_cast<uint16_t>(i);
    }
    // Above 65536 vertices, or when oglBatch returns false, the arrays are drawn directly through
    // client-state pointers, which are disabled again afterwards.
    if (vertexCount > 65536 ||
        !oglBatch(GL_TRIANGLES, vertices_.data(), texcoords_.data(), vertexCount, sequence_.data(), vertexCount)) {
        oglVertexPointer(2, GL_FLOAT, 0, vertices_.data());
        oglEnableClientState(GL_VERTEX_ARRAY);
        oglTexCoordPointer(2, GL_FLOAT, 0, texcoords_.data());
        oglEnableClientState(GL_TEXTURE_COORD_ARRAY);
        oglDrawArrays(GL_TRIANGLES, 0, vertexCount);
        oglDisableClientState(GL_VERTEX_ARRAY);
        oglDisableClientState(GL_TEXTURE_COORD_ARRAY);
    }
}
