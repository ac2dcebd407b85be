/*
 * Tests the ogl layer, which keeps its own copy of texturing, the bound texture, client-array,
 * colour and blend state and sends GL only the changes a draw needs. It also tests GraphicsBase
 * batches and OglRecording, which records a whole frame without touching GL and replays it later.
 * Most checks count or inspect the calls glspy sees; others read the test surface's framebuffer
 * and compare a direct frame's pixels with a replay's. Tests that call GL directly afterwards
 * reset the layer or report the change with glcontext_stateChanged, and death tests check the
 * layer's assertions.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include <GLES/gl.h>
#include <GLES/glext.h>

#include "blendstack.h"
#include "colorstack.h"
#include "graphicsbase.h"
#include "glcontext.h"
#include "glfence.h"
#include "gtexture.h"
#include "ogl.h"
#include "ogl_glspy.h"
#include "sprite_testutil.h"
#include "texturebase.h"

namespace {

class OglTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_NE(nullptr, spriteTestSurface());
        // Puts GL and the layer's copy of its state into the same start state before each test.
        oglReset();
    }

    // A 4 x 4 square at the origin, as two triangles, with texture coordinates covering 0..1. The
    // colour goes through setColor, so isWhite follows it.
    static GraphicsBase quad(float r = 1, float g = 1, float b = 1, float a = 1)
    {
        GraphicsBase gb;
        gb.vertices = {{0, 0}, {4, 0}, {4, 4}, {0, 4}};
        gb.texcoords = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
        gb.indices = {0, 1, 2, 0, 2, 3};
        gb.setColor(r, g, b, a);
        return gb;
    }

    // One 64x64 frame of the quads, in order, in one batch.
    static void drawQuads(const float* projection, std::vector<GraphicsBase>& quads)
    {
        // Resetting first gives every frame, direct or recorded, the same starting state, so their
        // GL calls and pixels can be compared.
        oglReset();
        oglViewport(0, 0, 64, 64);
        oglSetProjection(projection);
        oglClear(0, 0, 0, 1);
        oglBatchBegin();
        for (GraphicsBase& q : quads)
            q.draw();
        oglBatchEnd();
    }

    // Records the quads' frame, then clears to white, so that only a
    // replay can bring the frame's pixels back.
    static void recordQuads(OglRecording& recording, const float* projection, std::vector<GraphicsBase>& quads)
    {
        // The whole frame goes into the recording, reset and clear included.
        oglRecordBegin(&recording);
        drawQuads(projection, quads);
        oglRecordEnd();
        // Cleared with plain GL, outside both the layer and the recording.
        glClearColor(1, 1, 1, 1);
        glClear(GL_COLOR_BUFFER_BIT);
    }
};

void expectColor(const glspy::Call& call, float r, float g, float b, float a)
{
    EXPECT_FLOAT_EQ(r, call.args[0]);
    EXPECT_FLOAT_EQ(g, call.args[1]);
    EXPECT_FLOAT_EQ(b, call.args[2]);
    EXPECT_FLOAT_EQ(a, call.args[3]);
}

} // namespace

TEST_F(OglTest, ResetPutsGlIntoTheStartState)
{
    glspy::Scope spy;
    oglReset();
    // The reset sends its whole state even though SetUp already reset it: texturing off, the three
    // tracked client arrays off, texture 0 bound, blending on with premultiplied-alpha factors,
    // and colour white.
    EXPECT_EQ(1, glspy::count("glDisable"));
    EXPECT_EQ(3, glspy::count("glDisableClientState"));
    ASSERT_EQ(1, glspy::count("glBindTexture"));
    EXPECT_EQ(0, glspy::named("glBindTexture")[0].args[0]);
    ASSERT_EQ(1, glspy::count("glEnable"));
    EXPECT_EQ(GL_BLEND, glspy::named("glEnable")[0].args[0]);
    ASSERT_EQ(1, glspy::count("glBlendFunc"));
    EXPECT_EQ(GL_ONE, glspy::named("glBlendFunc")[0].args[0]);
    EXPECT_EQ(GL_ONE_MINUS_SRC_ALPHA, glspy::named("glBlendFunc")[0].args[1]);
    // The colour is white again.
    ASSERT_EQ(1, glspy::count("glColor4f"));
    expectColor(glspy::named("glColor4f")[0], 1, 1, 1, 1);

    // Read back from GL itself to confirm the calls took effect; glGet calls are not wrapped, so
    // they do not appear in the spy.
    GLint bound = -1;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(0, bound);
    EXPECT_TRUE(glIsEnabled(GL_BLEND));
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
}

TEST_F(OglTest, TexturingAndBindingReachGlAtDrawTimeOnlyOnAChange)
{
    gtexture_init();
    gtexture_handle names[2];
    gtexture_id ids[2];
    for (int i = 0; i < 2; ++i) {
        ids[i] = gtexture_create(1, 1, GTEXTURE_RGBA, GTEXTURE_UNSIGNED_BYTE, GTEXTURE_CLAMP, GTEXTURE_NEAREST, nullptr,
                                 nullptr, 0);
        names[i] = gtexture_getInternalId(ids[i]);
    }
    // Making them was GL work beside the layer: it starts over.
    oglReset();
    {
        glspy::Scope spy;
        // Enabling texturing and binding are only noted; nothing goes to GL before a draw.
        oglEnable(GL_TEXTURE_2D);
        oglBindTexture(GL_TEXTURE_2D, names[0]);
        oglBindTexture(GL_TEXTURE_2D, names[1]);
        EXPECT_EQ(0, glspy::count("glEnable"));
        EXPECT_EQ(0, glspy::count("glBindTexture"));
        // A draw of zero points still flushes the pending state: one glEnable and one bind, of the
        // last texture named, names[1].
        oglDrawArrays(GL_POINTS, 0, 0);
        // Off, on, then rebinding names[0] and names[1] leaves the pending state equal to what GL
        // already has, so the next draw sends nothing.
        oglDisable(GL_TEXTURE_2D);
        oglEnable(GL_TEXTURE_2D);
        oglBindTexture(GL_TEXTURE_2D, names[0]);
        oglBindTexture(GL_TEXTURE_2D, names[1]);
        oglDrawArrays(GL_POINTS, 0, 0);
        EXPECT_EQ(1, glspy::count("glEnable"));
        EXPECT_EQ(0, glspy::count("glDisable"));
        ASSERT_EQ(1, glspy::count("glBindTexture"));
        EXPECT_EQ(gtexture_glName(names[1]), static_cast<GLuint>(glspy::named("glBindTexture")[0].args[0]));
        // Turning texturing off does reach GL, at the next draw.
        oglDisable(GL_TEXTURE_2D);
        oglDrawArrays(GL_POINTS, 0, 0);
        EXPECT_EQ(1, glspy::count("glDisable"));
        // Other capabilities go straight through, every time.
        oglEnable(GL_SCISSOR_TEST);
        oglEnable(GL_SCISSOR_TEST);
        oglDisable(GL_SCISSOR_TEST);
        // glEnable: one for texturing plus two for the scissor. glDisable: one for texturing plus
        // one for the scissor.
        EXPECT_EQ(3, glspy::count("glEnable"));
        EXPECT_EQ(2, glspy::count("glDisable"));
    }
    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    // Turning texturing off does not unbind, so GL still has names[1] bound.
    EXPECT_EQ(static_cast<GLint>(gtexture_glName(names[1])), bound);
    for (gtexture_id id : ids)
        gtexture_delete(id);
    gtexture_cleanup();
}

// A texture freed while bound, and another made under its handle: the
// layer's state, unchanged, is sent to GL again before the next draw (once),
// so that the new texture is bound.
TEST_F(OglTest, GlWorkBesideTheLayerIsCaughtUpBeforeTheNextDraw)
{
    gtexture_init();
    const auto make = [] {
        return gtexture_create(1, 1, GTEXTURE_RGBA, GTEXTURE_UNSIGNED_BYTE, GTEXTURE_CLAMP, GTEXTURE_NEAREST, nullptr,
                               nullptr, 0);
    };
    const gtexture_id first = make();
    const gtexture_handle name = gtexture_getInternalId(first);
    oglReset();
    oglEnable(GL_TEXTURE_2D);
    oglBindTexture(GL_TEXTURE_2D, name);
    oglDrawArrays(GL_POINTS, 0, 0);
    gtexture_delete(first);
    const gtexture_id second = make();
    // The test depends on the freed handle being given out again; otherwise the layer's unchanged
    // state would name a texture that no longer exists.
    ASSERT_EQ(gtexture_getInternalId(second), name) << "the handle given again";
    {
        glspy::Scope spy;
        // Two draws, but the state is sent again only once; the second draw finds GL and the layer
        // in agreement.
        oglDrawArrays(GL_POINTS, 0, 0);
        oglDrawArrays(GL_POINTS, 0, 0);
        ASSERT_EQ(1, glspy::count("glBindTexture"));
        EXPECT_EQ(gtexture_glName(name), static_cast<GLuint>(glspy::named("glBindTexture")[0].args[0]));
        // The catch-up sends texturing again too, although it never changed.
        EXPECT_EQ(1, glspy::count("glEnable"));
    }
    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(static_cast<GLint>(gtexture_glName(name)), bound);
    gtexture_delete(second);
    gtexture_cleanup();
}

// GL work beside the layer that binds a texture and neither puts the
// binding back nor counts itself stops the next draw outside a recording,
// batched or not (builds with the tests check it).
TEST_F(OglTest, ATextureBoundBehindTheLayersBackStopsTheNextDraw)
{
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    gtexture_init();
    const gtexture_id id = gtexture_create(1, 1, GTEXTURE_RGBA, GTEXTURE_UNSIGNED_BYTE, GTEXTURE_CLAMP,
                                           GTEXTURE_NEAREST, nullptr, nullptr, 0);
    const gtexture_handle name = gtexture_getInternalId(id);
    oglReset();
    oglEnable(GL_TEXTURE_2D);
    oglBindTexture(GL_TEXTURE_2D, name);
    oglDrawArrays(GL_POINTS, 0, 0);
    // A texture made with plain GL, unknown to the layer.
    GLuint other = 0;
    glGenTextures(1, &other);
    // Death messages are matched as a regular expression that names the layer's source file and
    // checkBoundTexture.
    const char* const stop = "2dsg/ogl.*checkBoundTexture";

    // Bound directly and not reported, so the next draw must stop, and so must a batched draw.
    // Each EXPECT_DEATH runs its statement in a child process, so this process's state is left as
    // it was.
    glBindTexture(GL_TEXTURE_2D, other);
    EXPECT_DEATH(oglDrawArrays(GL_POINTS, 0, 0), stop);
    GraphicsBase q = quad();
    EXPECT_DEATH(
        {
            oglBatchBegin();
            q.draw();
            oglBatchEnd();
        },
        stop);
    // Counted, the layer binds its texture again; put back, nothing is amiss.
    glcontext_stateChanged();
    // Once glcontext_stateChanged has been called, the draw binds the layer's texture again
    // instead of stopping.
    oglDrawArrays(GL_POINTS, 0, 0);
    glBindTexture(GL_TEXTURE_2D, other);
    // Binding the layer's texture back by hand makes GL match again, so this draw passes without
    // any report.
    glBindTexture(GL_TEXTURE_2D, gtexture_glName(name));
    oglDrawArrays(GL_POINTS, 0, 0);
    // A recording is replayed on its own: nothing is checked while it is made.
    glBindTexture(GL_TEXTURE_2D, other);
    OglRecording recording;
    oglRecordBegin(&recording);
    oglDrawArrays(GL_POINTS, 0, 0);
    // Recording makes no GL call, so the stray binding goes unchecked here.
    oglRecordEnd();

    glcontext_stateChanged();
    glDeleteTextures(1, &other);
    gtexture_delete(id);
    gtexture_cleanup();
}

TEST_F(OglTest, ClientArraysAreAppliedAtDrawTime)
{
    const GLfloat vertices[] = {0, 0, 1, 0, 1, 1};
    const GLushort indices[] = {0, 1, 2};
    glspy::Scope spy;

    // Client-array switches are only noted: the colour array on and then off cancels out, and
    // nothing reaches GL.
    oglEnableClientState(GL_VERTEX_ARRAY);
    oglEnableClientState(GL_COLOR_ARRAY);
    oglDisableClientState(GL_COLOR_ARRAY);
    EXPECT_EQ(0, glspy::count("glEnableClientState"));
    EXPECT_EQ(0, glspy::count("glDisableClientState"));

    oglVertexPointer(2, GL_FLOAT, 0, vertices);
    // The draw enables the vertex array; the colour array is off in both the layer and GL, so
    // nothing is sent for it.
    oglDrawElements(GL_TRIANGLES, 3, GL_UNSIGNED_SHORT, indices);
    ASSERT_EQ(1, glspy::count("glEnableClientState"));
    EXPECT_EQ(GL_VERTEX_ARRAY, glspy::named("glEnableClientState")[0].args[0]);
    EXPECT_TRUE(glIsEnabled(GL_VERTEX_ARRAY));

    // Off and on again between two draws costs nothing.
    oglDisableClientState(GL_VERTEX_ARRAY);
    oglEnableClientState(GL_VERTEX_ARRAY);
    oglDrawArrays(GL_TRIANGLES, 0, 3);
    EXPECT_EQ(1, glspy::count("glEnableClientState"));
    EXPECT_EQ(0, glspy::count("glDisableClientState"));

    // Turned off for a draw that does not use it: one call, at that draw.
    oglDisableClientState(GL_VERTEX_ARRAY);
    EXPECT_EQ(0, glspy::count("glDisableClientState"));
    oglEnableClientState(GL_TEXTURE_COORD_ARRAY);
    // This draw sends the vertex array's disable and the texture-coordinate array's enable. The
    // texture-coordinate array switched off after it stays on in GL until a later draw, as the
    // glIsEnabled checks show.
    oglDrawArrays(GL_POINTS, 0, 0);
    oglDisableClientState(GL_TEXTURE_COORD_ARRAY);
    EXPECT_EQ(1, glspy::count("glDisableClientState"));
    EXPECT_EQ(2, glspy::count("glEnableClientState"));
    EXPECT_FALSE(glIsEnabled(GL_VERTEX_ARRAY));
    EXPECT_TRUE(glIsEnabled(GL_TEXTURE_COORD_ARRAY));

    // Unknown arrays are ignored.
    oglEnableClientState(GL_NORMAL_ARRAY);
    oglDisableClientState(GL_NORMAL_ARRAY);
}

TEST_F(OglTest, ClientArrayBookkeepingIsStrict)
{
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    struct Case
    {
        GLenum array;
        bool enable;
        const char* message;
    };
    // Each array's state is 0 or 1. Enabling one that is on, or disabling one that is off, stops
    // with a message naming the failed check.
    const Case cases[] = {
        {GL_VERTEX_ARRAY, true, "2dsg/ogl.*oglEnableClientState.*s_VERTEX_ARRAY == 0"},
        {GL_TEXTURE_COORD_ARRAY, true, "2dsg/ogl.*oglEnableClientState.*s_TEXTURE_COORD_ARRAY == 0"},
        {GL_COLOR_ARRAY, true, "2dsg/ogl.*oglEnableClientState.*s_COLOR_ARRAY == 0"},
        {GL_VERTEX_ARRAY, false, "2dsg/ogl.*oglDisableClientState.*s_VERTEX_ARRAY == 1"},
        {GL_TEXTURE_COORD_ARRAY, false, "2dsg/ogl.*oglDisableClientState.*s_TEXTURE_COORD_ARRAY == 1"},
        {GL_COLOR_ARRAY, false, "2dsg/ogl.*oglDisableClientState.*s_COLOR_ARRAY == 1"},
    };
    for (const Case& c : cases) {
        if (c.enable) {
            // Switched on once, then back off after the death check, so the next case finds every
            // array off.
            oglEnableClientState(c.array);
            EXPECT_DEATH(oglEnableClientState(c.array), c.message);
            oglDisableClientState(c.array);
        } else {
            // Reached only after the three enable cases, which left their arrays off again.
            EXPECT_DEATH(oglDisableClientState(c.array), c.message);
        }
    }
}

TEST_F(OglTest, ColoursAreSentPremultipliedAtDrawTime)
{
    // The stack's alpha 0.5 times red (1, 0, 0, 1) is sent as (0.5, 0, 0, 0.5): r, g and b are
    // each multiplied by the final alpha.
    colorStackSet(1, 1, 1, 0.5f);
    GraphicsBase red = quad(1, 0, 0, 1);
    {
        glspy::Scope spy;
        red.draw();
        const auto colors = glspy::named("glColor4f");
        ASSERT_EQ(1u, colors.size());
        expectColor(colors[0], 0.5f, 0, 0, 0.5f);
    }
    colorStackSet(1, 1, 1, 1);

    // The stack composes component-wise and restores on pop; only draws
    // send it, and only when it changed.
    GraphicsBase white = quad();
    glspy::Scope spy;
    // First level: (0.5, 1, 1, 0.5), sent as (0.25, 0.5, 0.5, 0.5).
    colorStackPush();
    colorStackMultiply(0.5f, 1, 1, 0.5f);
    white.draw();
    colorStackPush();
    // The second level multiplies component-wise to (0.5, 0.5, 1, 0.25), sent as (0.125, 0.125,
    // 0.25, 0.25); the repeated draw sends nothing.
    colorStackMultiply(1, 0.5f, 1, 0.5f);
    white.draw();
    white.draw();
    float r, g, b, a;
    colorStackGet(&r, &g, &b, &a);
    EXPECT_FLOAT_EQ(0.5f, r);
    EXPECT_FLOAT_EQ(0.5f, g);
    EXPECT_FLOAT_EQ(1, b);
    EXPECT_FLOAT_EQ(0.25f, a);
    // Popping returns to the first level's colour, which differs from the last colour sent, so it
    // is sent again.
    colorStackPop();
    white.draw();
    colorStackPop();
    colorStackGet(&r, &g, &b, &a);
    EXPECT_EQ(1, r);
    EXPECT_EQ(1, a);
    // Back at white, which also differs from the last colour sent, so it makes the fourth call.
    white.draw();
    const auto colors = glspy::named("glColor4f");
    ASSERT_EQ(4u, colors.size());
    expectColor(colors[0], 0.25f, 0.5f, 0.5f, 0.5f);
    expectColor(colors[1], 0.125f, 0.125f, 0.25f, 0.25f);
    expectColor(colors[2], 0.25f, 0.5f, 0.5f, 0.5f);
    expectColor(colors[3], 1, 1, 1, 1);
}

TEST_F(OglTest, WhiteAndEmptyBatchesLeaveTheColourAlone)
{
    GraphicsBase white = quad();
    GraphicsBase empty = quad(1, 0, 0, 1);
    empty.indices.clear();
    glspy::Scope spy;
    white.draw();
    // White is what the reset left in GL, so the white quad draws without a colour call.
    EXPECT_EQ(0, glspy::count("glColor4f"));
    EXPECT_EQ(1, glspy::count("glDrawElements"));
    // A batch with no indices draws nothing and sends no colour, even though it is red.
    empty.draw();
    EXPECT_EQ(0, glspy::count("glColor4f"));
    EXPECT_EQ(1, glspy::count("glDrawElements"));
}

TEST_F(OglTest, UntexturedBatchesShareArrayStates)
{
    GraphicsBase a = quad(), b = quad(0, 1, 0, 1);
    glspy::Scope spy;
    a.draw();
    b.draw();
    a.draw();
    EXPECT_EQ(3, glspy::count("glDrawElements"));
    EXPECT_EQ(1, glspy::count("glEnableClientState")); // the vertex array, once
    EXPECT_EQ(0, glspy::count("glDisableClientState"));
    EXPECT_EQ(0, glspy::count("glDisable")); // texturing was already off
    EXPECT_EQ(0, glspy::count("glBindTexture"));
}

TEST(GraphicsBase, ClearAndBounds)
{
    GraphicsBase gb;
    float minx, miny, maxx, maxy;
    gb.bounds(&minx, &miny, &maxx, &maxy);
    // Empty bounds are inverted (min 1e30, max -1e30), so the first vertex replaces both.
    EXPECT_EQ(1e30f, minx);
    EXPECT_EQ(1e30f, miny);
    EXPECT_EQ(-1e30f, maxx);
    EXPECT_EQ(-1e30f, maxy);

    // All vertices count, indexed or not.
    gb.vertices = {{3, -2}, {-1, 5}, {10, 1}};
    // Only vertices 0 and 1 are indexed, yet the bounds still include vertex 2, (10, 1).
    gb.indices = {0, 1};
    // Null outputs are skipped, so the x and y ranges can be asked for separately.
    gb.bounds(&minx, nullptr, &maxx, nullptr);
    EXPECT_EQ(-1, minx);
    EXPECT_EQ(10, maxx);
    gb.bounds(nullptr, &miny, nullptr, &maxy);
    EXPECT_EQ(-2, miny);
    EXPECT_EQ(5, maxy);

    gb.mode = GL_LINES;
    gb.setColor(1, 1, 1, 0.5f);
    // Alpha below 1 is enough for the colour not to count as white.
    EXPECT_FALSE(gb.isWhite);
    // clear resets the mode, colour and texture as well as the arrays.
    gb.clear();
    EXPECT_EQ(static_cast<GLenum>(GL_TRIANGLES), gb.mode);
    EXPECT_TRUE(gb.isWhite);
    EXPECT_EQ(1, gb.a);
    EXPECT_EQ(nullptr, gb.texture);
    EXPECT_TRUE(gb.vertices.empty() && gb.indices.empty() && gb.texcoords.empty());
}

TEST_F(OglTest, BlendStackRestoresOnPop)
{
    GraphicsBase white = quad();
    glspy::Scope spy;
    blendStackPush();
    // Each change reaches GL at the next draw. The last pop restores the reset's (ONE,
    // ONE_MINUS_SRC_ALPHA), which is sent because it differs from the previous call.
    blendStackSet(GL_SRC_ALPHA, GL_ONE);
    white.draw();
    blendStackPush();
    blendStackSet(GL_ZERO, GL_SRC_COLOR);
    white.draw();
    blendStackPop();
    white.draw();
    blendStackPop();
    white.draw();
    const auto calls = glspy::named("glBlendFunc");
    ASSERT_EQ(4u, calls.size());
    const GLenum want[4][2] = {{GL_SRC_ALPHA, GL_ONE}, {GL_ZERO, GL_SRC_COLOR}, {GL_SRC_ALPHA, GL_ONE},
                               {GL_ONE, GL_ONE_MINUS_SRC_ALPHA}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(want[i][0], calls[i].args[0]) << i;
        EXPECT_EQ(want[i][1], calls[i].args[1]) << i;
    }
}

TEST_F(OglTest, TexturedBatchesOfOneTextureBindOnce)
{
    // A 2 x 2 texture, all opaque yellow.
    const unsigned char pixels[16] = {255, 255, 0, 255, 255, 255, 0, 255, 255, 255, 0, 255, 255, 255, 0, 255};
    gtexture_init();
    TextureData data;
    data.id = gtexture_create(2, 2, GTEXTURE_RGBA, GTEXTURE_UNSIGNED_BYTE, GTEXTURE_CLAMP, GTEXTURE_NEAREST, pixels,
                              nullptr, 0);
    // Every size is set to the texture's own 2 x 2, with no padding.
    data.width = data.height = data.paddedWidth = data.paddedHeight = data.baseWidth = data.baseHeight = 2;
    ASSERT_NE(0u, gtexture_glName(data.getInternalId()));

    GraphicsBase textured = quad();
    textured.texture = &data;
    // A blue quad at x 8..12, beside the textured one at 0..4.
    GraphicsBase plain = quad(0, 0, 1, 1);
    plain.vertices = {{8, 0}, {12, 0}, {12, 4}, {8, 4}};

    spriteTestBeginFrame(64, 64);
    {
        glspy::Scope spy;
        textured.draw();
        plain.draw();
        textured.draw();
        const auto binds = glspy::named("glBindTexture");
        // The plain batch turns texturing off without unbinding, so the texture is still bound
        // when the second textured batch comes: one bind in all.
        ASSERT_EQ(1u, binds.size());
        EXPECT_EQ(gtexture_glName(data.getInternalId()), static_cast<GLuint>(binds[0].args[0]));
        // Texturing goes off for the plain batch and on again.
        EXPECT_EQ(2, glspy::count("glEnable"));
        EXPECT_EQ(1, glspy::count("glDisable"));
        // The vertex array stays on throughout; texture coordinates go off
        // for the plain batch.
        EXPECT_EQ(3, glspy::count("glEnableClientState"));
        EXPECT_EQ(1, glspy::count("glDisableClientState"));
        EXPECT_EQ(3, glspy::count("glDrawElements"));
    }
    GLImage image;
    ASSERT_TRUE(spriteTestSurface()->readFramebuffer(&image));
    // Inside the textured quad the pixel is yellow, unchanged by the white colour; inside the
    // plain one it is blue. Values are read as RGBA.
    EXPECT_EQ(0xFFFF00FFu, image.rgbaAt(2, 2));
    EXPECT_EQ(0x0000FFFFu, image.rgbaAt(10, 2));

    gtexture_delete(data.id);
    gtexture_cleanup();
}

// A batch holds what 16-bit indices reach: the quad past 65,536 vertices
// starts a new one; a strip joins as GL's triangles, the odd ones with their
// first two vertices swapped.
TEST_F(OglTest, BatchesSplitAtTheIndexLimitAndStripsBecomeTriangles)
{
    spriteTestBeginFrame(64, 64);
    GraphicsBase q = quad(0, 1, 0, 1);
    {
        glspy::Scope spy;
        oglBatchBegin();
        // 16,384 quads use 65,536 vertices, the full 16-bit range. The 16,385th does not fit, so
        // the batch so far is drawn when it arrives.
        for (int i = 0; i < 16385; ++i)
            q.draw();
        EXPECT_EQ(1, glspy::count("glDrawElements")) << "the full batch, drawn when the next quad did not fit";
        oglBatchEnd();
        const auto draws = glspy::named("glDrawElements");
        ASSERT_EQ(2u, draws.size());
        // 16,384 * 6 = 98,304 indices in the first draw, and the last quad's 6 in the draw at
        // batch end.
        EXPECT_EQ(16384 * 6, draws[0].args[1]);
        EXPECT_EQ(6, draws[1].args[1]);
    }

    GraphicsBase strip = quad(1, 0, 0, 1);
    strip.mode = GL_TRIANGLE_STRIP;
    // The strip order 0, 1, 3, 2 covers the square with two triangles.
    strip.indices = {0, 1, 3, 2};
    GLImage asStrip, asTriangles;
    // Drawn unbatched first, as a strip, to give the reference pixels.
    oglSetBatching(false);
    spriteTestBeginFrame(64, 64);
    strip.draw();
    ASSERT_TRUE(spriteTestSurface()->readFramebuffer(&asStrip));
    oglSetBatching(true);
    spriteTestBeginFrame(64, 64);
    {
        glspy::Scope spy;
        oglBatchBegin();
        strip.draw();
        oglBatchEnd();
        ASSERT_EQ(1, glspy::count("glDrawElements"));
        EXPECT_EQ(GL_TRIANGLES, glspy::named("glDrawElements")[0].args[0]);
        // Batched, the strip's two triangles go out as GL_TRIANGLES with 3 indices each.
        EXPECT_EQ(6, glspy::named("glDrawElements")[0].args[1]);
    }
    ASSERT_TRUE(spriteTestSurface()->readFramebuffer(&asTriangles));
    // Both paths must produce identical framebuffers.
    EXPECT_EQ(asStrip.rgba, asTriangles.rgba);
    EXPECT_EQ(0xFF0000FFu, asTriangles.rgbaAt(2, 2));
}

// A frame recorded makes no GL call; replayed later, after the arrays it drew
// from have changed, it makes the calls a direct frame makes and draws its
// pixels.
TEST_F(OglTest, ARecordedFrameReplaysWhatADirectFrameDraws)
{
    float projection[16];
    oglOrtho(0, 64, 64, 0, projection);
    float fan[8] = {20, 20, 40, 20, 40, 40, 20, 40};
    GraphicsBase first = quad(1, 0, 0, 1);
    GraphicsBase second = quad(0, 0, 1, 0.5f);
    second.vertices = {{30, 30}, {50, 30}, {50, 50}, {30, 50}};
    // A batched quad, a direct fan with its own colour and client-array calls, then another
    // batched quad, so the frame mixes batched and direct drawing in order.
    const auto frame = [&] {
        oglReset();
        oglViewport(0, 0, 64, 64);
        oglSetProjection(projection);
        oglClear(0, 0, 0, 1);
        oglBatchBegin();
        first.draw();
        oglColor4f(0, 0.5f, 0, 0.5f);
        oglEnableClientState(GL_VERTEX_ARRAY);
        oglVertexPointer(2, GL_FLOAT, 0, fan);
        oglDrawArrays(GL_TRIANGLE_FAN, 0, 4);
        oglDisableClientState(GL_VERTEX_ARRAY);
        second.draw();
        oglBatchEnd();
    };
    const auto names = [] {
        std::vector<std::string> out;
        for (const glspy::Call& call : glspy::calls())
            out.push_back(call.name);
        return out;
    };

    std::vector<std::string> directCalls;
    {
        glspy::Scope spy;
        frame();
        directCalls = names();
    }
    GLImage direct;
    ASSERT_TRUE(spriteTestSurface()->readFramebuffer(&direct));
    // (2, 2) lies in the red quad and (25, 25) in the fan, so differing pixels show that the fan
    // was drawn.
    EXPECT_NE(direct.rgbaAt(2, 2), direct.rgbaAt(25, 25)) << "the fan was drawn";
    glClearColor(1, 1, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);

    OglRecording recording;
    {
        glspy::Scope spy;
        oglRecordBegin(&recording);
        EXPECT_TRUE(oglRecording());
        frame();
        oglRecordEnd();
        // Recording sends nothing to GL, reset and clear included.
        EXPECT_TRUE(glspy::calls().empty());
    }
    EXPECT_FALSE(oglRecording());
    // The fan's array and the second quad's vertices change after recording, yet the replay must
    // still draw the frame as recorded, so the recording holds its own copy of the data.
    std::fill(std::begin(fan), std::end(fan), 0.0f);
    second.vertices = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    {
        glspy::Scope spy;
        recording.replay();
        // The replay makes the same GL calls, by name and in order, as the direct frame.
        EXPECT_EQ(directCalls, names());
    }
    GLImage replayed;
    ASSERT_TRUE(spriteTestSurface()->readFramebuffer(&replayed));
    EXPECT_EQ(direct.rgba, replayed.rgba);

    // Cleared, it records afresh.
    recording.clear();
    EXPECT_TRUE(recording.empty());
}

// A recorded batch is replayed in the fewest pieces of whole triangles, of
// about one size, in order: the pixels of one draw, from several.
TEST_F(OglTest, RecordedBatchesReplayInPieces)
{
    float projection[16];
    oglOrtho(0, 64, 64, 0, projection);
    // Overlapping translucent quads, so that the drawing order shows.
    // Two whole pieces and part of a third.
    const int count = (2 * kOglReplayPiece + kOglReplayPiece / 2) / 6;
    const int indices = count * 6;
    std::vector<GraphicsBase> quads;
    for (int i = 0; i < count; ++i) {
        GraphicsBase q = quad(0.5f, 0.25f, 1, 0.3f);
        // Quads sit on a 10 x 10 grid 5 apart and are 9 wide, so neighbours overlap; past 100
        // quads the positions repeat and stack.
        const float x = float(i % 10 * 5), y = float(i / 10 % 10 * 5);
        q.vertices = {{x, y}, {x + 9, y}, {x + 9, y + 9}, {x, y + 9}};
        quads.push_back(q);
    }
    drawQuads(projection, quads);
    GLImage direct;
    ASSERT_TRUE(spriteTestSurface()->readFramebuffer(&direct));

    OglRecording recording;
    recordQuads(recording, projection, quads);
    {
        glspy::Scope spy;
        recording.replay();
        const auto draws = glspy::named("glDrawElements");
        ASSERT_EQ(draws.size(), 3u);
        long total = 0;
        for (const auto& draw : draws) {
            const long piece = static_cast<long>(draw.args[1]);
            // No piece exceeds P, every piece is whole triangles, and each is at least indices / 3
            // minus 3 for each further piece (6 with three pieces). The split is therefore nearly
            // even, not two full pieces and a remainder.
            EXPECT_LE(piece, kOglReplayPiece);
            // Equal steps of whole triangles: the last is short by less
            // than a triangle a piece.
            EXPECT_GE(piece, indices / 3 - 3 * static_cast<long>(draws.size() - 1)) << "no small last piece";
            EXPECT_EQ(piece % 3, 0);
            total += piece;
        }
        // The pieces add up to every index recorded.
        EXPECT_EQ(total, indices);
    }
    GLImage replayed;
    ASSERT_TRUE(spriteTestSurface()->readFramebuffer(&replayed));
    EXPECT_EQ(direct.rgba, replayed.rgba);
}

// A recording that held a much larger frame gives that storage back and
// still replays the frame it holds.
TEST_F(OglTest, ATrimmedRecordingReplaysItsFrame)
{
    float projection[16];
    oglOrtho(0, 64, 64, 0, projection);
    // 3,000 quads grow the recording's storage; after clear, it records three overlapping
    // translucent quads instead.
    std::vector<GraphicsBase> many(3000, quad(1, 0, 0, 1)), few;
    for (int i = 0; i < 3; ++i) {
        GraphicsBase q = quad(0.3f * float(i), 1, 0.5f, 0.6f);
        const float x = float(i * 10);
        q.vertices = {{x, x}, {x + 20, x}, {x + 20, x + 20}, {x, x + 20}};
        few.push_back(q);
    }
    drawQuads(projection, few);
    GLImage direct;
    ASSERT_TRUE(spriteTestSurface()->readFramebuffer(&direct));

    OglRecording recording;
    recordQuads(recording, projection, many);
    recording.clear();
    recordQuads(recording, projection, few);
    // trim gives back the storage the large frame needed, and the replay must still show the three
    // quads as drawn directly.
    recording.trim();
    recording.replay();
    GLImage replayed;
    ASSERT_TRUE(spriteTestSurface()->readFramebuffer(&replayed));
    EXPECT_EQ(direct.rgba, replayed.rgba);
}

// A frame changing texture at every quad is replayed with fences between
// groups of changes (the driver holds a bounded number of them): the same
// calls in the same order, the same pixels.
TEST_F(OglTest, ManyTextureChangesReplayWithFencesInBetween)
{
    GLFence fence = glfence_insert();
    // The test requires a surface that has fences, since replay uses them only when there are
    // some.
    ASSERT_NE(fence, nullptr) << "the test surface has fences, so replay uses them";
    glfence_finish(fence);
    glfence_delete(nullptr);

    gtexture_init();
    const unsigned char red[4] = {255, 0, 0, 255}, blue[4] = {0, 0, 128, 128};
    TextureData textures[2];
    for (int i = 0; i < 2; ++i) {
        textures[i].id = gtexture_create(1, 1, GTEXTURE_RGBA, GTEXTURE_UNSIGNED_BYTE, GTEXTURE_CLAMP,
                                         GTEXTURE_NEAREST, i ? blue : red, nullptr, 0);
        textures[i].width = textures[i].height = textures[i].paddedWidth = textures[i].paddedHeight = 1;
    }
    float projection[16];
    oglOrtho(0, 64, 64, 0, projection);
    // Overlapping, so that the order shows.
    std::vector<GraphicsBase> quads;
    // More than three groups of kOglReplayFenceChanges, with textures alternating by quad so that
    // every quad changes texture.
    for (int i = 0; i < 3 * kOglReplayFenceChanges + 7; ++i) {
        GraphicsBase q = quad();
        // Positions spread over the 64 x 64 frame by modulo, overlapping so that the order shows
        // in the pixels.
        const float x = float(i * 7 % 57), y = float(i * 3 % 55);
        q.vertices = {{x, y}, {x + 7, y}, {x + 7, y + 9}, {x, y + 9}};
        q.texture = &textures[i % 2];
        quads.push_back(q);
    }
    std::vector<glspy::Call> directCalls;
    {
        glspy::Scope spy;
        drawQuads(projection, quads);
        directCalls = glspy::calls();
    }
    GLImage direct;
    ASSERT_TRUE(spriteTestSurface()->readFramebuffer(&direct));
    // Precondition: the direct frame binds at least once per quad.
    ASSERT_GE(std::count_if(directCalls.begin(), directCalls.end(),
                            [](const glspy::Call& c) { return c.name == "glBindTexture"; }),
              static_cast<long>(quads.size()));

    OglRecording recording;
    recordQuads(recording, projection, quads);
    {
        glspy::Scope spy;
        recording.replay();
        // The same number of recorded calls, then the same name at each position.
        ASSERT_EQ(glspy::calls().size(), directCalls.size());
        for (size_t i = 0; i < directCalls.size(); ++i)
            EXPECT_EQ(glspy::calls()[i].name, directCalls[i].name) << i;
    }
    GLImage replayed;
    ASSERT_TRUE(spriteTestSurface()->readFramebuffer(&replayed));
    EXPECT_EQ(direct.rgba, replayed.rgba);

    // The driver's scenes that such a frame filled are taken back (after a
    // collection): GL is left as it was, and the next replay fills them again
    // with the same pixels.
    GLint framebuffer = -1;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING_OES, &framebuffer);
    // Non-default state set directly in GL; recycling the driver's scenes must leave it as it
    // found it.
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, 0, 64, 64);
    glClearColor(0.25f, 0.5f, 0.75f, 1);
    glColorMask(GL_TRUE, GL_FALSE, GL_TRUE, GL_TRUE);
    glfence_recycleDriverScenes();
    GLint after = -1;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING_OES, &after);
    // The bound framebuffer, scissor, clear colour and write mask must all come back unchanged.
    EXPECT_EQ(after, framebuffer);
    EXPECT_TRUE(glIsEnabled(GL_SCISSOR_TEST));
    GLfloat clearColor[4] = {};
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clearColor);
    EXPECT_EQ(std::vector<GLfloat>(clearColor, clearColor + 4), (std::vector<GLfloat>{0.25f, 0.5f, 0.75f, 1}));
    GLboolean mask[4] = {};
    glGetBooleanv(GL_COLOR_WRITEMASK, mask);
    EXPECT_EQ(std::vector<GLboolean>(mask, mask + 4), (std::vector<GLboolean>{GL_TRUE, GL_FALSE, GL_TRUE, GL_TRUE}));
    // Defaults are put back and the frame cleared to white, so only the second replay can bring
    // the pixels back.
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glDisable(GL_SCISSOR_TEST);
    glClearColor(1, 1, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    recording.replay();
    ASSERT_TRUE(spriteTestSurface()->readFramebuffer(&replayed));
    EXPECT_EQ(direct.rgba, replayed.rgba);

    for (TextureData& t : textures)
        gtexture_delete(t.id);
    gtexture_cleanup();
}
