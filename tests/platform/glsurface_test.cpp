/*
 * Exercises the headless GL ES 1.1 surface end to end. The tests cover context creation, clears
 * and a textured draw read back through readFramebuffer, hand-over of the context between threads,
 * resizing, size limits, creation on a background thread, and PNG screenshots. Pixels are checked
 * with rgbaAt, which packs red in the high byte and alpha in the low byte. Rows come back top to
 * bottom, the reverse of GL's bottom-up window coordinates. readPng decodes a written screenshot
 * through libpng's simplified API, so the file can be checked against the same packing.
 */
#include "eglheadlesssurface.h"
#include "gloes.h"
#include "glsurface.h"

#include <gtest/gtest.h>
#include <png.h>

#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// Reports a creation failure with the surface's error text but still returns the null pointer, so
// callers must ASSERT on it before use.
std::unique_ptr<GLSurface> makeSurface(int w, int h)
{
    std::string error;
    auto surface = glsurface_createHeadless(w, h, &error);
    EXPECT_NE(surface, nullptr) << error;
    return surface;
}

// Clears only colour, with the current scissor applying, which ScreenshotWritesPng uses to paint a
// single pixel.
void clearTo(float r, float g, float b, float a)
{
    glClearColor(r, g, b, a);
    glClear(GL_COLOR_BUFFER_BIT);
}

// The failure handler's reasons, in order.
std::vector<std::string> s_failures;
// Passed as the failure handler to glsurface_startHeadless and appends to s_failures, so a test
// must clear s_failures before counting on its contents.
void noteFailure(const std::string& reason)
{
    s_failures.push_back(reason);
}

// Returns an empty GLImage when the file cannot be opened or decoded, so callers detect failure by
// its zero size.
GLImage readPng(const std::string& path)
{
    GLImage image;
    png_image png{};
    // The simplified libpng API requires the version field to be set before
    // png_image_begin_read_from_file.
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, path.c_str()))
        return image;
    // Setting the format after the header is read makes png_image_finish_read convert whatever the
    // file holds to 8-bit RGBA.
    png.format = PNG_FORMAT_RGBA;
    image.width = static_cast<int>(png.width);
    image.height = static_cast<int>(png.height);
    // PNG_IMAGE_SIZE uses the format just set, so for the 3×2 screenshot it is 3 × 2 × 4 = 24
    // bytes.
    image.rgba.resize(PNG_IMAGE_SIZE(png));
    // A row stride of 0 means tightly packed rows. On failure the partly filled image is replaced
    // by an empty one, so callers never see a half-decoded buffer.
    if (!png_image_finish_read(&png, nullptr, image.rgba.data(), 0, nullptr))
        image = GLImage{};
    return image;
}

} // namespace

TEST(GLSurface, HeadlessContextIsES11WithFramebufferCalls)
{
    auto surface = makeSurface(8, 4);
    ASSERT_TRUE(surface);
    EXPECT_TRUE(surface->isCurrent());
    const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    ASSERT_NE(version, nullptr);
    // The common-profile ES 1.1 version string: the surface must provide the fixed-function API
    // that the drawing calls in these tests use.
    EXPECT_NE(std::string(version).find("OpenGL ES-CM 1.1"), std::string::npos) << version;
    EXPECT_TRUE(gloes_isLoaded());
    // A non-zero name means drawing goes to a framebuffer object of the surface's own rather than
    // to a default framebuffer.
    EXPECT_NE(surface->framebuffer(), 0u);
    EXPECT_EQ(surface->framebufferWidth(), 8);
    EXPECT_EQ(surface->framebufferHeight(), 4);

    ASSERT_TRUE(surface->setFramebuffer());
    clearTo(1.0f, 0.0f, 0.0f, 1.0f);
    GLImage image;
    ASSERT_TRUE(surface->readFramebuffer(&image));
    ASSERT_EQ(image.width, 8);
    ASSERT_EQ(image.height, 4);
    // 0xFF0000FF is opaque red: R in the high byte, then G, B and A.
    EXPECT_EQ(image.rgbaAt(0, 0), 0xFF0000FFu);
    EXPECT_EQ(image.rgbaAt(7, 3), 0xFF0000FFu);
}

