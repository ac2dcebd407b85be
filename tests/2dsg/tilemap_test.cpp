/*
 * Tests TileMap in three parts. First the grid alone: setting and reading entries, out-of-range
 * errors, shifting and bounds. Then which cells count as visible under a transform, including
 * degenerate sizes. Last, what rendering produces: texture coordinates, vertices, flips and the
 * number of draw calls. The grid tests need only an Application and a bare TextureBase; the
 * drawing tests use GeometryDraw with a PixelTexture sheet. As the numbers show, the constructor
 * takes the tile size in the sheet after the sheet, and the cell's size on screen as its last two
 * arguments.
 */
#include "geometry_testutil.h"
#include "gstatus.h"
#include "ogl_glspy.h"
#include "refptr.h"
#include "tilemap.h"

namespace {

class TileMapDraw : public GeometryDraw
{
protected:
    // A sheet of one 2 x 2 tile: red, green / blue, white.
    TextureBase* quadrantSheet()
    {
        return new PixelTexture(&app, 2, 2, {0xff0000ff, 0x00ff00ff, 0x0000ffff, 0xffffffff});
    }
};

// The expected colours of the drawn cell's four quadrants, each written as "r", "g", "b" or "w".
struct Quadrants
{
    const char* tl;
    const char* tr;
    const char* bl;
    const char* br;
};

} // namespace

// A 3 x 2 grid of 8 x 8 sheet tiles, each shown as a 10 x 12 cell.
TEST(TileMapGrid, SetGetAndBounds)
{
    Application app;
    auto sheet = adoptRef(new TextureBase(&app));
    auto map = adoptRef(new TileMap(&app, 3, 2, sheet, 8, 8, 0, 0, 0, 0, 10, 12));
    sheet.reset();

    int tx = 0, ty = 0, flip = 0;
    GStatus status;
    // A cell never set reads as EMPTY in both tx and ty, with no error.
    map->getTile(2, 1, &tx, &ty, &flip, &status);
    EXPECT_FALSE(status.error());
    EXPECT_EQ(tx, TileMap::EMPTY);
    EXPECT_EQ(ty, TileMap::EMPTY);

    // The set values, including the flip flags, come back unchanged.
    map->setTile(2, 1, 4, 5, 6, &status);
    map->getTile(2, 1, &tx, &ty, &flip, &status);
    EXPECT_EQ(tx, 4);
    EXPECT_EQ(ty, 5);
    EXPECT_EQ(flip, 6);

    // One step outside the grid on each side: x = 3 and y = 2 are one past a 3 x 2 grid. setTile
    // and getTile both report 2006, and getTile accepts nullptr for the flip.
    const int outside[][2] = {{3, 0}, {0, 2}, {-1, 0}, {0, -1}};
    for (const auto& o : outside) {
        GStatus s;
        map->setTile(o[0], o[1], 1, 1, 0, &s);
        EXPECT_EQ(s.errorCode(), 2006) << o[0] << "," << o[1];
        GStatus g;
        map->getTile(o[0], o[1], &tx, &ty, nullptr, &g);
        EXPECT_EQ(g.errorCode(), 2006);
    }

    float b[4];
    // Width 3 cells × 10 = 30 and height 2 cells × 12 = 24.
    map->ownBounds(&b[0], &b[1], &b[2], &b[3]);
    EXPECT_EQ(b[2], 30);
    EXPECT_EQ(b[3], 24);
}

