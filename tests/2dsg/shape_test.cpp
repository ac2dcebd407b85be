/*
 * Checks Shape first without drawing, then on screen: path calls gather points into sub-paths in
 * paths(), and endPath turns them into GraphicsBase batches in graphics() and empties paths.
 * Batches keep accumulating until clear. Bounds, colour fields, texture coordinates and batch
 * sizes are read straight from those batches, and the Tesselator is run alone to compare counts.
 * Tests on the GeometryDraw fixture draw one Shape and probe pixels for concave fills, both
 * winding rules, round stroke caps and a scaled texture fill.
 */
#include <cmath>
#include <limits>

#include "geometry_testutil.h"
#include "refptr.h"
#include "shape.h"
#include "tesselator.h"

namespace {

class ShapeDraw : public GeometryDraw
{
protected:
    // The base fixture is set up first because the Shape is made against its app; TearDown
    // releases the Shape before the base teardown runs.
    void SetUp() override
    {
        GeometryDraw::SetUp();
        shape = new Shape(&app);
    }
    void TearDown() override
    {
        shape->unref();
        GeometryDraw::TearDown();
    }

    void rect(float x0, float y0, float x1, float y1)
    {
        shape->moveTo(x0, y0);
        shape->lineTo(x1, y0);
        shape->lineTo(x1, y1);
        shape->lineTo(x0, y1);
        shape->closePath();
    }

    Shape* shape = nullptr;
};

// The order is minx, miny, maxx, maxy. An empty shape reports 1e30 for the minimums and -1e30 for
// the maximums.
void bounds(const Shape& s, float out[4])
{
    s.ownBounds(&out[0], &out[1], &out[2], &out[3]);
}

} // namespace

TEST(ShapePath, BuildingRules)
{
    Application app;
    auto s = adoptRef(new Shape(&app));

    s->lineTo(1, 2); // no sub-path yet: starts one, the point twice
    ASSERT_EQ(s->paths().size(), 1u);
    EXPECT_EQ(s->paths()[0].size(), 2u);

    s->lineTo(NAN, 3);
    s->moveTo(4, NAN);
    EXPECT_EQ(s->paths().size(), 1u) << "NaN coordinates are ignored";
    EXPECT_EQ(s->paths()[0].size(), 2u);

    s->lineTo(5, 6);
    s->closePath(); // the first point again, then a new sub-path at it
    ASSERT_EQ(s->paths().size(), 2u);
    // The first sub-path now reads (1, 2), (1, 2), (5, 6), (1, 2): closing appended the first
    // point.
    EXPECT_EQ(s->paths()[0].back(), Point2<float>(1, 2));
    EXPECT_EQ(s->paths()[1].size(), 1u);

    s->beginPath();
    EXPECT_TRUE(s->paths().empty()) << "beginPath discards what was collected";

    // A lone moveTo adds nothing and leaves the bounds empty.
    s->setSolidFillStyle(0xff0000, 1);
    s->moveTo(3, 3);
    s->endPath();
    float b[4];
    bounds(*s, b);
    EXPECT_EQ(b[0], 1e30f);
    EXPECT_EQ(b[2], -1e30f);
    EXPECT_TRUE(s->graphics().empty());
}

TEST(ShapePath, ClosedSquareWithFillAndStroke)
{
    Application app;
    auto s = adoptRef(new Shape(&app));
    s->setSolidFillStyle(0x00ff00, 0.5f);
    s->setLineStyle(2, 0x0000ff, 1);
    s->beginPath();
    s->moveTo(5, 7);
    s->lineTo(15, 7);
    s->lineTo(15, 17);
    s->lineTo(5, 17);
    s->closePath();
    s->endPath();

    ASSERT_EQ(s->graphics().size(), 2u) << "one fill batch and one stroke batch";
    // The fill batch comes first and the stroke second. Green 0x00ff00 gives g = 1, and alpha 0.5
    // is kept in a.
    const GraphicsBase& fill = s->graphics().front();
    EXPECT_FALSE(fill.isWhite);
    EXPECT_FLOAT_EQ(fill.g, 1);
    EXPECT_FLOAT_EQ(fill.a, 0.5f);
    // Three indices per triangle and one index per vertex: each batch is a plain triangle list.
    EXPECT_EQ(fill.indices.size() % 3, 0u);
    EXPECT_EQ(fill.indices.size(), fill.vertices.size());
    EXPECT_FLOAT_EQ(s->graphics().back().b, 1);

    float b[4];
    bounds(*s, b);
    // The square spans 5..15 by 7..17. The width-2 stroke adds half its width, 1, on each side,
    // giving 4, 6, 16, 18.
    EXPECT_FLOAT_EQ(b[0], 4);
    EXPECT_FLOAT_EQ(b[1], 6);
    EXPECT_FLOAT_EQ(b[2], 16);
    EXPECT_FLOAT_EQ(b[3], 18);
    EXPECT_TRUE(s->paths().empty());

    // Graphics accumulate until clear.
    s->moveTo(0, 0);
    s->lineTo(1, 1);
    s->endPath();
    EXPECT_EQ(s->graphics().size(), 3u) << "a stroke; the line's fill had no triangles and was dropped";
    s->clear();
    EXPECT_TRUE(s->graphics().empty());
    bounds(*s, b);
    EXPECT_EQ(b[0], 1e30f);
}

