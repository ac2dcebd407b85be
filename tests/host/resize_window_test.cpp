#include "playerhost.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "hosttestutil.h"
#include "windowtestutil.h"

namespace {

const char* const kInner = "VELMORA_RESIZE_UNDER_XVFB";

// A letterboxed stage: its top half red, its bottom half blue; a click is
// noted in stage units.
const char* const kScript = R"(
application:setScaleMode("letterbox")
application:setBackgroundColor(0x000000)
local function band(color, y)
  local s = Shape.new()
  s:setFillStyle(Shape.SOLID, color)
  s:beginPath() s:moveTo(0, y) s:lineTo(320, y) s:lineTo(320, y + 240) s:lineTo(0, y + 240) s:closePath() s:endPath()
  stage:addChild(s)
end
band(0xff0000, 0)
band(0x0000ff, 240)
stage:addEventListener(Event.MOUSE_DOWN, function(e)
  local f = io.open('|D|click.txt', 'w')
  f:write(math.floor(e.x + 0.5), ' ', math.floor(e.y + 0.5))
  f:close()
end)
)";

// The window made smaller, then larger than at the start (same shape, so
// no turn): the stage fills it each time, and a click lands where the
// stage is drawn.
void resizeTheWindow()
{
    TempDir project, documents, temp;
    project.write("luafiles.txt", "main.lua\n");
    project.write("main.lua", kScript);
    WindowPlayer player;
    player.start("resize", project, documents, temp);
    ASSERT_NE(player.host, nullptr);
    WindowInput input;
    input.surface = player.surface.get();
    GLImage shown = framesWithInput(input, player.host, 2);
    ASSERT_EQ(shown.width, 320);
    EXPECT_EQ(shown.rgbaAt(10, 10), 0xff0000ffu);
    EXPECT_EQ(shown.rgbaAt(10, 470), 0x0000ffffu);

    struct Size
    {
        int width, height;
    };
    for (const Size size : {Size{160, 240}, Size{400, 600}}) {
        SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
        SDL_SetWindowSize(player.surface->window(), size.width, size.height);
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        do
            shown = framesWithInput(input, player.host, 1);
        while (shown.width != size.width && std::chrono::steady_clock::now() < end);
        ASSERT_EQ(shown.width, size.width);
        ASSERT_EQ(shown.height, size.height);
        const int w = size.width, h = size.height;
        EXPECT_EQ(shown.rgbaAt(w / 2, h / 16), 0xff0000ffu);
        EXPECT_EQ(shown.rgbaAt(w - 2, h / 2 - 2), 0xff0000ffu);
        EXPECT_EQ(shown.rgbaAt(w / 2, h - h / 16), 0x0000ffffu);
        EXPECT_EQ(shown.rgbaAt(1, h / 2 + 2), 0x0000ffffu);

        // A quarter across and down the window is a quarter of the stage.
        pushClick(w / 4, h / 4);
        framesWithInput(input, player.host, 2);
        EXPECT_EQ(documents.read("click.txt"), "80 120");
    }
}

TEST(ResizeWindow, TheStageFillsTheResizedWindow)
{
    runInWindow(kInner, resizeTheWindow);
}

} // namespace
