#include "playerhost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "application.h"
#include "eventdispatcher.h"
#include "audio/audiosession.h"
#include "fixtures/images/imagefixtures.h"
#include "ggplugin.h"
#include "gsound.h"
#include "glsurface.h"
#include "hostservices.h"
#include "hosttestutil.h"
#include "luaapplication.h"

namespace {

// A native listener of the application events, so the host's delivery can
// be seen before the script binders exist. Its action may raise a Lua error
// as a script listener would.
class Listener : public EventDispatcher
{
public:
    std::vector<std::string> events;
    std::function<void(Event*)> action;

    Listener()
    {
        for (const Event::Type* t : {&Event::APPLICATION_START, &Event::APPLICATION_EXIT, &Event::APPLICATION_SUSPEND,
                                     &Event::APPLICATION_RESUME, &Event::APPLICATION_BACKGROUND,
                                     &Event::APPLICATION_FOREGROUND, &Event::MEMORY_WARNING})
            addEventListener(*t, this, &Listener::on);
    }
    void on(Event* e)
    {
        events.push_back(e->type());
        if (action)
            action(e);
    }
    int count(const std::string& type) const { return static_cast<int>(std::count(events.begin(), events.end(), type)); }
};

std::vector<int> exitStatuses;

void recordExit(int status)
{
    exitStatuses.push_back(status);
}

class PlayerHostTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        std::string error;
        surface_ = glsurface_createHeadless(32, 48, &error).release();
        ASSERT_NE(surface_, nullptr) << error;
        surface_->release();
    }
    static void TearDownTestSuite()
    {
        surface_->makeCurrent();
        delete surface_;
        surface_ = nullptr;
    }

    void SetUp() override
    {
        listener_ = new Listener;
        exitStatuses.clear();
        host_setExitHandler(recordExit);
    }
    void TearDown() override
    {
        if (host_get())
            host_cleanup();
        listener_->unref();
        host_setExitHandler(nullptr);
    }

    PlayerHost* start()
    {
        host_Directories dirs{project_.path(), documents_.path(), temp_.path()};
        host_init(surface_, 1, 32, 48, false, dirs);
        return host_get();
    }

    // Writes "luafiles.txt" and one file per name that prints its name.
    void writeProject(const std::vector<std::string>& files, const std::string& listing)
    {
        for (const auto& f : files)
            project_.write(f, "print('" + f + "')\n");
        project_.write("luafiles.txt", listing);
    }

    lua_State* L() { return host_get()->application()->getLuaState(); }

    static GLSurface* surface_;
    TempDir project_, documents_, temp_;
    Listener* listener_ = nullptr;
};

GLSurface* PlayerHostTest::surface_ = nullptr;

} // namespace

TEST_F(PlayerHostTest, LuaFilesRunInOrderThenStart)
{
    writeProject({"main.lua", "second.lua"}, "main.lua\n\n\nsecond.lua\r\n");
    StdoutCapture out;
    start();
    EXPECT_EQ(out.text(), "main.lua\nsecond.lua\n");
    EXPECT_EQ(listener_->events, std::vector<std::string>{"applicationStart"});
}

TEST_F(PlayerHostTest, MissingLuaFilesStillStarts)
{
    start();
    EXPECT_EQ(listener_->count("applicationStart"), 1);
    EXPECT_FALSE(documents_.exists("lasterror.dat"));
}

// An error in the second file: the third never runs, no start event, and
// the error file holds the message in Base64.
TEST_F(PlayerHostTest, ErrorInSecondFileStopsTheList)
{
    writeProject({"a.lua", "c.lua"}, "a.lua\nb.lua\nc.lua\n");
    project_.write("b.lua", "local x = nil\nx.field = 1\n");
    StdoutCapture out;
    start();
    EXPECT_EQ(out.text(), "a.lua\n");
    EXPECT_EQ(listener_->count("applicationStart"), 0);
    const std::string error = decodeBase64(documents_.read("lasterror.dat"));
    EXPECT_EQ(error.rfind("b.lua:2:", 0), 0u) << error;
    EXPECT_NE(error.find("attempt to index"), std::string::npos) << error;
    EXPECT_NE(error.find("stack traceback:"), std::string::npos) << error;
    // Default settings: a fresh state shows the error and the loop goes on.
    EXPECT_TRUE(exitStatuses.empty());
    host_get()->drawFrame();
}

// A syntax error and a non-string error value both leave a readable text.
TEST_F(PlayerHostTest, ErrorTexts)
{
    project_.write("luafiles.txt", "bad.lua\n");
    project_.write("bad.lua", "x = = 1\n");
    start();
    EXPECT_EQ(decodeBase64(documents_.read("lasterror.dat")).rfind("bad.lua:1:", 0), 0u);

    project_.write("bad.lua", "error({})\n");
    host_get()->loadLuaFiles();
    const std::string text = decodeBase64(documents_.read("lasterror.dat"));
    EXPECT_NE(text.find("table"), std::string::npos) << text;
}