TEST(ShapePath, ZeroLengthSegmentStrokesATenSidedCircle)
{
    Application app;
    auto s = adoptRef(new Shape(&app));
    s->setLineStyle(4, 0xffffff, 1);
    // A segment of length zero still strokes one batch at the point rather than nothing.
    s->moveTo(10, 20);
    s->lineTo(10, 20);
    s->endPath();
    ASSERT_EQ(s->graphics().size(), 1u);
    float minx, miny, maxx, maxy;
    s->graphics().front().bounds(&minx, &miny, &maxx, &maxy);
    // Centred on the point shifted by half a pixel, radius t / 2.
    EXPECT_NEAR((minx + maxx) / 2, 10.5f, 1e-4);
    EXPECT_NEAR((miny + maxy) / 2, 20.5f, 1e-4);
    EXPECT_NEAR(maxy - miny, 4, 1e-4);
    EXPECT_NEAR(maxx - minx, 4, 1e-4);
}

TEST(ShapePath, TextureFillMatrixIsKeptUntilClear)
{
    // The surface and gtexture_init come first and gtexture_cleanup last, around a scope holding
    // the Application. textureCount is therefore read after everything in that scope is released.
    GLSurface* surface = spriteTestSurface();
    ASSERT_NE(nullptr, surface);
    gtexture_init();
    {
        Application app;
        auto* texture = new PixelTexture(&app, 4, 4, {});
        Shape* s = new Shape(&app);
        const Matrix scale(2, 0, 0, 2, 0, 0);
        s->setTextureFillStyle(texture, &scale);
        s->setTextureFillStyle(texture, nullptr); // keeps the inverse of scale
        EXPECT_EQ(texture->refCount(), 2) << "one reference however often it is set";
        s->moveTo(0, 0);
        s->lineTo(8, 0);
        s->lineTo(8, 8);
        s->endPath();
        ASSERT_EQ(s->graphics().size(), 1u);
        const GraphicsBase& batch = s->graphics().front();
        EXPECT_EQ(batch.texture, texture->data);
        // With the scale-2 matrix and a texture 4 wide, vertex (8, 8) maps to texture coordinate
        // (1, 1).
        for (size_t i = 0; i < batch.vertices.size(); ++i) {
            // Shape units / 2 = texture units; / 4 = texture coordinates.
            EXPECT_FLOAT_EQ(batch.texcoords[i].x, batch.vertices[i].x / 8);
            EXPECT_FLOAT_EQ(batch.texcoords[i].y, batch.vertices[i].y / 8);
        }

        s->clear();
        s->setTextureFillStyle(texture, nullptr);
        s->moveTo(0, 0);
        s->lineTo(8, 0);
        s->lineTo(8, 8);
        s->endPath();
        const GraphicsBase& again = s->graphics().front();
        for (size_t i = 0; i < again.vertices.size(); ++i)
            EXPECT_FLOAT_EQ(again.texcoords[i].x, again.vertices[i].x / 4) << "identity after clear";

        texture->unref(); // the shape still holds it
        EXPECT_EQ(gtexture_textureCount(), 1);
        s->unref();
    }
    EXPECT_EQ(gtexture_textureCount(), 0);
    gtexture_cleanup();
}

