/*
 * Tests the Lua Shape binding: its string constants, fill and line styles, paths built into native
 * graphics batches, and bounds. It also covers texture fills and the argument errors.
 */
#include "geometrybinder_testutil.h"

#include "luabinder.h"
#include "shape.h"

TEST_F(GeometryBinderTest, ShapeBuildsBatches)
{
    // The square spans 5 to 15 on each axis, and the line width of 2 adds 1 on every side. That
    // gives bounds of 4, 6 with width and height 12.
    EXPECT_EQ(output(R"(
        print(Shape.NONE, Shape.SOLID, Shape.TEXTURE, Shape.EVEN_ODD, Shape.NON_ZERO)
        shape = Shape.new()
        shape:setFillStyle(Shape.SOLID)            -- black at alpha 1
        shape:setLineStyle(2)
        shape:beginPath()
        shape:moveTo(5, 7) shape:lineTo(15, 7) shape:lineTo(15, 17) shape:lineTo(5, 17)
        shape:closePath()
        shape:endPath()
        print(shape:getBounds(shape))
    )"),
              "none\tsolid\ttexture\tevenOdd\tnonZero\n4\t6\t12\t12\n");
    Shape* shape = native<Shape>("shape", "Shape");
    // A path with both a fill and a line gives two batches, and the fill comes first, in black at
    // alpha 1.
    ASSERT_EQ(shape->graphics().size(), 2u);
    const GraphicsBase& fill = shape->graphics().front();
    EXPECT_EQ(fill.r + fill.g + fill.b, 0);
    EXPECT_EQ(fill.a, 1);

    // Texture fills take a texture and an optional matrix (absent only).
    EXPECT_EQ(run(R"(
        local rt = RenderTarget.new(8, 8)
        shape:clear()
        shape:setFillStyle(Shape.TEXTURE, rt, Matrix.new(2, 0, 0, 2, 0, 0))
        shape:setFillStyle(Shape.TEXTURE, rt)
        shape:setFillStyle(Shape.NONE)
        shape:beginPath(Shape.NON_ZERO)
        shape:moveTo(0, 0) shape:lineTo(1, 1) shape:lineTo(0, 1)
        shape:endPath()
    )"),
              "");
    EXPECT_TRUE(shape->graphics().empty()) << "no fill and no line";
    EXPECT_EQ(run("shape = nil collectgarbage() collectgarbage()"), "");
}

TEST_F(GeometryBinderTest, ShapeMisuse)
{
    struct Case { const char* code; const char* error; };
    // Style and winding names must match a constant, and beginPath rejects nil. Texture fills need
    // a TextureBase, so a Shape or a number fails. Methods called on a non-Shape report "Shape
    // expected".
    const Case cases[] = {
        {"Shape.new():setFillStyle('dotted')", "test:1: Parameter 'fillStyle' must be one of the accepted values."},
        {"Shape.new():beginPath('odd')", "test:1: Parameter 'winding' must be one of the accepted values."},
        {"Shape.new():beginPath(nil)", "bad argument #1 to 'beginPath' (string expected, got nil)"},
        {"Shape.new():setFillStyle(Shape.TEXTURE, 5)", "bad argument #2 to 'setFillStyle' (TextureBase expected"},
        {"Shape.new():setFillStyle(Shape.TEXTURE, RenderTarget.new(4, 4), nil)",
         "bad argument #3 to 'setFillStyle' (Matrix expected, got nil)"},
        {"Shape.new():setFillStyle(Shape.TEXTURE, Shape.new())", "TextureBase expected"},
        {"Shape.new():moveTo(1)", "bad argument #2 to 'moveTo' (number expected, got no value)"},
        {"Shape.new():setLineStyle()", "bad argument #1 to 'setLineStyle' (number expected, got no value)"},
        {"Shape.moveTo(5, 1, 2)", "Shape expected, got number"},
        {"Shape.endPath(Sprite.new())", "Shape expected"},
    };
    for (const Case& c : cases)
        EXPECT_NE(run(c.code).find(c.error), std::string::npos) << c.code << " -> " << run(c.code);
}