// The error handling as the settings say: with the restart flag a resume
// error reruns the files, a suspend error does not; with both flags clear
// the process ends with a failure status.
TEST_F(PlayerHostTest, ErrorHandlingFollowsTheSettings)
{
    writeProject({"main.lua"}, "main.lua\n");
    StdoutCapture out;
    PlayerHost* host = start();
    host->application()->setRestartAfterErrorFound(true);

    std::string failOn;
    listener_->action = [&](Event* e) {
        if (failOn == e->type())
            luaL_error(L(), "%s failed", e->type());
    };

    failOn = "applicationResume";
    host->resume();
    EXPECT_EQ(out.text(), "main.lua\nmain.lua\n");
    EXPECT_NE(decodeBase64(documents_.read("lasterror.dat")).find("applicationResume failed"), std::string::npos);

    failOn = "applicationSuspend";
    host->suspend();
    EXPECT_EQ(out.text(), "main.lua\nmain.lua\n");

    for (const char* type : {"applicationBackground", "applicationForeground", "memoryWarning", "applicationExit"}) {
        failOn = type;
        const size_t before = out.text().size();
        if (failOn == "applicationBackground")
            host->background();
        else if (failOn == "applicationForeground")
            host->foreground();
        else if (failOn == "memoryWarning")
            host->didReceiveMemoryWarning();
        else
            host->terminate();
        EXPECT_EQ(out.text().substr(before), "main.lua\n") << type;
    }
    EXPECT_TRUE(exitStatuses.empty());

    host->application()->setRestartAfterErrorFound(false);
    host->application()->setShowErrorInGL(false);
    failOn = "applicationForeground";
    host->foreground();
    EXPECT_EQ(exitStatuses, std::vector<int>{1});
}

// The default settings: the error is shown on a fresh state (the old
// globals are gone) and frames go on.
TEST_F(PlayerHostTest, ErrorShownOnFreshState)
{
    project_.write("luafiles.txt", "main.lua\n");
    project_.write("main.lua", "marker = 1\n");
    PlayerHost* host = start();
    lua_getglobal(L(), "marker");
    EXPECT_FALSE(lua_isnil(L(), -1));
    lua_pop(L(), 1);

    host->application()->setError("plugin failed");
    host->drawFrame();
    EXPECT_EQ(decodeBase64(documents_.read("lasterror.dat")), "plugin failed");
    EXPECT_FALSE(host->application()->isErrorSet());
    lua_getglobal(L(), "marker");
    EXPECT_TRUE(lua_isnil(L(), -1));
    lua_pop(L(), 1);
    // The text stands on the fresh stage, near black, in a box at (10, 20).
    ASSERT_EQ(luaL_dostring(L(), "local box = stage:getChildAt(1)\n"
                                 "local t = box:getChildAt(1)\n"
                                 "return stage:getNumChildren() .. ' ' .. t:getText() .. ' ' .. t:getTextColor() .."
                                 "  ' ' .. box:getX() .. ',' .. box:getY()"),
              0)
        << lua_tostring(L(), -1);
    EXPECT_STREQ(lua_tostring(L(), -1), "1 plugin failed 65793 10,20");
    lua_pop(L(), 1);
    host->drawFrame();
    EXPECT_TRUE(exitStatuses.empty());
}

TEST_F(PlayerHostTest, SuspendResumeCycles)
{
    PlayerHost* host = start();
    host->drawFirstFrame();
    host->suspend();  // no render thread yet: nothing to stop
    EXPECT_EQ(PlayerHost::liveRenderThreads(), 0);
    for (int i = 0; i < 10; ++i) {
        host->resume();
        host->resume();  // a second resume makes no second thread
        for (int f = 0; f < 3; ++f)
            host->drawFrame();
        host->waitForDrawing();
        EXPECT_TRUE(host->hasRenderThread());
        EXPECT_EQ(PlayerHost::liveRenderThreads(), 1);
        host->suspend();
        EXPECT_FALSE(host->hasRenderThread());
        EXPECT_EQ(PlayerHost::liveRenderThreads(), 0);
    }
    EXPECT_EQ(listener_->count("applicationResume"), 20);
    EXPECT_EQ(listener_->count("applicationSuspend"), 11);
}

