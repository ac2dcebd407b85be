/*
 * Checks GRenderTarget through a live GL context: the pixel and padded sizes it gets under a
 * logical scale, which sizes it rejects, what clears and repeated half-transparent draws leave in
 * its pixels, and that its content shows through a Shape's texture fill. Scaled tests set
 * resolution, logical size and scale mode before creating the target they measure.
 */
#include "geometry_testutil.h"
#include "gloes.h"
#include "grendertarget.h"
#include "refptr.h"
#include "shape.h"

namespace {

class RenderTargetTest : public GeometryDraw
{
protected:
    // The target's pixels, top row first as read back; the target's own y
    // grows upwards, so its logical (0, 0) is the bottom-left of this image.
    GLImage targetPixels(GRenderTarget* rt)
    {
        // Only this read sees the target's framebuffer: the earlier binding comes back afterwards.
        // Only width x height pixels are read, not the padded size.
        GLint previous = 0;
        glGetIntegerv(GL_FRAMEBUFFER_BINDING_OES, &previous);
        glBindFramebufferOES(GL_FRAMEBUFFER_OES, gtexture_RenderTargetGetFBO(rt->data->id));
        GLImage out;
        gl_readPixels(0, 0, rt->data->width, rt->data->height, &out);
        glBindFramebufferOES(GL_FRAMEBUFFER_OES, static_cast<GLuint>(previous));
        return out;
    }

    // The outline is filled by endPath alone, with no closePath. The Shape keeps the reference
    // from new, so the caller adopts it or unrefs it.
    Shape* square(float x0, float y0, float x1, float y1, unsigned color, float alpha)
    {
        Shape* s = new Shape(&app);
        s->setSolidFillStyle(color, alpha);
        s->moveTo(x0, y0);
        s->lineTo(x1, y0);
        s->lineTo(x1, y1);
        s->lineTo(x0, y1);
        s->endPath();
        return s;
    }
};

} // namespace

TEST_F(RenderTargetTest, SizesAtLogicalScale)
{
    app.setResolution(640, 960);
    app.setLogicalDimensions(320, 480);
    app.setLogicalScaleMode(5); // stretch: scale 2
    ASSERT_FLOAT_EQ(app.getLogicalScaleX(), 2);

    // At scale 2 the 100 x 50 request becomes 200 x 100 pixels, padded to 256 x 128, while
    // baseWidth keeps the requested 100.
    auto rt = adoptRef(new GRenderTarget(&app, 100, 50, false, false));
    EXPECT_EQ(rt->data->width, 200);
    EXPECT_EQ(rt->data->height, 100);
    EXPECT_EQ(rt->data->paddedWidth, 256);
    EXPECT_EQ(rt->data->paddedHeight, 128);
    EXPECT_EQ(rt->data->baseWidth, 100);
    EXPECT_FLOAT_EQ(rt->uvScaleX, 2);
    EXPECT_FLOAT_EQ(rt->sizeScaleX, 1);
    rt.reset();

    // With the last argument true the pixels stay 100 x 50 (padded to 128 x 64) at scale 2, so
    // sizeScale is 1 / 2 and uvScale stays 1.
    auto exact = adoptRef(new GRenderTarget(&app, 100, 50, false, true));
    EXPECT_EQ(exact->data->width, 100);
    EXPECT_EQ(exact->data->paddedWidth, 128);
    EXPECT_EQ(exact->data->paddedHeight, 64);
    EXPECT_FLOAT_EQ(exact->sizeScaleX, 0.5f);
    EXPECT_FLOAT_EQ(exact->sizeScaleY, 0.5f);
    EXPECT_FLOAT_EQ(exact->uvScaleX, 1);
}

