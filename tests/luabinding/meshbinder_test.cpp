/*
 * Checks the Lua Mesh binding for its four arrays: vertices, indices, colors and texture
 * coordinates. Each array can be set one element at a time, set as a whole, resized or cleared,
 * and bad indices, sizes and arguments raise errors. Each test runs Lua through output or run,
 * then looks at the native GMesh through native<GMesh>.
 */
#include "geometrybinder_testutil.h"

#include "gmesh.h"
#include "luabinder.h"

TEST_F(GeometryBinderTest, MeshArrays)
{
    // List setters take groups of (1-based index, values...) and drop a trailing partial group.
    // For example, setVertices(1, 0, 0, 2, 10) stores only vertex 1, so the size is 1. Whole-array
    // setters also drop leftovers: nine numbers give four vertices, and the five color arguments
    // give two (color, alpha) pairs. Indices are stored 0-based and read back 1-based, so the 4.9
    // at slot 6 reads back as 4. After resizing, the printed sizes are exactly the requested 2, 0,
    // 5, 1.
    EXPECT_EQ(output(R"(
        mesh = Mesh.new()
        mesh:setVertices(1, 0, 0, 2, 10)           -- the partial triple is ignored
        print(mesh:getVertexArraySize(), mesh:getVertex(1))
        mesh:setVertexArray({0, 0, 10, 0, 10, 10, 0, 10, 99})
        print(mesh:getVertexArraySize(), mesh:getVertex(3))
        mesh:setIndexArray(1, 2, 3)
        print(mesh:getIndexArraySize(), mesh:getIndex(1))
        mesh:setIndices({4, 1, 5, 3, 6, 4.9})      -- 4.9 - 1 truncated: vertex 3 (0-based)
        print(mesh:getIndexArraySize(), mesh:getIndex(6))
        mesh:setColor(1, 0xff8000, 0.5)
        mesh:setColors(2, 0x00ff00, 1, 3, 0x0000ff, 0.25)
        print(mesh:getColorArraySize(), mesh:getColor(1))
        print(mesh:getColor(3))
        mesh:setColorArray(0xffffff, 1, 0x000000, 0.5, 7)
        print(mesh:getColorArraySize(), mesh:getColor(2))
        mesh:setTextureCoordinates(2, 5, 6)
        mesh:setTextureCoordinate(1, 1, 2)
        print(mesh:getTextureCoordinateArraySize(), mesh:getTextureCoordinate(2))
        mesh:setTextureCoordinateArray({0, 0, 8, 0, 8, 8, 0, 8})
        mesh:setTexture(RenderTarget.new(8, 8))
        print(mesh:getTextureCoordinate(3))         -- as set, not scaled
        mesh:resizeVertexArray(2) mesh:resizeIndexArray(0) mesh:resizeColorArray(5)
        mesh:resizeTextureCoordinateArray(1)
        print(mesh:getVertexArraySize(), mesh:getIndexArraySize(), mesh:getColorArraySize(),
              mesh:getTextureCoordinateArraySize())
        mesh:clearVertexArray() mesh:clearIndexArray() mesh:clearColorArray() mesh:clearTextureCoordinateArray()
        mesh:clearTexture()
        print(mesh:getVertexArraySize(), mesh:getIndexArraySize(), mesh:getColorArraySize(),
              mesh:getTextureCoordinateArraySize())
    )"),
              "1\t0\t0\n"
              "4\t10\t10\n"
              "3\t1\n"
              "6\t4\n"
              "3\t16744448\t0.5\n"
              "255\t0.25\n"
              "2\t0\t0.5\n"
              "2\t5\t6\n"
              "8\t8\n"
              "2\t0\t5\t1\n"
              "0\t0\t0\t0\n");
    // After clearColorArray, the native color byte vector must be empty as well as the Lua-visible
    // size.
    GMesh* mesh = native<GMesh>("mesh", "Mesh");
    EXPECT_TRUE(mesh->colorBytes().empty());
    // Dropping the only reference and collecting twice must finalize the mesh without a Lua error.
    EXPECT_EQ(run("mesh = nil collectgarbage() collectgarbage()"), "");
}

// Indices are 1-based and checked against the current size, so 0, negatives, 2^40 and 1e9 all
// fail. Sizes outside what resize accepts, such as -1 or 2^31, fail as argument errors. In the
// last check, the second triple (0, 1, 1) is out of bounds, so the valid first triple (1, 5, 5) is
// not stored either and the size stays 0.
TEST_F(GeometryBinderTest, MeshMisuse)
{
    struct Case { const char* code; const char* error; };
    const Case cases[] = {
        {"local m = Mesh.new() m:setVertices(1, 0, 0, 2, 0, 0) print(m:getVertex(3))",
         "test:1: The supplied index is out of bounds."},
        {"local m = Mesh.new() m:setIndexArray(1, 2, 3, 4, 1, 2) m:getIndex(6) m:getIndex(7)",
         "test:1: The supplied index is out of bounds."},
        {"Mesh.new():getColor(0)", "test:1: The supplied index is out of bounds."},
        {"Mesh.new():getTextureCoordinate(1)", "test:1: The supplied index is out of bounds."},
        {"Mesh.new():setVertex(0, 1, 1)", "test:1: The supplied index is out of bounds."},
        {"Mesh.new():setIndex(-3, 1)", "test:1: The supplied index is out of bounds."},
        {"Mesh.new():setColor(2^40, 0)", "test:1: The supplied index is out of bounds."},
        {"Mesh.new():setTextureCoordinates({1e9, 0, 0})", "test:1: The supplied index is out of bounds."},
        {"Mesh.new():resizeVertexArray(-1)", "bad argument #1 to 'resizeVertexArray' (size out of range)"},
        {"Mesh.new():resizeColorArray(2^31)", "bad argument #1 to 'resizeColorArray' (size out of range)"},
        {"Mesh.new():setVertexArray({1, 'x'})",
         "bad argument #1 to 'setVertexArray' (number expected at position 2, got string)"},
        {"Mesh.new():setVertexArray(1, {})", "bad argument #2 to 'setVertexArray' (number expected, got table)"},
        {"Mesh.new():setTexture(Sprite.new())", "TextureBase expected"},
        {"Mesh.new():setTexture()", "bad argument #1 to 'setTexture' (TextureBase expected, got no value)"},
        {"Mesh.getVertexArraySize({})", "Mesh expected, got table"},
    };
    // Each case runs its code a second time only to show the full message when the substring is
    // missing.
    for (const Case& c : cases)
        EXPECT_NE(run(c.code).find(c.error), std::string::npos) << c.code << " -> " << run(c.code);

    // A failed list setter changes nothing.
    EXPECT_EQ(output(R"(
        local m = Mesh.new()
        pcall(m.setVertices, m, 1, 5, 5, 0, 1, 1)
        print(m:getVertexArraySize())
    )"),
              "0\n");
}