// The frame drawn by the render thread is what the capture reads: the
// stage's background colour fills it.
TEST_F(PlayerHostTest, FrameReachesTheSurface)
{
    PlayerHost* host = start();
    host->resume();
    host->application()->getApplication()->setBackgroundColor(1, 0, 0);
    host->view()->requestCapture();
    host->drawFrame();
    host->waitForDrawing();
    GLImage image;
    ASSERT_TRUE(host->view()->takeCapture(&image));
    EXPECT_EQ(image.width, 32);
    EXPECT_EQ(image.height, 48);
    EXPECT_EQ(image.rgbaAt(0, 0), 0xff0000ffu);
    EXPECT_EQ(image.rgbaAt(31, 47), 0xff0000ffu);
    host->suspend();
}

// A texture made after one that was drawn into a render target and freed
// may get the freed one's handle; the target draws its pixels (not white, as
// when the deletion run behind the drawing layer left it believing the
// handle bound). In one frame's step, and across two listed files.
TEST_F(PlayerHostTest, TextureAfterAFreedOneDrawsIntoARenderTarget)
{
    ASSERT_TRUE(imagefixtures::writeRgbaPng(project_.file("red.png"), 1, 1, {255, 0, 0, 255}));
    ASSERT_TRUE(imagefixtures::writeRgbaPng(project_.file("green.png"), 1, 1, {0, 255, 0, 255}));
    // The target covers the 32x48 screen, on black.
    const std::string setUp = "application:setBackgroundColor(0)\n"
                              "target = RenderTarget.new(32, 48)\n"
                              "stage:addChild(Bitmap.new(target))\n"
                              "function fill(file)\n"
                              "  local b = Bitmap.new(Texture.new(file))\n"
                              "  b:setScale(32, 48)\n"
                              "  target:draw(b)\n"
                              "end\n";
    const std::string first = "fill('red.png')\n";
    const std::string then = "collectgarbage() collectgarbage()\n"
                             "target:clear(0, 0)\n"
                             "fill('green.png')\n";
    struct Case
    {
        const char* name;
        std::string main, second;
    };
    const Case cases[] = {
        {"one step", setUp + "stage:addEventListener(Event.ENTER_FRAME, function()\n"
                             "  if done then return end\n  done = true\n" + first + then + "end)\n", ""},
        {"two files", setUp + first, then},
    };
    for (const Case& c : cases) {
        project_.write("main.lua", c.main);
        project_.write("second.lua", c.second);
        project_.write("luafiles.txt", "main.lua\nsecond.lua\n");
        PlayerHost* host = start();
        host->resume();
        host->view()->requestCapture();
        host->drawFrame();
        host->waitForDrawing();
        GLImage image;
        ASSERT_TRUE(host->view()->takeCapture(&image)) << c.name;
        EXPECT_EQ(image.rgbaAt(16, 24), 0x00ff00ffu) << c.name;
        host->suspend();
        host_cleanup();
    }
}

// Frames asked for between willRotate and didRotate run no logic; a
// lifecycle event in between is handled, not waited on for ever.
TEST_F(PlayerHostTest, FramesWhileRotatingAreSkipped)
{
    writeProject({}, "main.lua\n");
    project_.write("main.lua", "frames = 0\nstage:addEventListener(Event.ENTER_FRAME, function() frames = frames + 1 end)\n");
    PlayerHost* host = start();
    auto frames = [&] {
        lua_getglobal(L(), "frames");
        const int n = static_cast<int>(lua_tointeger(L(), -1));
        lua_pop(L(), 1);
        return n;
    };
    host->resume();
    host->drawFrame();  // made ready, drawn before the rotation starts
    const int before = frames();

    host->willRotate(eInterfaceLandscapeRight);
    EXPECT_EQ(host->deviceOrientation(), eLandscapeLeft);
    host->drawFrame();
    host->drawFrame();
    EXPECT_EQ(frames(), before) << "frames ran while rotating";
    host->background();
    EXPECT_EQ(listener_->count("applicationBackground"), 1);
    host->didRotate();

    host->drawFrame();
    host->waitForDrawing();
    EXPECT_EQ(frames(), before + 1);
    host->suspend();
}

TEST_F(PlayerHostTest, PropertiesReachTheApplication)
{
    const std::string full = project_.path() + "/properties.bin";
    std::filesystem::copy_file(std::string(VELMORA_FIXTURES) + "/host/properties-full.bin", full);
    PlayerHost* host = start();
    LuaApplication* app = host->application();
    EXPECT_EQ(app->getLogicalWidth(), 480);
    EXPECT_EQ(app->getLogicalHeight(), 800);
    EXPECT_EQ(app->orientation(), eLandscapeLeft);
    EXPECT_EQ(app->getApplication()->getLogicalScaleMode(), 3);
    EXPECT_EQ(app->getApplication()->getImageScales().size(), 3u);  // the plain file and two variants
    EXPECT_EQ(getFps(), 30);
    // Retina 3: on for every device, so the content scale is the screen's.
    EXPECT_TRUE(host->view()->retinaDisplay());
    host_cleanup();

    // A cut file keeps the defaults.
    std::filesystem::copy_file(std::string(VELMORA_FIXTURES) + "/host/properties-cut.bin", full,
                               std::filesystem::copy_options::overwrite_existing);
    host = start();
    app = host->application();
    EXPECT_EQ(app->getLogicalWidth(), 320);
    EXPECT_EQ(app->getLogicalHeight(), 480);
    EXPECT_EQ(app->orientation(), ePortrait);
    EXPECT_EQ(getFps(), 60);
    EXPECT_FALSE(host->view()->retinaDisplay());
}

