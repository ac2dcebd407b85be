#include "playerhost.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "hosttestutil.h"
#include "windowtestutil.h"
#include "xwindow.h"

// After every other header: it brings in Xlib's names (Xlib's KeyCode under
// another name, beside the engine's).
#define KeyCode XlibKeyCode
#include <SDL2/SDL_syswm.h>
#undef KeyCode

namespace {

const char* const kInner = "VELMORA_PRESENT_UNDER_XVFB";

// A square of its own colour in each corner of a grey stage: a frame shown
// upside down, mirrored or with its channels swapped looks different.
const char* const kScript = R"(
application:setBackgroundColor(0x808080)
local function square(color, x, y)
  local s = Shape.new()
  s:setFillStyle(Shape.SOLID, color)
  s:beginPath() s:moveTo(x, y) s:lineTo(x + 100, y) s:lineTo(x + 100, y + 100) s:lineTo(x, y + 100) s:closePath()
  s:endPath()
  stage:addChild(s)
end
square(0xff0000, 0, 0)
square(0x00ff00, 220, 0)
square(0x0000ff, 0, 380)
square(0xffff00, 220, 380)
)";

unsigned long xWindowOf(SDL_Window* window)
{
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    return SDL_GetWindowWMInfo(window, &info) && info.subsystem == SDL_SYSWM_X11 ? info.info.x11.window : 0;
}

// The first pixel where the two differ in colour, or "" when none does.
std::string firstDifference(const GLImage& a, const GLImage& b)
{
    if (a.width != b.width || a.height != b.height)
        return std::to_string(a.width) + "x" + std::to_string(a.height) + " against " + std::to_string(b.width) + "x" +
               std::to_string(b.height);
    for (int y = 0; y < a.height; ++y) {
        for (int x = 0; x < a.width; ++x) {
            if ((a.rgbaAt(x, y) >> 8) != (b.rgbaAt(x, y) >> 8)) {
                char text[96];
                std::snprintf(text, sizeof text, "at %d,%d: %06x against %06x", x, y, a.rgbaAt(x, y) >> 8,
                              b.rgbaAt(x, y) >> 8);
                return text;
            }
        }
    }
    return "";
}

// Frames drawn until the window, as the X server holds it, shows the frame
// drawn (the present goes through a connection of its own, which the
// server may serve a little later than the test's): "" then, else how they
// differ after ten seconds.
std::string windowShowsItsFrames(WindowInput& input, PlayerHost* host, SDL_Window* window, int width, int height)
{
    std::string difference = "no frame";
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!difference.empty() && std::chrono::steady_clock::now() < end) {
        const GLImage frame = framesWithInput(input, host, 1);
        if (frame.width != width || frame.height != height) {
            difference = "a frame of " + std::to_string(frame.width) + "x" + std::to_string(frame.height);
            continue;
        }
        GLImage shown;
        difference = xwindow_read(xWindowOf(window), &shown) ? firstDifference(frame, shown) : "cannot read the window";
    }
    return difference;
}

void presentFrames(bool swapOnly)
{
    TempDir project, documents, temp;
    project.write("luafiles.txt", "main.lua\n");
    project.write("main.lua", kScript);
    WindowPlayer player;
    player.swapOnly = swapOnly;
    player.start("present", project, documents, temp);
    ASSERT_NE(player.host, nullptr);
    // Mesa renders in software here: the frames go through the X server's
    // shared memory where it has MIT-SHM, else through the connection.
    const auto expected = swapOnly                             ? SdlWindowSurface::Present::Swap
                          : xwindow_hasExtension("MIT-SHM") ? SdlWindowSurface::Present::SharedMemory
                                                            : SdlWindowSurface::Present::Connection;
    EXPECT_EQ(player.surface->present(), expected);

    WindowInput input;
    input.surface = player.surface.get();
    const GLImage frame = framesWithInput(input, player.host, 2);
    ASSERT_EQ(frame.width, 320);
    EXPECT_EQ(frame.rgbaAt(50, 50), 0xff0000ffu);
    EXPECT_EQ(frame.rgbaAt(270, 50), 0x00ff00ffu);
    EXPECT_EQ(frame.rgbaAt(50, 430), 0x0000ffffu);
    EXPECT_EQ(frame.rgbaAt(270, 430), 0xffff00ffu);
    EXPECT_EQ(frame.rgbaAt(160, 240), 0x808080ffu);
    SDL_Window* window = player.surface->window();
    EXPECT_EQ(windowShowsItsFrames(input, player.host, window, 320, 480), "");

    // Larger and smaller: each frame fills the window as it now is.
    for (const auto& [width, height] : {std::pair{400, 450}, std::pair{240, 360}}) {
        SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
        SDL_SetWindowSize(window, width, height);
        EXPECT_EQ(windowShowsItsFrames(input, player.host, window, width, height), "");
    }
}

TEST(PresentWindow, SharedMemoryShowsEachFrame)
{
    runInWindow(kInner, [] { presentFrames(false); });
}

TEST(PresentWindow, TheConnectionShowsEachFrameWithoutSharedMemory)
{
    runInWindow(kInner, [] { presentFrames(false); }, "-extension MIT-SHM");
}

TEST(PresentWindow, TheDriversSwapShowsEachFrame)
{
    runInWindow(kInner, [] { presentFrames(true); });
}

} // namespace