TEST(ShapePath, HugeFillIsSplitIntoBatchesOf16BitIndices)
{
    // A comb of 30000 teeth: far more than 65536 triangle vertices.
    std::vector<std::vector<Point2<float>>> paths(1);
    // Each tooth adds (2i, 0) and (2i + 1, 10). The last two points return along y = -10, making
    // one contour of 60002 points.
    for (int i = 0; i < 30000; ++i) {
        paths[0].push_back(Point2<float>(i * 2.0f, 0));
        paths[0].push_back(Point2<float>(i * 2.0f + 1, 10));
    }
    paths[0].push_back(Point2<float>(60000, -10));
    paths[0].push_back(Point2<float>(0, -10));

    Application app;
    auto s = adoptRef(new Shape(&app));
    s->setSolidFillStyle(0xffffff, 1);
    for (const auto& p : paths[0])
        s->lineTo(p.x, p.y);
    s->endPath();
    ASSERT_GE(s->graphics().size(), 2u);
    size_t total = 0;
    for (const GraphicsBase& batch : s->graphics()) {
        // A batch holds at most 65536 vertices, the count 16-bit indices can address. Indices
        // restart at 0 in each batch, as the check on every 997th entry shows.
        ASSERT_LE(batch.vertices.size(), 65536u);
        EXPECT_EQ(batch.indices.size(), batch.vertices.size());
        EXPECT_EQ(batch.vertices.size() % 3, 0u);
        for (size_t i = 0; i < batch.indices.size(); i += 997)
            EXPECT_EQ(batch.indices[i], i);
        total += batch.vertices.size();
    }
    Tesselator t;
    // tesselate returns two floats per vertex, as its triangle case below gives 6 for 3 vertices,
    // so the batches hold half as many vertices as it returns floats.
    EXPECT_EQ(total * 2, t.tesselate(paths, true).size());
}

// Coordinates and line widths the stroke's arithmetic cannot carry (NaN,
// infinities, anything beyond kMaxCoordinate) never reach the tessellator:
// such points are dropped like NaN, such a width draws no stroke.
TEST(ShapePath, HugeOrNonFiniteValuesAreDropped)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float edge = Shape::kMaxCoordinate;
    struct Case
    {
        float width, x, y;
        size_t points;  // kept in the sub-path of moveTo(0, 0), lineTo(x, y)
        bool stroked;
    };
    // kMaxCoordinate itself is accepted as a coordinate and as a width. A negative width also
    // strokes nothing, though both points are kept.
    const Case cases[] = {
        {1, 0, 1e20f, 1, false},  {1, 0, -1e20f, 1, false}, {1, inf, 0, 1, false}, {1, 0, -inf, 1, false},
        {1, 0, NAN, 1, false},    {1, 0, edge, 2, true},    {1, -edge, 0, 2, true}, {inf, 0, 1, 2, false},
        {NAN, 0, 1, 2, false},    {1e20f, 0, 1, 2, false},  {edge, 0, 1, 2, true},  {-1, 0, 1, 2, false},
    };
    Application app;
    for (const Case& c : cases) {
        Shape* s = new Shape(&app);
        s->setLineStyle(c.width, 0, 1);
        s->moveTo(0, 0);
        s->lineTo(c.x, c.y);
        ASSERT_EQ(s->paths().size(), 1u);
        EXPECT_EQ(s->paths()[0].size(), c.points) << c.width << " " << c.x << " " << c.y;
        s->endPath();
        EXPECT_EQ(s->graphics().size(), c.stroked ? 1u : 0u) << c.width << " " << c.x << " " << c.y;
        // Every vertex of any kept batch must be finite, so stroking at kMaxCoordinate stays
        // within float range.
        for (const GraphicsBase& batch : s->graphics())
            for (const auto& v : batch.vertices)
                ASSERT_TRUE(std::isfinite(v.x) && std::isfinite(v.y));
        s->unref();
    }
}

TEST(ShapeTesselator, BadInputGivesNoTriangles)
{
    Tesselator t;
    const float inf = std::numeric_limits<float>::infinity();
    // An infinite point yields no triangles at all rather than a partial result, and a two-point
    // contour has no area.
    EXPECT_TRUE(t.tesselate({{{0, 0}, {inf, 0}, {0, 10}}}, true).empty());
    EXPECT_TRUE(t.tesselate({{{0, 0}, {10, 0}}}, true).empty()) << "a degenerate contour";
    EXPECT_TRUE(t.tesselate({}, false).empty());
    EXPECT_EQ(t.tesselate({{{0, 0}, {10, 0}, {0, 10}}}, true).size(), 6u);
}

// Fills are checked on screen: concave outlines, self-intersections and the
// two winding rules.
TEST_F(ShapeDraw, ConcaveFill)
{
    // A U: the notch between the arms stays empty.
    shape->setSolidFillStyle(0xff0000, 1);
    shape->moveTo(10, 10);
    shape->lineTo(20, 10);
    shape->lineTo(20, 40);
    shape->lineTo(40, 40);
    shape->lineTo(40, 10);
    shape->lineTo(50, 10);
    shape->lineTo(50, 50);
    shape->lineTo(10, 50);
    shape->closePath();
    shape->endPath();
    render(shape);
    // (15, 20) and (45, 20) lie in the arms and (30, 45) in the base joining them. (30, 20) lies
    // in the notch bounded by x 20..40 and y 10..40.
    EXPECT_TRUE(pixelIs(15, 20, 255, 0, 0));
    EXPECT_TRUE(pixelIs(45, 20, 255, 0, 0));
    EXPECT_TRUE(pixelIs(30, 45, 255, 0, 0));
    EXPECT_TRUE(pixelIs(30, 20, 0, 0, 0)) << "the notch";
    EXPECT_TRUE(pixelIs(5, 5, 0, 0, 0));
}