// Each cell holds 10 * y + x, so a value shows where it started. After shift(1, 0), cell (1, 0)
// holds 0 from (0, 0), cell (2, 2) holds 21 from (1, 2), and column 0 is empty.
TEST(TileMapGrid, Shift)
{
    Application app;
    auto sheet = adoptRef(new TextureBase(&app));
    auto map = adoptRef(new TileMap(&app, 3, 3, sheet, 8, 8, 0, 0, 0, 0, 8, 8));
    sheet.reset();
    // Reads only tx; the other outputs are nullptr.
    auto tileX = [&](int x, int y) {
        int tx;
        map->getTile(x, y, &tx, nullptr, nullptr);
        return tx;
    };
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x)
            map->setTile(x, y, 10 * y + x, 0, 0);

    map->shift(1, 0);
    EXPECT_EQ(tileX(1, 0), 0);
    EXPECT_EQ(tileX(2, 2), 21);
    EXPECT_EQ(tileX(0, 1), TileMap::EMPTY) << "column 0 emptied";

    // Rows move up: (1, 0) now holds 10 from (1, 1), and the last row is emptied.
    map->shift(0, -1);
    EXPECT_EQ(tileX(1, 0), 10);
    EXPECT_EQ(tileX(1, 2), TileMap::EMPTY) << "last row emptied";

    // Moves left and down together: the 10 comes back to (0, 1), and row 0 is emptied.
    map->shift(-1, 1);
    EXPECT_EQ(tileX(0, 1), 10);
    EXPECT_EQ(tileX(0, 0), TileMap::EMPTY);

    // Shifts far past the grid just empty it, at once.
    map->shift(-2147483647 - 1, 2147483647);
    // After the INT_MIN and INT_MAX shift every cell must be EMPTY.
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(tileX(x, y), TileMap::EMPTY);
}

// A 10 x 10 grid of 32-pixel cells, checked against a 64 x 64 view.
TEST(TileMapGrid, VisibleRangeAndDegenerateSizes)
{
    Application app;
    auto sheet = adoptRef(new TextureBase(&app));
    TileMap* map = new TileMap(&app, 10, 10, sheet, 32, 32, 0, 0, 0, 0, 32, 32);
    int x0, y0, x1, y1;
    // At the origin the view covers cells 0 and 1, but the expected range is 0 to 4, so the range
    // reaches past the covered cells.
    map->visibleRange(Matrix(), 0, 0, 64, 64, &x0, &y0, &x1, &y1);
    EXPECT_EQ(x0, 0);
    EXPECT_EQ(x1, 4);
    EXPECT_EQ(y0, 0);
    EXPECT_EQ(y1, 4);
    // Moved by -100, the view covers pixels 100 to 164, which are cells 3 to 5; the expected
    // range, 2 to 7, again includes a cell before and more after.
    map->visibleRange(Matrix(1, 0, 0, 1, -100, -100), 0, 0, 64, 64, &x0, &y0, &x1, &y1);
    EXPECT_EQ(x0, 2);
    EXPECT_EQ(x1, 7);
    EXPECT_EQ(y0, 2);
    EXPECT_EQ(y1, 7);
    map->unref();

    // Zero display sizes would divide by zero: nothing is visible.
    auto flat = adoptRef(new TileMap(&app, 4, 4, sheet, 0, 0, 0, 0, 0, 0, 0, 0));
    flat->visibleRange(Matrix(), 0, 0, 64, 64, &x0, &y0, &x1, &y1);
    EXPECT_EQ(x1 - x0, 0);
    flat.reset();

    // Negative grid sizes make an empty map, not a huge allocation.
    auto none = adoptRef(new TileMap(&app, -5, 3, sheet, 8, 8, 0, 0, 0, 0, 8, 8));
    EXPECT_EQ(none->width(), 0);
    GStatus s;
    none->setTile(0, 0, 1, 1, 0, &s);
    EXPECT_EQ(s.errorCode(), 2006);
}

// In a 256 x 256 sheet a 32-pixel tile spans 32 / 256 = 0.125 of the texture. The expected texture
// coordinates sit 0.0001 inside each edge.
TEST_F(TileMapDraw, TextureCoordinatesOfOneTile)
{
    auto sheet = adoptRef(new PixelTexture(&app, 256, 256, {}));
    auto map = adoptRef(new TileMap(&app, 4, 4, sheet, 32, 32, 0, 0, 0, 0, 32, 32));
    sheet.reset();
    map->setTile(1, 0, 0, 0, 0);
    render(map);
    // One visible tile gives 12 floats: six vertices of two floats each.
    ASSERT_EQ(map->texcoords().size(), 12u);
    const auto& t = map->texcoords();
    // Floats 0 and 1 are the first corner and 8 and 9 the far corner, for both texture coordinates
    // and vertices.
    EXPECT_FLOAT_EQ(t[0], 0.0001f);
    EXPECT_FLOAT_EQ(t[1], 0.0001f);
    EXPECT_FLOAT_EQ(t[8], 0.125f - 0.0001f);
    EXPECT_FLOAT_EQ(t[9], 0.125f - 0.0001f);
    // Cell (1, 0) with 32-pixel cells spans x from 32 to 64 and y from 0 to 32.
    const auto& v = map->vertices();
    EXPECT_EQ(v[0], 32); // (L, T) of column 1
    EXPECT_EQ(v[1], 0);
    EXPECT_EQ(v[8], 64); // (R, B)
    EXPECT_EQ(v[9], 32);
}

