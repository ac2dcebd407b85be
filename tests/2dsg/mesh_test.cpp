/*
 * Tests GMesh on the GeometryDraw fixture, which renders sprites and reads back pixels. It covers
 * how the vertex, index, colour and texture-coordinate arrays grow and resize, how the colour
 * bytes follow alpha, which triangles count towards the bounds, and what a drawn mesh shows.
 * Through glspy, it checks that inconsistent arrays never reach glDrawElements. Each test gets a
 * new mesh in SetUp, released in TearDown before the base fixture's own tear-down.
 */
#include <functional>

#include "geometry_testutil.h"
#include "gmesh.h"
#include "ogl_glspy.h"
#include "refptr.h"

namespace {

class MeshDraw : public GeometryDraw
{
protected:
    void SetUp() override
    {
        GeometryDraw::SetUp();
        mesh = new GMesh(&app);
    }
    void TearDown() override
    {
        // Released before the base tear-down, since the mesh was made with the base fixture's app.
        mesh->unref();
        GeometryDraw::TearDown();
    }

    // A quad (8, 8)..(40, 40) as two triangles.
    void quad()
    {
        const float v[] = {8, 8, 40, 8, 40, 40, 8, 40};
        const uint16_t i[] = {0, 1, 2, 0, 2, 3};
        // Counts are in floats, not vertices: 8 floats make four x, y pairs.
        mesh->setVertexArray(v, 8);
        mesh->setIndexArray(i, 6);
    }

    std::vector<uint8_t> bytes(size_t entry) const
    {
        const auto& b = mesh->colorBytes();
        // Four bytes per colour entry, so entry n occupies bytes 4n to 4n + 3.
        return {b[4 * entry], b[4 * entry + 1], b[4 * entry + 2], b[4 * entry + 3]};
    }

    GMesh* mesh = nullptr;
};

} // namespace

TEST_F(MeshDraw, ArraysGrowAndResize)
{
    // Setting past the end grows the array to index + 1, and the gap (vertex 4) reads as zeros.
    mesh->setVertex(5, 1, 2);
    EXPECT_EQ(mesh->getVertexArraySize(), 6u);
    float x = -1, y = -1;
    mesh->getVertex(4, &x, &y);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
    mesh->getVertex(5, &x, &y);
    EXPECT_EQ(x, 1);

    mesh->setIndex(2, 7);
    EXPECT_EQ(mesh->getIndexArraySize(), 3u);
    mesh->setColor(1, 0x123456, 0.25f);
    EXPECT_EQ(mesh->getColorArraySize(), 2u);
    EXPECT_EQ(mesh->colorBytes().size(), 8u);
    mesh->setTextureCoordinate(3, 5, 6);
    EXPECT_EQ(mesh->getTextureCoordinateArraySize(), 4u);

    mesh->resizeVertexArray(2);
    mesh->resizeColorArray(5);
    mesh->resizeTextureCoordinateArray(1);
    EXPECT_EQ(mesh->getVertexArraySize(), 2u);
    // Five colours at four bytes each make 20 bytes; one texture coordinate is two floats.
    EXPECT_EQ(mesh->colorBytes().size(), 20u);
    EXPECT_EQ(mesh->scaledTexcoords().size(), 2u);

    mesh->clearColorArray();
    EXPECT_EQ(mesh->getColorArraySize(), 0u);
    EXPECT_TRUE(mesh->colorBytes().empty());
}

TEST_F(MeshDraw, ColourBytesFollowTheDrawingColour)
{
    struct Case { float alpha; std::vector<uint8_t> want; };
    // 0xff8000 at alpha 0.5 gives 255 * 0.5 = 127.5, stored as 127, and 128 * 0.5 = 64. The bytes
    // are premultiplied by alpha and rounded down, and alpha is clamped to 0..1 first.
    const Case cases[] = {
        {0.5f, {127, 64, 0, 127}},
        {2, {255, 128, 0, 255}},  // counts as 1
        {-1, {0, 0, 0, 0}},       // counts as 0
    };
    for (const Case& c : cases) {
        mesh->setColor(0, 0xff8000, c.alpha);
        EXPECT_EQ(bytes(0), c.want) << c.alpha;
    }

    // Under a half-transparent parent the bytes are recomputed, and back at
    // full alpha again.
    quad();
    mesh->setColorArray(std::vector<int>(4, 0xff8000).data(), std::vector<float>(4, 0.5f).data(), 4);
    auto parent = adoptRef(new Sprite(&app));
    parent->addChild(mesh);
    parent->setAlpha(0.5f);
    render(parent);
    // The parent's 0.5 brings the effective alpha to 0.25: 255 * 0.25 = 63.75 becomes 63, and 128
    // * 0.25 = 32.
    EXPECT_EQ(bytes(3), (std::vector<uint8_t>{63, 32, 0, 63}));
    parent->setAlpha(1);
    render(parent);
    EXPECT_EQ(bytes(3), (std::vector<uint8_t>{127, 64, 0, 127}));
}