TEST_F(RenderTargetTest, SizeChecks)
{
    struct Case { int w, h; bool exact; bool ok; };
    const Case cases[] = {
        {64, 64, false, true},    {1, 1, false, true},        {0, 10, false, false},
        {10, -1, false, false},   {4096, 4096, true, true},   {4097, 8, true, false},
        {2147483647, 1, false, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GRenderTarget::isValidSize(&app, c.w, c.h, c.exact), c.ok) << c.w << "x" << c.h;

    app.setResolution(640, 960);
    app.setLogicalDimensions(320, 480);
    app.setLogicalScaleMode(5);
    // Without the exact flag the side is scaled first: 4096 x 2 = 8192, past the 4096 that passes
    // above.
    EXPECT_FALSE(GRenderTarget::isValidSize(&app, 4096, 8, false)) << "8192 pixels at scale 2";
    EXPECT_TRUE(GRenderTarget::isValidSize(&app, 4096, 8, true));
}

TEST_F(RenderTargetTest, ClearAndBlendedDraws)
{
    auto rt = adoptRef(new GRenderTarget(&app, 16, 16, false, false));
    EXPECT_EQ(targetPixels(rt).rgbaAt(3, 3), 0x00000000u) << "a new target is transparent black";

    // Colour is stored premultiplied: red 255 times alpha 0.5 reads back as about 128 in both the
    // red and alpha bytes.
    rt->clear(0xff0000, 0.5f);
    const GLImage cleared = targetPixels(rt);
    const uint8_t* p = cleared.pixel(5, 5);
    EXPECT_NEAR(p[0], 128, 1);
    EXPECT_EQ(p[1], 0);
    EXPECT_NEAR(p[3], 128, 1);

    rt->clear(0, 0);
    // A white square at half alpha, drawn twice without a clear in between:
    // 0.5, then 0.5 + 0.5 * (1 - 0.5).
    spriteTestBeginFrame(64, 64);
    auto s = adoptRef<Shape>(square(0, 0, 8, 8, 0xffffff, 0.5f));
    // draw must bind the earlier framebuffer again, or the frame's later rendering would go into
    // the target.
    GLint screen = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING_OES, &screen);
    rt->draw(s);
    GLint after = -1;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING_OES, &after);
    EXPECT_EQ(after, screen) << "the previous framebuffer is bound again";
    GLImage once = targetPixels(rt);
    // Read-back rows run top first, so row 12 of 16 is logical y 3, inside the 8 x 8 square at the
    // bottom-left.
    EXPECT_NEAR(once.pixel(2, 12)[0], 128, 1);
    EXPECT_NEAR(once.pixel(2, 12)[3], 128, 1);
    rt->draw(s);
    GLImage twice = targetPixels(rt);
    // 0.75 of 255 is about 191.
    EXPECT_NEAR(twice.pixel(2, 12)[0], 191, 2);
    EXPECT_NEAR(twice.pixel(2, 12)[3], 191, 2);
    EXPECT_EQ(twice.rgbaAt(12, 2), 0x00000000u) << "outside the square";
}

TEST_F(RenderTargetTest, DrawnContentShowsAsATexture)
{
    // Logical scale 2 makes the target 32 x 32 pixels for 16 x 16 units.
    app.setResolution(640, 960);
    app.setLogicalDimensions(320, 480);
    app.setLogicalScaleMode(5);
    auto rt = adoptRef(new GRenderTarget(&app, 16, 16, false, false));
    rt->clear(0x0000ff, 1);
    Shape* red = square(0, 0, 8, 8, 0xff0000, 1); // the top-left quarter
    spriteTestBeginFrame(64, 64);
    rt->draw(red);
    red->unref();

    // Shown at 2x through a texture fill: the top-left quarter is red.
    auto view = adoptRef(new Shape(&app));
    // Scale 2 stretches the 16-unit texture over the 32-unit square, so the red 8-unit quarter
    // covers 0..16: (4, 4) and (12, 12) are red, (20, 4) and (4, 20) blue, and (40, 40) is
    // outside.
    const Matrix m(2, 0, 0, 2, 0, 0);
    view->setTextureFillStyle(rt, &m);
    rt.reset();
    view->moveTo(0, 0);
    view->lineTo(32, 0);
    view->lineTo(32, 32);
    view->lineTo(0, 32);
    view->endPath();
    render(view);
    EXPECT_TRUE(pixelIs(4, 4, 255, 0, 0));
    EXPECT_TRUE(pixelIs(12, 12, 255, 0, 0));
    EXPECT_TRUE(pixelIs(20, 4, 0, 0, 255));
    EXPECT_TRUE(pixelIs(4, 20, 0, 0, 255));
    EXPECT_TRUE(pixelIs(40, 40, 0, 0, 0));
}