// Each case sets one flip combination and checks the colour at the centre of each drawn quadrant.
// Cell (1, 0) is never set and must stay black.
TEST_F(TileMapDraw, FlipsOnScreen)
{
    struct Case { int flip; Quadrants want; };
    const Case cases[] = {
        {0, {"r", "g", "b", "w"}},
        {TileMap::FLIP_HORIZONTAL, {"g", "r", "w", "b"}},
        {TileMap::FLIP_VERTICAL, {"b", "w", "r", "g"}},
        {TileMap::FLIP_HORIZONTAL | TileMap::FLIP_VERTICAL, {"w", "b", "g", "r"}},
        {TileMap::FLIP_DIAGONAL, {"r", "b", "g", "w"}},                            // transposed
        {TileMap::FLIP_DIAGONAL | TileMap::FLIP_HORIZONTAL, {"b", "r", "w", "g"}}, // quarter turn clockwise
    };
    // White sets all three channels; each other letter sets one.
    auto colour = [](const char* c, int* r, int* g, int* b) {
        *r = (*c == 'r' || *c == 'w') ? 255 : 0;
        *g = (*c == 'g' || *c == 'w') ? 255 : 0;
        *b = (*c == 'b' || *c == 'w') ? 255 : 0;
    };
    // The sheet's four texels are red, green / blue, white, so an unflipped tile reads r, g, b, w.
    auto sheet = adoptRef<TextureBase>(quadrantSheet());
    // One tile 2 x 2 texels shown 16 times larger: a 32 x 32 cell.
    auto map = adoptRef(new TileMap(&app, 2, 2, sheet, 2, 2, 0, 0, 0, 0, 2, 2));
    sheet.reset();
    // A scale of 16 turns the 2-unit cell into 32 pixels, so the quadrant centres fall at 8 and
    // 24.
    map->transform().setScaleXY(16, 16);
    for (const Case& c : cases) {
        // The same cell is set again on each pass; only the flip changes.
        map->setTile(0, 0, 0, 0, c.flip);
        render(map);
        const char* want[4] = {c.want.tl, c.want.tr, c.want.bl, c.want.br};
        // The centres of the top-left, top-right, bottom-left and bottom-right quadrants, in the
        // order of want.
        const int at[4][2] = {{8, 8}, {24, 8}, {8, 24}, {24, 24}};
        for (int q = 0; q < 4; ++q) {
            int r, g, b;
            colour(want[q], &r, &g, &b);
            EXPECT_TRUE(pixelIs(at[q][0], at[q][1], r, g, b)) << "flip " << c.flip << " quadrant " << q;
        }
        EXPECT_TRUE(pixelIs(40, 8, 0, 0, 0)) << "the empty cell";
    }
}

// A 100 x 100 grid of 16-pixel cells. The only tile first set is at (99, 99), far outside the
// clip, so no draw call may be issued.
TEST_F(TileMapDraw, EmptyVisibleCellsIssueNoDraw)
{
    auto sheet = adoptRef<TextureBase>(quadrantSheet());
    auto map = adoptRef(new TileMap(&app, 100, 100, sheet, 2, 2, 0, 0, 0, 0, 16, 16));
    sheet.reset();
    // At 16 pixels per cell this tile starts at pixel 1584 on each axis.
    map->setTile(99, 99, 0, 0, 0); // far outside the clip rectangle
    {
        // The spy counts only the GL calls made inside its block.
        glspy::Scope spy;
        render(map);
        EXPECT_EQ(glspy::count("glDrawArrays") + glspy::count("glDrawElements"), 0);
    }
    map->setTile(1, 1, 0, 0, 0);
    {
        glspy::Scope spy;
        render(map);
        EXPECT_EQ(glspy::count("glDrawArrays") + glspy::count("glDrawElements"), 1);
    }
    // 12 floats: one cell's six vertices, so the cell at (99, 99) adds no vertices.
    EXPECT_EQ(map->vertices().size(), 12u) << "only the visible cell";
}
