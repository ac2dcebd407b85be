// The development player: a PlayerHost in player mode driven by a test
// client on 127.0.0.1, and its information screen.

#include "playerhost.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "devlinkclient.h"
#include "glsurface.h"
#include "hosttestutil.h"
#include "luaapplication.h"

namespace {

// No scaling, no image scales, retina off, the input defaults.
std::string properties(int width, int height, int fps, int orientation = 0, int autorotation = 0)
{
    std::string p = int32le(0) + int32le(width) + int32le(height) + int32le(0);
    for (int v : {orientation, fps, 0, autorotation, 1, 1, 0})
        p += int32le(v);
    return p;
}

class PlayerLink : public ::testing::Test
{
protected:
    explicit PlayerLink(int width = 200, int height = 160) : width_(width), height_(height) {}

    void SetUp() override
    {
        std::string error;
        surface_ = glsurface_createHeadless(width_, height_, &error);
        ASSERT_TRUE(surface_) << error;
        // The host takes the context under its frame lock.
        surface_->release();
        host_Directories dirs{unused_.path(), documents_.path(), temp_.path()};
        host_init(surface_.get(), 1, width_, height_, true, dirs, host_ListenAddress{"127.0.0.1", 0});
        host_ = host_get();
        host_->drawFrame();
        ASSERT_TRUE(client_.connect(host_->networkManager()->server()->listeningPort()));
        host_->drawFrame();
        command("\x08" + withNul("demo"));
    }
    void TearDown() override
    {
        client_.disconnect();
        if (host_get())
            host_cleanup();
        if (surface_) {
            surface_->makeCurrent();
            surface_.reset();
        }
    }

    void command(const std::string& payload) { ASSERT_TRUE(client_.command(payload)); }

    // What the scripts printed, as the development machine sees it.
    std::string printed()
    {
        client_.drain();
        std::string text;
        LinkMessage m;
        while (client_.receive(&m, false)) {
            if (m.type != 0)
                continue;
            EXPECT_EQ(m.body.front(), '\x04');
            EXPECT_EQ(m.body.back(), '\0');
            text += m.body.substr(1, m.body.size() - 2);
        }
        return text;
    }

    // The frame the player shows now.
    GLImage capture()
    {
        GLImage image;
        host_->view()->requestCapture();
        host_->drawFirstFrame();
        EXPECT_TRUE(host_->view()->takeCapture(&image));
        return image;
    }

    int width_, height_;
    std::unique_ptr<GLSurface> surface_;
    TempDir unused_, documents_, temp_;
    PlayerHost* host_ = nullptr;
    LinkClient client_{[this] { host_->drawFrame(); }};
};

// A development player on a screen wider than tall.
class WidePlayerLink : public PlayerLink
{
protected:
    WidePlayerLink() : PlayerLink(480, 320) {}
};

} // namespace

// Play applies the stored properties and runs the files in order; their
// print output comes back; stop delivers the exit event and ends the run.
TEST_F(PlayerLink, PlayPrintAndStop)
{
    command("\x0b" + properties(100, 80, 30));
    command("\x01" + withNul("main.lua") +
            "print('hello', 1)\n"
            "stage:addEventListener('applicationExit', function() print('bye') end)\n");
    command("\x01" + withNul("second.lua") + "print('two')");
    EXPECT_FALSE(host_->projectRunning());
    command("\x02" + withNul("main.lua") + withNul("second.lua"));
    EXPECT_TRUE(host_->projectRunning());
    EXPECT_EQ(printed(), "hello\t1\ntwo\n");
    EXPECT_EQ(host_->properties().fps, 30);
    EXPECT_EQ(host_->application()->getLogicalWidth(), 100);

    command("\x03");
    EXPECT_FALSE(host_->projectRunning());
    EXPECT_EQ(printed(), "bye\n");
}

// A script error goes back to the development machine and leaves a fresh
// state with the information screen shown again.
TEST_F(PlayerLink, ScriptErrorGoesBack)
{
    command("\x01" + withNul("main.lua") + "leftover = 1\nerror('boom')\n");
    command("\x02" + withNul("main.lua"));
    const std::string text = printed();
    EXPECT_NE(text.find("main.lua:2: boom"), std::string::npos) << text;
    EXPECT_EQ(text.back(), '\n');
    EXPECT_FALSE(host_->projectRunning());
    lua_State* L = host_->application()->getLuaState();
    lua_getglobal(L, "leftover");
    EXPECT_TRUE(lua_isnil(L, -1));
    lua_pop(L, 1);

    const long long before = host_->infoScreen()->drawCount();
    host_->drawFirstFrame();
    EXPECT_EQ(host_->infoScreen()->drawCount(), before + 1);
}