TEST_F(ShapeDraw, WindingRules)
{
    // Both the overlap and the star's centre wind twice, so even-odd leaves them at 0 and non-zero
    // fills them to 255.
    struct Case { int winding; int overlap; int starCentre; };
    const Case cases[] = {
        {Shape::eEvenOdd, 0, 0},
        {Shape::eNonZero, 255, 255},
    };
    for (const Case& c : cases) {
        shape->clear();
        shape->setSolidFillStyle(0xffffff, 1);
        // Two squares, both drawn clockwise, overlapping in (20..30, 20..30).
        shape->beginPath(c.winding);
        rect(4, 4, 30, 30);
        rect(20, 20, 46, 46);
        shape->endPath();
        render(shape);
        const int v = c.overlap;
        EXPECT_TRUE(pixelIs(25, 25, v, v, v)) << "winding " << c.winding;
        EXPECT_TRUE(pixelIs(10, 10, 255, 255, 255));
        EXPECT_TRUE(pixelIs(40, 40, 255, 255, 255));

        // A pentagram: one self-intersecting contour whose centre winds twice.
        shape->clear();
        shape->setSolidFillStyle(0xffffff, 1);
        shape->beginPath(c.winding);
        // Each step turns 4π/5, or 144 degrees, visiting every second point of five on radius 28
        // around (32, 32). At k = 5 the path has made two full turns and is back at the top point
        // (32, 4).
        for (int k = 0; k <= 5; ++k) {
            const double a = -M_PI / 2 + k * 4 * M_PI / 5;
            shape->lineTo(static_cast<float>(32 + 28 * std::cos(a)), static_cast<float>(32 + 28 * std::sin(a)));
        }
        shape->endPath();
        render(shape);
        const int s = c.starCentre;
        EXPECT_TRUE(pixelIs(32, 32, s, s, s)) << "winding " << c.winding;
        EXPECT_TRUE(pixelIs(32, 8, 255, 255, 255)) << "a point of the star";
    }
}

TEST_F(ShapeDraw, StrokeHasRoundCaps)
{
    // Width 6 means half-width 3: (32, 34) is 2 from the line and inside, while (32, 38) is 6
    // away. The caps reach 3 past each end, covering (50, 32) and (13, 32).
    shape->setLineStyle(6, 0x00ff00, 1);
    shape->moveTo(16, 32);
    shape->lineTo(48, 32);
    shape->endPath();
    render(shape);
    EXPECT_TRUE(pixelIs(32, 32, 0, 255, 0));
    EXPECT_TRUE(pixelIs(32, 34, 0, 255, 0));
    EXPECT_TRUE(pixelIs(32, 38, 0, 0, 0)) << "beyond half the thickness";
    EXPECT_TRUE(pixelIs(50, 32, 0, 255, 0)) << "the cap ahead of the end";
    EXPECT_TRUE(pixelIs(13, 32, 0, 255, 0)) << "the cap behind the start";
    EXPECT_TRUE(pixelIs(53, 38, 0, 0, 0)) << "caps are round, not square";
}

TEST_F(ShapeDraw, TextureFillWithMatrix)
{
    // 2 x 2 texels: red, green / blue, white; shown 16 times larger.
    auto texture = adoptRef(new PixelTexture(&app, 2, 2, {0xff0000ff, 0x00ff00ff, 0x0000ffff, 0xffffffff}));
    // Scale 16 with offset 8 puts texel column 0 over x 8..24 and column 1 over 24..40, and rows
    // likewise. That gives red at (12, 12), green at (36, 12), blue at (12, 36) and white at (36,
    // 36), filling rect 8..40 exactly.
    const Matrix m(16, 0, 0, 16, 8, 8);
    shape->setTextureFillStyle(texture, &m);
    texture.reset();
    rect(8, 8, 40, 40);
    shape->endPath();
    render(shape);
    EXPECT_TRUE(pixelIs(12, 12, 255, 0, 0));
    EXPECT_TRUE(pixelIs(36, 12, 0, 255, 0));
    EXPECT_TRUE(pixelIs(12, 36, 0, 0, 255));
    EXPECT_TRUE(pixelIs(36, 36, 255, 255, 255));
    EXPECT_TRUE(pixelIs(50, 50, 0, 0, 0));
}