TEST_F(MeshDraw, BoundsUseIndexedTrianglesOnly)
{
    const float v[] = {0, 0, 10, 0, 0, 10, 100, 100};
    mesh->setVertexArray(v, 8);
    const uint16_t i[] = {0, 1, 2, 3}; // the fourth index is an incomplete triangle
    // Only complete index triples count, so the lone index 3 leaves vertex (100, 100) out and the
    // maximum stays 10.
    mesh->setIndexArray(i, 4);
    float b[4];
    mesh->ownBounds(&b[0], &b[1], &b[2], &b[3]);
    EXPECT_EQ(b[2], 10);
    EXPECT_EQ(b[3], 10);

    mesh->setIndex(4, 3);
    mesh->setIndex(5, 50); // names a vertex that is not there: the triangle is skipped
    mesh->ownBounds(&b[0], &b[1], &b[2], &b[3]);
    EXPECT_EQ(b[2], 10);

    // Triangle 3, 3, 0 now names only existing vertices, so (100, 100) enters the bounds.
    mesh->setIndex(5, 0);
    mesh->ownBounds(&b[0], &b[1], &b[2], &b[3]);
    EXPECT_EQ(b[2], 100);
}

TEST_F(MeshDraw, VertexColoursAndTexture)
{
    quad();
    mesh->setColorArray(std::vector<int>{0xff0000, 0xff0000, 0xff0000, 0xff0000}.data(),
                        std::vector<float>(4, 1).data(), 4);
    render(mesh);
    EXPECT_TRUE(pixelIs(20, 20, 255, 0, 0));
    // (50, 50) lies outside the quad's 8..40 square, so it keeps the black background.
    EXPECT_TRUE(pixelIs(50, 50, 0, 0, 0));

    // Without colours the drawing colour (white) is used.
    mesh->clearColorArray();
    render(mesh);
    EXPECT_TRUE(pixelIs(20, 20, 255, 255, 255));

    // Coordinates are in the texture's logical units; a 2 x 2 texture in a
    // 2 x 2 padded buffer.
    auto* texture = new PixelTexture(&app, 2, 2, {0xff0000ff, 0x00ff00ff, 0x0000ffff, 0xffffffff});
    // u and v run 0..2 in the texture's logical units. Divided by the padded size of 2 they become
    // 0..1, so each corner of the quad shows its own texel.
    const float uv[] = {0, 0, 2, 0, 2, 2, 0, 2};
    mesh->setTextureCoordinateArray(uv, 8);
    mesh->setTexture(texture);
    // The test drops its own reference here; the render below reaches the texture only through the
    // mesh.
    texture->unref();
    render(mesh);
    EXPECT_TRUE(pixelIs(12, 12, 255, 0, 0));
    EXPECT_TRUE(pixelIs(36, 12, 0, 255, 0));
    EXPECT_TRUE(pixelIs(12, 36, 0, 0, 255));
    float u, v;
    mesh->getTextureCoordinate(1, &u, &v);
    EXPECT_EQ(u, 2) << "the coordinates as set";
    EXPECT_FLOAT_EQ(mesh->scaledTexcoords()[2], 1);

    // A texture of another padded size rescales the stored coordinates.
    auto wide = adoptRef(new PixelTexture(&app, 3, 2, {}));
    mesh->setTexture(wide);
    wide.reset();
    // u = 2 now scales to 0.5, so this 3-wide texture has a padded width of 4.
    EXPECT_FLOAT_EQ(mesh->scaledTexcoords()[2], 0.5f);
    mesh->clearTexture();
    // Without a texture, the stored coordinates come back unscaled.
    EXPECT_FLOAT_EQ(mesh->scaledTexcoords()[2], 2);
}

// Scripts may leave the arrays inconsistent: an index that names a missing
// vertex, colour or texture coordinate never reaches GL.
TEST_F(MeshDraw, InconsistentArraysDrawNothing)
{
    auto texture = adoptRef(new PixelTexture(&app, 2, 2, {}));
    struct Case { const char* what; std::function<void(GMesh*)> spoil; };
    const Case cases[] = {
        {"index past the vertices", [](GMesh* m) { m->setIndex(6, 4); }},
        {"index wrapped from 0", [](GMesh* m) { m->setIndex(2, 65535); }},
        {"too few colours", [](GMesh* m) { m->setColor(2, 0xffffff, 1); }},
        {"too few coordinates", [&](GMesh* m) { m->setTexture(texture); m->setTextureCoordinate(1, 1, 1); }},
    };
    for (const Case& c : cases) {
        // Every case starts from a fresh, consistent quad, so only its own spoiling step differs.
        mesh->unref();
        mesh = new GMesh(&app);
        quad();
        c.spoil(mesh);
        glspy::Scope spy;
        render(mesh);
        // No draw call at all, and the pixel inside the quad stays background black.
        EXPECT_EQ(glspy::count("glDrawElements"), 0) << c.what;
        EXPECT_TRUE(pixelIs(20, 20, 0, 0, 0)) << c.what;
    }
    // Coordinates without a texture are simply not used.
    mesh->unref();
    mesh = new GMesh(&app);
    quad();
    mesh->setTextureCoordinate(0, 1, 1);
    render(mesh);
    EXPECT_TRUE(pixelIs(20, 20, 255, 255, 255));
}
