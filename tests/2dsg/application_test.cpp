/*
 * Checks Application's mapping from logical to device coordinates, its image-scale table and
 * variant lookup, and its timer queue. Each geometry row builds a fresh Application, sets
 * resolution, logical size, orientation and then scale mode, and reads back scale and translation.
 * The suffix fixture brings up the path and virtual file layers around each test and looks up
 * files in the fixtures tree. The timer test drives a manual clock, so time moves only when the
 * test moves it.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "application.h"
#include "gpath.h"
#include "gvfs.h"
#include "gclock.h"
#include "timer.h"

namespace {

// One row of the geometry table: scale mode, logical orientation, hardware size hw x hh, logical
// size lw x lh, then the expected scale and translation.
struct GeometryCase
{
    int mode;
    Orientation orientation;
    int hw, hh, lw, lh;
    float sx, sy, tx, ty;
};

TEST(ApplicationGeometry, ScaleModesAndOrientations)
{
    // Letterbox worked through: a 320 x 480 device and 480 x 480 logical give scale min(320/480,
    // 480/480) = 2/3, so the content is 320 x 320 and ty = (480 - 320) / 2 = 80. Crop takes the
    // larger ratio instead: scale 1 and tx = (320 - 480) / 2 = -80. pixelPerfect at 480 x 720
    // floors 1.5 to 1, so tx = 80; below 1 it takes 1 / ceil(1 / ratio), so 0.75 becomes 0.5.
    const GeometryCase cases[] = {
        // noScale and center
        {0, ePortrait, 640, 960, 320, 480, 1, 1, 0, 0},
        {1, ePortrait, 640, 960, 320, 480, 1, 1, 160, 240},
        {1, ePortrait, 320, 480, 321, 480, 1, 1, -0.5f, 0},
        // pixelPerfect: whole multiples, or whole fractions below 1
        {2, ePortrait, 640, 960, 320, 480, 2, 2, 0, 0},
        {2, ePortrait, 480, 720, 320, 480, 1, 1, 80, 120},
        {2, ePortrait, 240, 360, 320, 480, 0.5f, 0.5f, 40, 60},
        {2, ePortrait, 959, 1439, 320, 480, 2, 2, 159.5f, 239.5f},   // 2.997: floor
        {2, ePortrait, 319, 479, 320, 480, 0.5f, 0.5f, 79.5f, 119.5f}, // 0.997: 1 / ceil(1.003)
        // within the epsilon of a whole number: 9.999997 counts as 10, 1/100.000005 as 1/100
        {2, ePortrait, 3199999, 4799999, 320000, 480000, 10, 10, -0.5f, -0.5f},
        {2, ePortrait, 400000, 600000, 40000002, 60000000, 0.01f, 0.01f, -0.01f, 0},
        // letterbox, both ways
        {3, ePortrait, 320, 480, 480, 480, 320.0f / 480, 320.0f / 480, 0, 80},
        {3, ePortrait, 480, 320, 480, 480, 320.0f / 480, 320.0f / 480, 80, 0},
        // crop, both ways
        {4, ePortrait, 320, 480, 480, 480, 1, 1, -80, 0},
        {4, ePortrait, 480, 320, 480, 480, 1, 1, 0, -80},
        // stretch, fitWidth, fitHeight
        {5, ePortrait, 640, 480, 320, 480, 2, 1, 0, 0},
        {6, ePortrait, 640, 1200, 320, 480, 2, 2, 0, 120},
        {7, ePortrait, 640, 1200, 320, 480, 2.5f, 2.5f, -80, 0},
        // landscape logical orientation swaps both sizes
        {5, eLandscapeLeft, 320, 480, 320, 480, 1, 1, 0, 0},
        {5, eLandscapeRight, 320, 480, 240, 480, 1, 320.0f / 240, 0, 0}, // W=480 H=320 LW=480 LH=240
        {3, eLandscapeLeft, 320, 480, 320, 320, 1, 1, 80, 0},           // W=480 H=320 LW=LH=320
        {5, ePortraitUpsideDown, 640, 480, 320, 480, 2, 1, 0, 0},            // upside down is not swapped
    };
    for (const auto& c : cases) {
        Application app;
        app.setResolution(c.hw, c.hh);
        app.setLogicalDimensions(c.lw, c.lh);
        app.setOrientation(c.orientation);
        app.setLogicalScaleMode(c.mode);
        const std::string what = "mode " + std::to_string(c.mode) + " o" + std::to_string(c.orientation) + " " +
                                 std::to_string(c.hw) + "x" + std::to_string(c.hh) + " <- " + std::to_string(c.lw) +
                                 "x" + std::to_string(c.lh);
        EXPECT_FLOAT_EQ(app.getLogicalScaleX(), c.sx) << what;
        EXPECT_FLOAT_EQ(app.getLogicalScaleY(), c.sy) << what;
        // Translations use a 1e-3 tolerance because the pixelPerfect and epsilon rows give
        // fractional offsets such as 159.5.
        EXPECT_NEAR(app.getLogicalTranslateX(), c.tx, 1e-3) << what;
        EXPECT_NEAR(app.getLogicalTranslateY(), c.ty, 1e-3) << what;
    }
}

TEST(ApplicationGeometry, UnknownModeAndHardwareOrientationChangeNothing)
{
    Application app;
    EXPECT_EQ(app.getLogicalScaleX(), 1);
    EXPECT_EQ(app.getLogicalTranslateX(), 0);
    app.setResolution(640, 960);
    // Mode 3 at 640 x 960 gives scale 2 from the default logical size.
    app.setLogicalScaleMode(3);
    ASSERT_FLOAT_EQ(app.getLogicalScaleX(), 2);
    // Mode 8 is not a known mode: recomputing leaves the last scale and translation in place, but
    // the number itself is stored and read back.
    app.setLogicalScaleMode(8);
    app.setResolution(320, 480); // recomputes, but mode 8 keeps the values
    EXPECT_FLOAT_EQ(app.getLogicalScaleX(), 2);
    EXPECT_EQ(app.getLogicalScaleMode(), 8);
    app.setLogicalScaleMode(5);
    // The hardware orientation swaps nothing: stretch at 320 x 480 still scales by 1, and the
    // device width stays 320.
    app.setHardwareOrientation(eLandscapeLeft);
    EXPECT_FLOAT_EQ(app.getLogicalScaleX(), 1);
    EXPECT_EQ(app.getDeviceWidth(), 320);
    app.setDeviceOrientation(eLandscapeRight);
    EXPECT_EQ(app.getDeviceOrientation(), eLandscapeRight);
}

TEST(ApplicationImageScales, TableIsSortedWithMidpointThresholds)
{
    Application ascending, descending;
    // The same three scales given in opposite orders must produce one table.
    ascending.setImageScales({{"@half", 0.5f}, {"@2x", 2.0f}, {"@4x", 4.0f}});
    descending.setImageScales({{"@4x", 4.0f}, {"@2x", 2.0f}, {"@half", 0.5f}});
    for (Application* app : {&ascending, &descending}) {
        const auto& t = app->getImageScales();
        // Four rows: the three given plus an implicit scale 1 with a null suffix, sorted from the
        // largest scale down. Each threshold is the midpoint to the next smaller scale, so (4 + 2)
        // / 2 = 3, (2 + 1) / 2 = 1.5 and (1 + 0.5) / 2 = 0.75; the smallest gets 0.
        ASSERT_EQ(t.size(), 4u);
        EXPECT_STREQ(t[0].suffix, "@4x");
        EXPECT_FLOAT_EQ(t[0].threshold, 3.0f);
        EXPECT_STREQ(t[1].suffix, "@2x");
        EXPECT_FLOAT_EQ(t[1].threshold, 1.5f);
        EXPECT_EQ(t[2].suffix, nullptr);
        EXPECT_FLOAT_EQ(t[2].scale, 1.0f);
        EXPECT_FLOAT_EQ(t[2].threshold, 0.75f);
        EXPECT_STREQ(t[3].suffix, "@half");
        EXPECT_FLOAT_EQ(t[3].threshold, 0.0f);
    }
}

} // namespace

namespace {

class ApplicationImageSuffix : public ::testing::Test
{
protected:
    void SetUp() override
    {
        gpath_init();
        gvfs_init();
        // Only @2x is registered, so the candidates are the plain file and its @2x variant.
        app.setImageScales({{"@2x", 2.0f}});
        app.setLogicalScaleMode(5); // stretch, so the scale follows the resolution
    }
    void TearDown() override
    {
        gvfs_cleanup();
        gpath_cleanup();
    }

    // Stretch over the default 320 x 480 logical size makes s the scale on both axes; 1.6 gives
    // 512 x 768.
    void setAverageScale(float s) { app.setResolution(static_cast<int>(320 * s), static_cast<int>(480 * s)); }

    static std::string path(const char* name) { return std::string(VELMORA_FIXTURES "/app/imagescale/") + name; }

    Application app;
};

TEST_F(ApplicationImageSuffix, PicksTheVariantForTheScaleAndFallsBack)
{
    struct Case { float scale; const char* file; const char* suffix; float variantScale; };
    const Case cases[] = {
        {1.6f, "pic.png", "@2x", 2.0f},      // above the 1.5 threshold: pic@2x.png
        {1.4f, "pic.png", nullptr, 1.0f},    // below: only pic.png is tried
        {1.4f, "only.png", nullptr, 1.0f},   // only@2x.png exists but is not a candidate
        {1.6f, "only.png", "@2x", 2.0f},
        {1.6f, "missing.png", nullptr, 1.0f},
        {1.6f, "noext", "@2x", 2.0f},        // no dot: the suffix goes at the end
        {2.0f, "pic.png", "@2x", 2.0f},
    };
    for (const auto& c : cases) {
        setAverageScale(c.scale);
        // Starts at -1, so a lookup that never writes the scale fails the comparison.
        float scale = -1;
        // Returns the chosen suffix or null and writes the variant's scale: 1 when the plain file
        // is used or nothing matches.
        const char* suffix = app.getImageSuffix(path(c.file).c_str(), &scale);
        if (c.suffix)
            EXPECT_STREQ(suffix, c.suffix) << c.file << " at " << c.scale;
        else
            EXPECT_EQ(suffix, nullptr) << c.file << " at " << c.scale;
        EXPECT_FLOAT_EQ(scale, c.variantScale) << c.file << " at " << c.scale;
    }
}

} // namespace

namespace {

// Listener target that counts the timer events it receives.
class Counter : public EventDispatcher
{
public:
    void onTimer(TimerEvent*) { ++count; }
    int count = 0;
};

TEST(ApplicationTimers, EnterFrameTicksTheQueueAndDeinitializeStopsEverything)
{
    clockSetManualTime(10.0);
    Application app;
    // Delay 100 and repeat count 0; the timer must report the Application that owns the queue.
    Timer timer(app.getTimerQueue(), 100, 0);
    EXPECT_EQ(timer.application(), &app);
    Counter counter;
    timer.addEventListener(TimerEvent::TIMER, &counter, &Counter::onTimer);
    timer.start();
    // While paused, the timer cannot fire even though the clock then jumps a full second.
    app.getTimerQueue()->pauseAllTimers();
    clockSetManualTime(11.0);
    app.enterFrame();
    EXPECT_EQ(counter.count, 0);
    app.deinitialize(); // stops the timers and leaves the clock running
    EXPECT_FALSE(timer.running());
    // Restarted at 11.0, it is expected to fire exactly once by the frame at 11.2.
    timer.start();
    clockSetManualTime(11.2);
    app.enterFrame();
    EXPECT_EQ(counter.count, 1);
    // Restores the real clock so that later tests do not run on frozen time.
    clockClearManualTime();
}

} // namespace
