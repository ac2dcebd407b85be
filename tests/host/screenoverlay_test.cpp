#include "playerhost.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <utility>

#include "appdelegate.h"
#include "hosttestutil.h"
#include "sdlwindowsurface.h"
#include "uicontrols.h"
#include "uiviewcontroller.h"
#include "uiwebview.h"
#include "uiwindow.h"

namespace {

const char* const kInner = "VELMORA_SCREENS_UNDER_XVFB";

GLImage capture(PlayerHost* host)
{
    host->waitForDrawing();
    host->view()->requestCapture();
    host_drawFrame();
    host->waitForDrawing();
    GLImage image;
    EXPECT_TRUE(host->view()->takeCapture(&image));
    return image;
}

void tap(float x, float y)
{
    host_Touch t{1, x, y};
    host_touchesBegan(&t, 1, &t, 1);
    host_touchesEnded(&t, 1, &t, 1);
}

// Taps, lets a frame deliver what the game got, and returns what it printed.
std::string tapAndPrinted(PlayerHost* host, std::initializer_list<std::pair<float, float>> points)
{
    StdoutCapture out;
    for (const auto& p : points)
        tap(p.first, p.second);
    capture(host);
    return out.text();
}

// Runs in a window on a virtual X server (the outer test starts it there).
void drawScreensInAWindow()
{
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    std::string error;
    auto surface = SdlWindowSurface::create("screens", 80, 120, &error);
    ASSERT_NE(surface, nullptr) << error;
    surface->release();

    TempDir project, documents, temp;
    project.write("luafiles.txt", "main.lua\n");
    project.write("main.lua", "application:setBackgroundColor(0xff0000)\n"
                              "stage:addEventListener(Event.TOUCHES_BEGIN, function() print('stage touched') end)\n");
    AppDelegate delegate;
    delegate.makeWindow(80, 120);
    host_init(surface.get(), 1, 80, 120, false, {project.path(), documents.path(), temp.path()});
    PlayerHost* host = host_get();
    host->setWindowScreens(delegate.window().get());
    host_drawFirstFrame();
    host_resume();

    GLImage frame = capture(host);
    EXPECT_EQ(frame.rgbaAt(5, 110), 0xff0000ffu);

    // A screen with a blue lower half and a green button on it.
    auto screen = std::make_shared<kitui::ViewController>();
    auto box = std::make_shared<kitui::View>(kitui::Rect{0, 60, 80, 60});
    box->setBackgroundColor({0, 0, 1, 1});
    auto button = std::make_shared<kitui::Button>(kitui::Rect{10, 10, 60, 30});
    button->setBackgroundColor({0, 1, 0, 1});
    int taps = 0;
    button->addTarget(kitui::ControlEvent::TouchUpInside, [&](kitui::View*) { ++taps; });
    button->setTitle("OK");
    box->addSubview(button);
    // Hangul comes from the fallback face.
    auto label = std::make_shared<kitui::Label>(kitui::Rect{40, 40, 40, 20});
    label->setText("\xed\x95\x9c\xea\xb8\x80");
    box->addSubview(label);
    screen->view()->addSubview(box);
    getRootViewController()->presentViewController(screen, false, nullptr);

    frame = capture(host);
    EXPECT_EQ(frame.rgbaAt(40, 20), 0xff0000ffu); // the stage, under the clear screen
    EXPECT_EQ(frame.rgbaAt(5, 110), 0x0000ffffu);
    EXPECT_EQ(frame.rgbaAt(12, 72), 0x00ff00ffu);
    // The title is drawn over the button.
    bool titleSeen = false;
    for (int x = 10; x < 70; ++x)
        titleSeen = titleSeen || frame.rgbaAt(x, 85) != 0x00ff00ffu;
    EXPECT_TRUE(titleSeen);
    bool hangulSeen = false;
    for (int y = 100; y < 120; ++y) {
        for (int x = 40; x < 80; ++x)
            hangulSeen = hangulSeen || frame.rgbaAt(x, y) != 0x0000ffffu;
    }
    EXPECT_TRUE(hangulSeen);
    // The screen takes touches first, even over its clear part.
    const std::string printed = tapAndPrinted(host, {{40, 85}, {40, 20}});
    EXPECT_EQ(taps, 1);
    EXPECT_EQ(printed, "");

    screen->dismissViewController(false, nullptr);
    capture(host); // the dismissal completes at this frame's clock step
    frame = capture(host);
    EXPECT_EQ(frame.rgbaAt(5, 110), 0xff0000ffu);
    EXPECT_EQ(frame.rgbaAt(40, 85), 0xff0000ffu);
    EXPECT_EQ(tapAndPrinted(host, {{40, 85}}), "stage touched\n");
    EXPECT_EQ(taps, 1);

    // A web view shows its page's text on white.
    auto page = std::make_shared<kitui::ViewController>();
    auto web = std::make_shared<kitui::WebView>();
    web->setFrame({0, 0, 80, 120});
    web->setBackgroundColor(kitui::Color::white());
    web->loadHTMLString("<title>t</title><p>Hello web page</p>", "");
    page->view()->addSubview(web);
    getRootViewController()->presentViewController(page, false, nullptr);
    frame = capture(host);
    EXPECT_EQ(frame.rgbaAt(70, 110), 0xffffffffu);
    bool textSeen = false;
    for (int y = 8; y < 30; ++y) {
        for (int x = 8; x < 72; ++x)
            textSeen = textSeen || frame.rgbaAt(x, y) != 0xffffffffu;
    }
    EXPECT_TRUE(textSeen);
    page->dismissViewController(false, nullptr);

    host_terminate();
    host_cleanup();
    surface.reset();
    SDL_Quit();
}

TEST(ScreenOverlay, PresentedScreensDrawOverTheStageAndTakeTouchesFirst)
{
    if (std::getenv(kInner)) {
        drawScreensInAWindow();
        return;
    }
    if (access("/usr/bin/xvfb-run", X_OK) != 0)
        GTEST_SKIP() << "xvfb-run is not installed";
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    const std::string command = std::string("/usr/bin/xvfb-run -a -s '-screen 0 640x480x24' /usr/bin/env ") + kInner +
                                "=1 ASAN_OPTIONS=detect_leaks=0 '" + self +
                                "' --gtest_filter=ScreenOverlay.PresentedScreensDrawOverTheStageAndTakeTouchesFirst 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buffer[4096];
    while (size_t n = fread(buffer, 1, sizeof buffer, pipe))
        output.append(buffer, n);
    const int status = pclose(pipe);
    EXPECT_EQ(status, 0) << output;
    EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
}

} // namespace