// A 2x2 texture of four colours stretched over the 4x4 framebuffer with
// nearest filtering: each quadrant shows one texel, and rows come back
// top to bottom.
TEST(GLSurface, TexturedQuadReadsBack)
{
    auto surface = makeSurface(4, 4);
    ASSERT_TRUE(surface && surface->setFramebuffer());
    clearTo(0, 0, 0, 0);

    const uint8_t texels[] = {
        255, 0, 0, 255,   0, 255, 0, 255,   // texture row 0 (t = 0, drawn at the bottom)
        0, 0, 255, 255,   255, 255, 255, 128,
    };
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);

    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // Maps 0..4 on both axes onto the 4×4 viewport, so one unit is one pixel and the quad covers
    // the whole framebuffer.
    glOrthof(0, 4, 0, 4, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glEnable(GL_TEXTURE_2D);
    // GL_REPLACE takes the texel as the fragment colour unchanged, so the top-right alpha of 128
    // survives into the readback.
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    const GLfloat vertices[] = {0, 0, 4, 0, 0, 4, 4, 4};
    const GLfloat uvs[] = {0, 0, 1, 0, 0, 1, 1, 1};
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glVertexPointer(2, GL_FLOAT, 0, vertices);
    glTexCoordPointer(2, GL_FLOAT, 0, uvs);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisable(GL_TEXTURE_2D);
    glDeleteTextures(1, &texture);
    ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));

    GLImage image;
    ASSERT_TRUE(surface->readFramebuffer(&image));
    // Image row 3 is the bottom row in GL. It shows texture row 0, so the first texel (red)
    // appears at the bottom left.
    EXPECT_EQ(image.rgbaAt(0, 3), 0xFF0000FFu); // bottom left
    EXPECT_EQ(image.rgbaAt(3, 3), 0x00FF00FFu); // bottom right
    EXPECT_EQ(image.rgbaAt(0, 0), 0x0000FFFFu); // top left
    // Texel (1, 1) is white with alpha 128, which reads back as 0x80 in the low byte.
    EXPECT_EQ(image.rgbaAt(3, 0), 0xFFFFFF80u); // top right
    EXPECT_EQ(image.rgbaAt(1, 1), 0x0000FFFFu);
    EXPECT_EQ(image.rgbaAt(2, 2), 0x00FF00FFu);
}

// Logic and drawing alternate on two threads: each takes the context, draws,
// and releases it before handing over. While one thread holds it, the other
// cannot take it.
TEST(GLSurface, ContextHandsOverBetweenThreads)
{
    auto surface = makeSurface(2, 2);
    ASSERT_TRUE(surface && surface->setFramebuffer());
    clearTo(0, 0, 1, 1);
    // The context must be released here, or the other thread's setFramebuffer could not make it
    // current.
    surface->release();
    EXPECT_FALSE(surface->isCurrent());

    std::mutex mutex;
    std::condition_variable cv;
    int step = 0;
    // otherBlocked starts true, so the test relies on the worker reaching the step that sets it;
    // otherTook and otherSawBlue start false for the same reason.
    bool otherTook = false, otherSawBlue = false, otherBlocked = true;

    std::thread other([&] {
        GLImage image;
        // Makes the context current on this thread. Reading blue next proves it is the same
        // framebuffer that main cleared.
        otherTook = surface->setFramebuffer();
        otherSawBlue = surface->readFramebuffer(&image) && image.rgbaAt(0, 0) == 0x0000FFFFu;
        clearTo(0, 1, 0, 1);
        {
            std::unique_lock<std::mutex> lock(mutex);
            // Step 1 is announced while this thread holds the context, so main's makeCurrent is
            // tried at a moment the context cannot be free.
            step = 1;
            cv.notify_all();
            cv.wait(lock, [&] { return step == 2; });
        }
        // Released only after main has made its refused attempt (step 2). Step 3 then tells main
        // the context is free.
        surface->release();
        {
            std::lock_guard<std::mutex> lock(mutex);
            step = 3;
        }
        cv.notify_all();
        // Once released here, this thread may not take it back while main holds it.
        std::unique_lock<std::mutex> lock(mutex);
        cv.wait(lock, [&] { return step == 4; });
        // At step 4 main holds the context, so this attempt is expected to fail. Its result is
        // passed back through step 5.
        otherBlocked = !surface->makeCurrent();
        step = 5;
        cv.notify_all();
    });

    {
        std::unique_lock<std::mutex> lock(mutex);
        cv.wait(lock, [&] { return step == 1; });
        // Runs while the worker waits for step 2 and still holds the context.
        EXPECT_FALSE(surface->makeCurrent()) << "the context is held by the other thread";
        step = 2;
        cv.notify_all();
        cv.wait(lock, [&] { return step == 3; });
    }
    // Succeeds only because the worker released the context before announcing step 3.
    ASSERT_TRUE(surface->makeCurrent());
    GLImage image;
    ASSERT_TRUE(surface->readFramebuffer(&image));
    // Green is the worker's clear, showing that its drawing landed in the shared framebuffer.
    EXPECT_EQ(image.rgbaAt(1, 1), 0x00FF00FFu);
    {
        std::unique_lock<std::mutex> lock(mutex);
        step = 4;
        cv.notify_all();
        cv.wait(lock, [&] { return step == 5; });
    }
    // Joined before the flags are read, so the worker's writes to them are visible here.
    other.join();
    EXPECT_TRUE(otherTook);
    EXPECT_TRUE(otherSawBlue);
    EXPECT_TRUE(otherBlocked);
}

