/*
 * Tests of the TileMap binding on GeometryBinderTest: tile set, get, clear and shift with flip
 * flags, the bounds of the grid, and the errors for bad indices, tile sizes, grid sizes, textures
 * and tile positions.
 */
#include "geometrybinder_testutil.h"

#include "luabinder.h"
#include "tilemap.h"

TEST_F(GeometryBinderTest, TileMapTiles)
{
    // The flags are 4, 2 and 1, and add as bits: horizontal + vertical is 6. An empty tile reads
    // as three nils. shift(1, 0) moves the tile at column 2 to column 3. The bounds are 4 * 16 by
    // 3 * 16 = 64x48.
    EXPECT_EQ(output(R"(
        print(TileMap.FLIP_HORIZONTAL, TileMap.FLIP_VERTICAL, TileMap.FLIP_DIAGONAL)
        map = TileMap.new(4, 3, RenderTarget.new(64, 64), 16, 16)
        print(map:getTile(1, 1))
        map:setTile(2, 3, 4, 5)
        print(map:getTile(2, 3))
        map:setTile(1, 1, 1, 1, TileMap.FLIP_HORIZONTAL + TileMap.FLIP_VERTICAL)
        print(map:getTile(1, 1))
        map:clearTile(1, 1)
        print(map:getTile(1, 1))
        map:shift(1, 0)
        print(map:getTile(3, 3))
        print(map:getBounds(map))
    )"),
              "4\t2\t1\n"
              "nil\tnil\tnil\n"
              "4\t5\t0\n"
              "1\t1\t6\n"
              "nil\tnil\tnil\n"
              "4\t5\t0\n"
              "0\t0\t64\t48\n");
    // Dropping the map and collecting twice must raise no error.
    EXPECT_EQ(run("map = nil collectgarbage() collectgarbage()"), "");
}

TEST_F(GeometryBinderTest, TileMapMisuse)
{
    // Each case is run after this prefix, which defines rt.
    const std::string make = "local rt = RenderTarget.new(32, 32) ";
    struct Case { const char* code; const char* error; };
    const Case cases[] = {
        {"TileMap.new(4, 4, rt, 16, 16):setTile(5, 1, 1, 1)", "test:1: The supplied index is out of bounds."},
        {"TileMap.new(4, 4, rt, 16, 16):getTile(0, 1)", "test:1: The supplied index is out of bounds."},
        {"TileMap.new(4, 4, rt, 16, 16):clearTile(1, 2^40)", "test:1: The supplied index is out of bounds."},
        {"TileMap.new(4, 4, rt, 0, 16)", "bad argument #4 to '?' (tile size must be greater than 0)"},
        {"TileMap.new(4, 4, rt, 16, -2)", "bad argument #5 to '?' (tile size must be greater than 0)"},
        {"TileMap.new(4, 4, rt, 16, 16, 0, 0, 0, 0, 0)",
         "bad argument #10 to '?' (tile size must be greater than 0)"},
        {"TileMap.new(-1, 4, rt, 16, 16)", "bad argument #1 to '?' (grid size out of range)"},
        {"TileMap.new(100000, 100000, rt, 16, 16)", "bad argument #2 to '?' (grid size out of range)"},
        {"TileMap.new(4, 4, Sprite.new(), 16, 16)", "TextureBase expected"},
        {"TileMap.new(4, 4, rt, 16, 16):setTile(1, 1, 2^40, 1)",
         "bad argument #3 to 'setTile' (tile position out of range)"},
        {"TileMap.new(4, 4, rt, 16, 16):shift(1)", "bad argument #2 to 'shift' (number expected, got no value)"},
    };
    for (const Case& c : cases) {
        const std::string code = make + c.code;
        // A substring is matched because some messages carry no position prefix. On failure the
        // code is run again to show what it returned.
        EXPECT_NE(run(code).find(c.error), std::string::npos) << c.code << " -> " << run(code);
    }
    // A shift far beyond the grid in both directions raises no error.
    EXPECT_EQ(run(make + "TileMap.new(2, 2, rt, 16, 16):shift(2^40, -2^40)"), "") << "a huge shift empties the map";
}
