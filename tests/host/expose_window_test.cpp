#include "playerhost.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

#include "hosttestutil.h"
#include "windowtestutil.h"

namespace {

const char* const kInner = "VELMORA_EXPOSE_UNDER_XVFB";

// Frames stop while the window is inactive; a window that covered the
// player's goes away, and the X server (no compositor, no backing store)
// asks for the uncovered pixels: the player presents its scene again.
void uncoverAnIdleWindow()
{
    TempDir project, documents, temp;
    project.write("luafiles.txt", "main.lua\n");
    project.write("main.lua", "application:setBackgroundColor(0x336699)\n");
    WindowPlayer player;
    player.start("expose", project, documents, temp);
    ASSERT_NE(player.host, nullptr);
    WindowInput input;
    framesWithInput(input, player.host, 3);
    // Inactive, as when another window has the focus: no frames run.
    host_suspend();
    ASSERT_FALSE(player.host->hasRenderThread());
    input.pump();

    int x = 0, y = 0;
    SDL_GetWindowPosition(player.surface->window(), &x, &y);
    SDL_Window* cover = SDL_CreateWindow("cover", x, y, 320, 480, SDL_WINDOW_SHOWN | SDL_WINDOW_BORDERLESS);
    ASSERT_NE(cover, nullptr) << SDL_GetError();
    SDL_PumpEvents();
    SDL_Delay(100);
    input.pump();
    player.host->view()->requestCapture();
    SDL_DestroyWindow(cover);

    // The expose comes from the X server a little later.
    GLImage image;
    bool presented = false;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!presented && std::chrono::steady_clock::now() < end) {
        SDL_Delay(10);
        input.pump();
        presented = player.host->view()->takeCapture(&image);
    }
    ASSERT_TRUE(presented) << "no present after the window was uncovered";
    EXPECT_EQ(image.rgbaAt(10, 10), 0x336699ffu);
    EXPECT_EQ(image.rgbaAt(300, 460), 0x336699ffu);

    // An expose while frames run leaves the drawing to them.
    host_resume();
    player.host->view()->requestCapture();
    SDL_Event exposed{};
    exposed.type = SDL_WINDOWEVENT;
    exposed.window.event = SDL_WINDOWEVENT_EXPOSED;
    SDL_PushEvent(&exposed);
    input.pump();
    player.host->waitForDrawing();
    EXPECT_FALSE(player.host->view()->takeCapture(&image));
}

TEST(ExposeWindow, AnUncoveredWindowIsRedrawnWithoutFrames)
{
    runInWindow(kInner, uncoverAnIdleWindow);
}

} // namespace