TEST(GLSurface, ResizeRemakesTheFramebuffer)
{
    std::string error;
    // Built through the concrete class because setSize is called on it directly.
    auto surface = EGLHeadlessSurface::create(4, 4, &error);
    ASSERT_TRUE(surface) << error;
    // Called before setFramebuffer, so the framebuffer bound next must already be 6×3, as the
    // readback size and the corner pixel (5, 2) check.
    surface->setSize(6, 3);
    ASSERT_TRUE(surface->setFramebuffer());
    clearTo(1, 1, 0, 1);
    GLImage image;
    ASSERT_TRUE(surface->readFramebuffer(&image));
    EXPECT_EQ(image.width, 6);
    EXPECT_EQ(image.height, 3);
    EXPECT_EQ(image.rgbaAt(5, 2), 0xFFFF00FFu);
}

TEST(GLSurface, RejectsImpossibleSizes)
{
    // Zero width, negative height, and a width of 1 << 20 = 1048576 must each be refused with null
    // and a non-empty error.
    for (auto [w, h] : {std::pair{0, 4}, {4, -1}, {1 << 20, 4}}) {
        std::string error;
        EXPECT_EQ(glsurface_createHeadless(w, h, &error), nullptr) << w << "x" << h;
        EXPECT_FALSE(error.empty());
    }
}

// Made on its own thread: nothing is current until the first makeCurrent,
// which waits for it; release and the framebuffer's drop never wait. A size
// out of range is told at once, through the failure handler.
TEST(GLSurface, HeadlessSurfaceMadeOnItsOwnThread)
{
    s_failures.clear();
    // Returns at once while the context is made on another thread, so the calls that follow run
    // before it may exist.
    auto surface = glsurface_startHeadless(6, 2, noteFailure);
    ASSERT_NE(surface, nullptr);
    // Neither release nor deleteFramebuffer may wait for the background creation, even though no
    // context exists yet.
    surface->release();
    surface->deleteFramebuffer();
    // The first call that makes the context current, and so the first that waits for creation to
    // finish.
    ASSERT_TRUE(surface->setFramebuffer());
    EXPECT_TRUE(surface->isCurrent());
    EXPECT_EQ(surface->framebufferWidth(), 6);
    EXPECT_EQ(surface->framebufferHeight(), 2);
    clearTo(0.0f, 1.0f, 0.0f, 1.0f);
    GLImage image;
    ASSERT_TRUE(surface->readFramebuffer(&image));
    EXPECT_EQ(image.rgbaAt(5, 1), 0x00FF00FFu);
    surface->release();
    EXPECT_FALSE(surface->isCurrent());
    // A successful start must not report anything through the failure handler.
    EXPECT_TRUE(s_failures.empty());

    // The refusal comes both as the null return and as exactly one reason passed to the handler.
    EXPECT_EQ(glsurface_startHeadless(0, 2, noteFailure), nullptr);
    EXPECT_EQ(s_failures, std::vector<std::string>{"surface size out of range"});
}

TEST(GLSurface, ScreenshotWritesPng)
{
    auto surface = makeSurface(3, 2);
    ASSERT_TRUE(surface && surface->setFramebuffer());
    clearTo(0, 0, 0, 1);
    glEnable(GL_SCISSOR_TEST);
    // GL's y counts from the bottom, so on a 2-pixel-high framebuffer row 1 is the top row, which
    // the image gives as (0, 0).
    glScissor(0, 1, 1, 1); // top-left pixel in image rows
    clearTo(1, 0, 0, 1);
    glDisable(GL_SCISSOR_TEST);

    // Written under the binary directory the build defines, and created if absent, so the test
    // does not depend on the working directory.
    const auto dir = std::filesystem::path(VELMORA_BINARY_DIR) / "glsurface_test";
    std::filesystem::create_directories(dir);
    const std::string path = (dir / "shot.png").string();
    std::string error;
    ASSERT_TRUE(surface->writeFramebufferPng(path, &error)) << error;
    // Decodes the written file independently of the surface, so the check covers the PNG encoding
    // and the row order together.
    GLImage back = readPng(path);
    ASSERT_EQ(back.width, 3);
    ASSERT_EQ(back.height, 2);
    EXPECT_EQ(back.rgbaAt(0, 0), 0xFF0000FFu);
    EXPECT_EQ(back.rgbaAt(1, 0), 0x000000FFu);
    EXPECT_EQ(back.rgbaAt(0, 1), 0x000000FFu);

    // A folder that does not exist: an error, and no file.
    const std::string bad = (dir / "missing" / "shot.png").string();
    EXPECT_FALSE(surface->writeFramebufferPng(bad, &error));
    EXPECT_FALSE(error.empty());
    // A failed write must not leave a file behind at the target path.
    EXPECT_FALSE(std::filesystem::exists(bad));
}