// With the restart flag, a script error runs the last play list again (the
// link keeps no file list on the resource drive).
TEST_F(PlayerLink, RestartAfterErrorRunsThePlayListAgain)
{
    command("\x01" + withNul("main.lua") +
            "application:setRestartAfterErrorFound(true)\n"
            "print('run')\n"
            "local frames = 0\n"
            "stage:addEventListener('enterFrame', function()\n"
            "  frames = frames + 1\n"
            "  if frames == 3 then error('boom') end\n"
            "end)\n");
    command("\x01" + withNul("second.lua") + "print('second')");
    command("\x02" + withNul("main.lua") + withNul("second.lua"));
    for (int i = 0; i < 10; ++i)
        host_->drawFrame();
    const std::string text = printed();
    EXPECT_EQ(text.rfind("run\nsecond\n", 0), 0u) << text;
    const size_t error = text.find("main.lua:6: boom\n");
    ASSERT_NE(error, std::string::npos) << text;
    EXPECT_NE(text.find("\nrun\nsecond\n", error), std::string::npos) << text;
    EXPECT_TRUE(host_->projectRunning());
    command("\x03");
    EXPECT_FALSE(host_->projectRunning());
}

// The screen is drawn after the scene while no project runs: black dots on
// white where the banners' glyphs have them.
TEST_F(PlayerLink, InformationScreenPixels)
{
    GLImage image;
    host_->view()->requestCapture();
    host_->drawFirstFrame();
    ASSERT_TRUE(host_->view()->takeCapture(&image));
    // "V" of the version banner: dots at columns 2 and 4 of row 2, size 3.
    EXPECT_EQ(image.rgbaAt(7, 7), 0x000000ffu);
    EXPECT_EQ(image.rgbaAt(13, 7), 0x000000ffu);
    EXPECT_EQ(image.rgbaAt(10, 7), 0xffffffffu);
    EXPECT_EQ(image.rgbaAt(1, 1), 0xffffffffu);
    // "L" of the address banner starts at row 32.
    EXPECT_EQ(image.rgbaAt(7, 97), 0x000000ffu);

    command("\x01" + withNul("main.lua") + "application:setBackgroundColor(0xff0000)");
    command("\x02" + withNul("main.lua"));
    host_->view()->requestCapture();
    host_->drawFirstFrame();
    ASSERT_TRUE(host_->view()->takeCapture(&image));
    EXPECT_EQ(image.rgbaAt(7, 7), 0xff0000ffu) << "no screen while a project runs";
}

// Each project played starts from the screen as it is: a portrait project
// played after a landscape one that turned with the device is drawn upright,
// as when it is played first, whether it turns itself or not, and whether it
// is another project or the same one with new properties.
TEST_F(WidePlayerLink, PortraitProjectAfterALandscapeOneIsUpright)
{
    // Blue, with a red bar 100 wide and 20 high at the stage's top left.
    const std::string portrait = "application:setBackgroundColor(0x0000ff)\n"
                                 "local bar = Shape.new()\n"
                                 "bar:setFillStyle(Shape.SOLID, 0xff0000)\n"
                                 "bar:beginPath() bar:moveTo(0, 0) bar:lineTo(100, 0) bar:lineTo(100, 20)\n"
                                 "bar:lineTo(0, 20) bar:closePath() bar:endPath()\n"
                                 "stage:addChild(bar)\n";
    struct Case { int autorotation; const char* landscapeProject; };
    for (const Case c : {Case{0, "tower"}, Case{3, "tower"}, Case{0, "demo"}, Case{3, "demo"}}) {
        SCOPED_TRACE(std::string(c.landscapeProject) + ", autorotation " + std::to_string(c.autorotation));
        command("\x08" + withNul("demo"));
        command("\x01" + withNul("main.lua") + portrait);
        command("\x0b" + properties(320, 480, 60, 0, c.autorotation));
        command("\x02" + withNul("main.lua"));
        const GLImage first = capture();
        EXPECT_EQ(first.rgbaAt(90, 10), 0xff0000ffu);
        EXPECT_EQ(first.rgbaAt(10, 40), 0x0000ffffu);
        EXPECT_EQ(first.rgbaAt(110, 10), 0x0000ffffu);

        // A landscape project that turns with the device: held on its side.
        command("\x08" + withNul(c.landscapeProject));
        command("\x01" + withNul("main.lua") + "application:setBackgroundColor(0x00ff00)\n");
        command("\x0b" + properties(320, 480, 60, 1, 3));
        command("\x02" + withNul("main.lua"));
        EXPECT_EQ(host_->hardwareOrientation(), 1);
        EXPECT_EQ(capture().rgbaAt(10, 10), 0x00ff00ffu);

        command("\x08" + withNul("demo"));
        command("\x01" + withNul("main.lua") + portrait);
        command("\x0b" + properties(320, 480, 60, 0, c.autorotation));
        command("\x02" + withNul("main.lua"));
        EXPECT_EQ(host_->hardwareOrientation(), 0);
        const GLImage again = capture();
        for (const auto& [x, y] : {std::pair{90, 10}, {10, 40}, {110, 10}, {10, 90}, {470, 310}, {300, 200}})
            EXPECT_EQ(again.rgbaAt(x, y), first.rgbaAt(x, y)) << x << ", " << y;
        command("\x03");
    }
}
