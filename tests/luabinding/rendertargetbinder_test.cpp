/*
 * Tests the Lua RenderTarget binding: its size, clearing, and drawing a shape into its offscreen
 * framebuffer, verified by reading pixels back through GL. It also checks the size limits and
 * argument errors.
 */
#include "geometrybinder_testutil.h"

#include "colorstack.h"
#include "gloes.h"
#include "grendertarget.h"
#include "luabinder.h"
#include "ogl.h"

TEST_F(GeometryBinderTest, RenderTargetDrawsAndClears)
{
    // The GL state is reset so that the pixel reads below see only this test's drawing.
    oglReset();
    // The second clear, clear(0, 0), replaces the red with transparent. Drawing the half-alpha
    // white 8x8 square twice gives 0.5 + 0.5 * 0.5 = 0.75 coverage, about 191 out of 255.
    EXPECT_EQ(output(R"(
        rt = RenderTarget.new(64, 32)
        print(rt:getWidth(), rt:getHeight())
        rt:clear(0xff0000)
        local shape = Shape.new()
        shape:setFillStyle(Shape.SOLID, 0xffffff, 0.5)
        shape:beginPath() shape:moveTo(0, 0) shape:lineTo(8, 0) shape:lineTo(8, 8) shape:lineTo(0, 8) shape:endPath()
        rt:clear(0, 0)
        rt:draw(shape)
        rt:draw(shape)
    )"),
              "64\t32\n");
    GRenderTarget* rt = native<GRenderTarget>("rt", "RenderTarget");
    // A target created with only a width and height uses nearest filtering.
    EXPECT_EQ(rt->data->parameters.filtering, TextureParameters::eNearest);
    // The target's FBO must be bound for glReadPixels. Pixel (2, 2) is inside the square, and
    // pixel (20, 20) is outside it.
    glBindFramebufferOES(GL_FRAMEBUFFER_OES, gtexture_RenderTargetGetFBO(rt->data->id));
    uint8_t p[4];
    glReadPixels(2, 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
    EXPECT_NEAR(p[0], 191, 2) << "two half-alpha draws blend";
    EXPECT_NEAR(p[3], 191, 2);
    glReadPixels(20, 20, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
    EXPECT_EQ(p[3], 0) << "cleared to transparent";
    // The surface framebuffer is restored before more Lua runs, so later drawing does not land in
    // the target.
    surface->setFramebuffer();
    EXPECT_EQ(run("rt = nil collectgarbage() collectgarbage()"), "");
}

TEST_F(GeometryBinderTest, RenderTargetMisuse)
{
    struct Case { const char* code; const char* error; };
    // Each side must be between 1 and 4096. 2^31 is rejected rather than wrapped, as is an
    // oversized target built with the extra boolean arguments.
    const Case cases[] = {
        {"RenderTarget.new(0, 10)", "render target size must be from 1 to 4096 pixels a side"},
        {"RenderTarget.new(10, -10)", "render target size must be from 1 to 4096 pixels a side"},
        {"RenderTarget.new(2^31, 1)", "render target size must be from 1 to 4096 pixels a side"},
        {"RenderTarget.new(5000, 5000, false, true)", "render target size must be from 1 to 4096"},
        {"RenderTarget.new(8)", "bad argument #2 to '?' (number expected, got no value)"},
        {"RenderTarget.new(8, 8):clear()", "bad argument #1 to 'clear' (number expected, got no value)"},
        {"RenderTarget.new(8, 8):draw(5)", "bad argument #1 to 'draw' (Sprite expected, got number)"},
        {"RenderTarget.new(8, 8):draw(RenderTarget.new(8, 8))", "Sprite expected"},
        {"RenderTarget.draw(Shape.new(), Shape.new())", "RenderTarget expected"},
    };
    for (const Case& c : cases)
        EXPECT_NE(run(c.code).find(c.error), std::string::npos) << c.code << " -> " << run(c.code);
    collect();
}
