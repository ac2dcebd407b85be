/*
 * Checks that the two fence entry points, glfence_recycleDriverScenes and
 * glfence_continueRecycling, leave the fixed-function GL ES state and the framebuffer's pixels as
 * they found them. The test builds a headless surface and draws a textured, blended, coloured
 * quad. It then changes the viewport, scissor and matrix mode so that none of them is at its
 * default. StateSnapshot captures that state through glGet queries and a full readback. The test
 * takes one snapshot before the first call and compares it with a fresh snapshot after each call.
 * A final draw with the same arrays shows the frame can carry on.
 */
#include "glfence.h"
#include "gloes.h"
#include "glsurface.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace {

// The GL state the drawing layer relies on between its calls.
struct StateSnapshot
{
    // Viewport as x, y, width and height, so the test's glViewport(1, 2, 10, 12) reads back as {1,
    // 2, 10, 12}.
    std::array<GLint, 4> viewport{};
    std::array<GLfloat, 16> projection{}, modelview{};
    std::array<GLfloat, 4> color{}, clearColor{};
    GLint matrixMode = 0, projectionDepth = 0, modelviewDepth = 0, framebuffer = 0, texture = 0;
    GLint blendSource = 0, blendDestination = 0, arrayBuffer = 0, vertexSize = 0, vertexStride = 0;
    GLvoid* vertexPointer = nullptr;
    // Filled by take in a fixed order: the three capabilities first, then the three client arrays,
    // so slots compare like with like between snapshots.
    std::array<bool, 7> enabled{};
    // The whole framebuffer as RGBA bytes, 16 × 16 × 4 = 1024 for this test.
    std::vector<unsigned char> pixels;

    // Only queries and reads pixels and sets nothing, so taking a snapshot cannot itself disturb
    // the state it compares. It needs the surface's context to be current on the calling thread.
    static StateSnapshot take(int width, int height)
    {
        StateSnapshot s;
        glGetIntegerv(GL_VIEWPORT, s.viewport.data());
        glGetFloatv(GL_PROJECTION_MATRIX, s.projection.data());
        glGetFloatv(GL_MODELVIEW_MATRIX, s.modelview.data());
        glGetFloatv(GL_CURRENT_COLOR, s.color.data());
        glGetFloatv(GL_COLOR_CLEAR_VALUE, s.clearColor.data());
        glGetIntegerv(GL_MATRIX_MODE, &s.matrixMode);
        glGetIntegerv(GL_PROJECTION_STACK_DEPTH, &s.projectionDepth);
        glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &s.modelviewDepth);
        glGetIntegerv(GL_FRAMEBUFFER_BINDING_OES, &s.framebuffer);
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &s.texture);
        glGetIntegerv(GL_BLEND_SRC, &s.blendSource);
        glGetIntegerv(GL_BLEND_DST, &s.blendDestination);
        glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &s.arrayBuffer);
        glGetIntegerv(GL_VERTEX_ARRAY_SIZE, &s.vertexSize);
        glGetIntegerv(GL_VERTEX_ARRAY_STRIDE, &s.vertexStride);
        glGetPointerv(GL_VERTEX_ARRAY_POINTER, &s.vertexPointer);
        const GLenum caps[] = {GL_TEXTURE_2D, GL_BLEND, GL_SCISSOR_TEST};
        const GLenum arrays[] = {GL_VERTEX_ARRAY, GL_TEXTURE_COORD_ARRAY, GL_COLOR_ARRAY};
        size_t i = 0;
        for (GLenum cap : caps)
            s.enabled[i++] = glIsEnabled(cap);
        for (GLenum array : arrays)
            s.enabled[i++] = glIsEnabled(array);
        // The product is computed in int before the cast, so width and height must stay small
        // enough that width * height * 4 fits in an int.
        s.pixels.resize(static_cast<size_t>(width * height * 4));
        glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, s.pixels.data());
        return s;
    }

    // A defaulted member-by-member comparison, so the pixel vectors must match byte for byte and
    // vertexPointer must still hold the address of quad.
    bool operator==(const StateSnapshot&) const = default;
};

} // namespace

// Recycling draws and clears targets of its own between frames, and the next
// frame's replay carries on with a recycling that did not finish: neither may
// change what the drawing layer set up or a pixel of the frame.
TEST(GLFence, RecyclingTheDriverScenesLeavesStateAndPixels)
{
    constexpr int kSize = 16;
    std::string error;
    // The test draws straight after creation with no setFramebuffer call, relying on the new
    // context being current.
    auto surface = glsurface_createHeadless(kSize, kSize, &error);
    ASSERT_TRUE(surface) << error;

    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    const unsigned char white[4] = {255, 255, 255, 255};
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, white);
    // Gives the frame a known non-black background, so any stray clear by the fence code shows up
    // in the pixel comparison.
    glClearColor(0.2f, 0.4f, 0.6f, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    // A frame's state in the middle of drawing: a textured, coloured draw.
    static const GLfloat quad[8] = {-0.5f, -0.5f, 0.5f, -0.5f, -0.5f, 0.5f, 0.5f, 0.5f};
    static const GLfloat uv[8] = {0, 0, 1, 0, 0, 1, 1, 1};
    // A column-major matrix that halves x and y, flips z and adds (0.1, 0.2). Example: corner
    // (0.5, 0.5), moved by the modelview translate to (0.75, 0.5), lands at (0.475, 0.45).
    const GLfloat projection[16] = {0.5f, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0, -1, 0, 0.1f, 0.2f, 0, 1};
    glMatrixMode(GL_PROJECTION);
    glLoadMatrixf(projection);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glTranslatef(0.25f, 0, 0);
    glEnable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glColor4f(0.25f, 0.5f, 0.75f, 1);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glVertexPointer(2, GL_FLOAT, 0, quad);
    glTexCoordPointer(2, GL_FLOAT, 0, uv);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    // Set after the draw so that the snapshot holds a non-default viewport and scissor. Fence code
    // that sets its own viewport or scissor and does not restore them then fails the comparison.
    glViewport(1, 2, 10, 12);
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, 0, kSize, kSize);
    // The matrix mode is left on the projection stack, so a switch back to modelview inside the
    // fence calls would show in matrixMode.
    glMatrixMode(GL_PROJECTION);

    const StateSnapshot before = StateSnapshot::take(kSize, kSize);
    glfence_recycleDriverScenes();
    // The snapshot includes the pixels, so this fails on any drawing into the bound framebuffer as
    // well as on changed state.
    EXPECT_TRUE(StateSnapshot::take(kSize, kSize) == before) << "recycling";
    glfence_continueRecycling();
    EXPECT_TRUE(StateSnapshot::take(kSize, kSize) == before) << "going on at the next replay";
    // And the frame goes on drawing as it would have.
    glMatrixMode(GL_MODELVIEW);
    // Reuses the client arrays set up before the fence calls, so it only draws the quad again if
    // their pointers and enable flags survived.
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    // GL errors stay pending until queried, so this also catches errors raised inside either fence
    // call, not only by this draw.
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    glDeleteTextures(1, &texture);
}