TEST_F(PlayerHostTest, Orientations)
{
    PlayerHost* host = start();
    struct Case
    {
        Orientation project;
        int interface;
        Orientation device, hardware;
    };
    const Case cases[] = {
        {ePortrait, eInterfaceLandscapeLeft, eLandscapeRight, eLandscapeRight},
        {eLandscapeLeft, eInterfaceLandscapeLeft, eLandscapeRight, eLandscapeLeft},
        {ePortrait, eInterfacePortraitUpsideDown, ePortraitUpsideDown, ePortrait},
        {ePortrait, eInterfacePortrait, ePortrait, ePortrait},
        {eLandscapeRight, eInterfaceLandscapeRight, eLandscapeLeft, eLandscapeRight},
        {eLandscapeLeft, eInterfacePortrait, ePortrait, ePortrait},
        {ePortrait, 9, ePortrait, ePortrait}, // a number no orientation has
    };
    for (const Case& c : cases) {
        host->application()->setOrientation(c.project);
        host->setHardwareOrientation(c.interface);
        EXPECT_EQ(host->deviceOrientation(), c.device) << c.project << "/" << c.interface;
        EXPECT_EQ(host->hardwareOrientation(), c.hardware) << c.project << "/" << c.interface;
    }
}

TEST_F(PlayerHostTest, OpenUrlReachesTheNextFrame)
{
    static std::vector<std::string> urls;
    static bool armed = false;
    static const int reg = registerPlugin([](lua_State*, int type) -> const char* {
        if (type == 0 && armed)
            ggplugin_starting()->openUrl = [](lua_State*, const char* url) { urls.push_back(url); };
        return nullptr;
    });
    (void)reg;
    armed = true;
    PlayerHost* host = start();
    armed = false;
    host_handleOpenUrl("velmora://open?x=1");
    EXPECT_TRUE(urls.empty());
    host->drawFrame();
    EXPECT_EQ(urls, std::vector<std::string>{"velmora://open?x=1"});
    host_cleanup();
    // Unloading cleared the hook.
    for (const GGPlugin& p : ggplugin_plugins())
        EXPECT_EQ(p.openUrl, nullptr);
}

// A touch from the shell reaches the scripts at the next frame, with the
// mouse event made from it (touch-to-mouse is on by default).
TEST_F(PlayerHostTest, TouchesReachTheScripts)
{
    project_.write("luafiles.txt", "main.lua\n");
    project_.write("main.lua", "stage:addEventListener(Event.TOUCHES_BEGIN, function(e)\n"
                               "  print('touch', e.touch.id, e.touch.x, e.touch.y)\n"
                               "end)\n"
                               "stage:addEventListener(Event.MOUSE_DOWN, function(e) print('mouse', e.x, e.y) end)\n");
    StdoutCapture out;
    PlayerHost* host = start();
    const host_Touch touch{42, 10.5f, 20.25f};
    host_touchesBegan(&touch, 1, &touch, 1);
    EXPECT_EQ(out.text(), "");
    host->drawFrame();
    const std::string text = out.text();
    EXPECT_NE(text.find("touch\t1\t10\t20\n"), std::string::npos) << text;
    EXPECT_NE(text.find("mouse\t10\t20\n"), std::string::npos) << text;
}

// Interruptions reach the audio module through the host; the application
// becoming active again restores the output too.
TEST_F(PlayerHostTest, AudioInterruptionsEndAsThePlatformSays)
{
    AudioSession::shared().setSleepFunction([](unsigned) {});
    PlayerHost* host = start();
    host->drawFirstFrame();
    host_audioInterruptionBegan();
    EXPECT_EQ(gsound_isInterrupted(), 1);
    host_audioInterruptionEndedWithFlags(0);
    EXPECT_EQ(gsound_isInterrupted(), 1);
    host->resume();
    EXPECT_EQ(gsound_isInterrupted(), 0);
    host->suspend();
    host_audioInterruptionBegan();
    host_audioInterruptionEndedWithFlags(AUDIOSESSION_SHOULD_RESUME);
    EXPECT_EQ(gsound_isInterrupted(), 0);
    host_cleanup();
    EXPECT_EQ(gsound_isInterrupted(), 0);
    AudioSession::shared().setSleepFunction(nullptr);
}
