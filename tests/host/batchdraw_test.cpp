// Batched drawing against unbatched drawing through the whole player: the
// same scene, played frame by frame, gives the same pixels either way.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "glsurface.h"
#include "hosttestutil.h"
#include "ogl.h"
#include "playerhost.h"

namespace {

// The showcase example supplies the assets, and the stress fixture supplies its own main.lua.
const std::string kShowcase = std::string(VELMORA_FIXTURES) + "/../../examples/showcase";
const std::string kStress = std::string(VELMORA_FIXTURES) + "/host/stress";

// Plays the stress scene (the example's assets and helpers) for the given
// number of frames and returns each frame as drawn.
std::vector<GLImage> playStressScene(GLSurface* surface, bool batching, int frames)
{
    TempDir project, documents, temp;
    for (const char* name : {"helpers.lua", "atlas.png", "atlas.txt", "ball.png", "DejaVuSans.ttf", "pixelfont.fnt",
                             "pixelfont.png"})
        std::filesystem::copy_file(kShowcase + "/" + name, project.file(name));
    std::filesystem::copy_file(kStress + "/main.lua", project.file("main.lua"));
    project.write("luafiles.txt", "helpers.lua\nmain.lua\n");

    // Batching is a global switch, and it is restored to true at the end so that later tests start
    // batched.
    oglSetBatching(batching);
    host_Directories dirs{project.path(), documents.path(), temp.path()};
    host_init(surface, 1, 320, 480, false, dirs);
    PlayerHost* host = host_get();
    host->resume();
    std::vector<GLImage> images(static_cast<size_t>(frames));
    for (GLImage& image : images) {
        // A capture is requested before the frame and taken only after drawing has finished, so
        // each image holds that frame.
        host->view()->requestCapture();
        host->drawFrame();
        host->waitForDrawing();
        EXPECT_TRUE(host->view()->takeCapture(&image));
    }
    host->suspend();
    host_cleanup();
    oglSetBatching(true);
    return images;
}

} // namespace

TEST(BatchDraw, StressSceneGivesTheSamePixelsBatchedAndUnbatched)
{
    std::string error;
    std::unique_ptr<GLSurface> surface = glsurface_createHeadless(320, 480, &error);
    ASSERT_NE(surface, nullptr) << error;
    surface->release();

    constexpr int kFrames = 6;
    // Both runs share one headless surface and play the same number of frames, so they can be
    // compared frame by frame.
    const std::vector<GLImage> batched = playStressScene(surface.get(), true, kFrames);
    const std::vector<GLImage> unbatched = playStressScene(surface.get(), false, kFrames);
    for (int f = 0; f < kFrames; ++f) {
        const GLImage& a = batched[static_cast<size_t>(f)];
        const GLImage& b = unbatched[static_cast<size_t>(f)];
        ASSERT_EQ(a.width, 320);
        ASSERT_EQ(a.height, 480);
        ASSERT_EQ(b.width, a.width);
        ASSERT_EQ(b.height, a.height);
        int differing = 0, firstX = -1, firstY = -1;
        for (int y = 0; y < a.height; ++y)
            for (int x = 0; x < a.width; ++x)
                if (a.rgbaAt(x, y) != b.rgbaAt(x, y) && differing++ == 0) {
                    firstX = x;
                    firstY = y;
                }
        EXPECT_EQ(differing, 0) << "frame " << f << ", first at (" << firstX << ", " << firstY << "): "
                                << std::hex << a.rgbaAt(firstX, firstY) << " against " << b.rgbaAt(firstX, firstY);
    }
    // The scene drew something besides the background.
    int distinct = 0;
    // Samples row 100 every 7 pixels (46 samples) and needs more than 10 to differ from the
    // top-left corner.
    for (int x = 0; x < 320; x += 7)
        distinct += batched[0].rgbaAt(x, 100) != batched[0].rgbaAt(0, 0);
    EXPECT_GT(distinct, 10);
    surface->makeCurrent();
}
