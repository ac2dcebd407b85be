#include "playerhost.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "appdelegate.h"
#include "glsurface.h"
#include "hosttestutil.h"
#include "windowtestutil.h"
#include "qsdatabackupviewcontroller.h"
#include "qsviewcontrolleraddition.h"
#include "sdlwindowsurface.h"
#include "uiclock.h"
#include "uitextinput.h"
#include "uiwindow.h"

namespace {

const char* const kInner = "VELMORA_RESTORE_SCREEN_UNDER_XVFB";

// Runs in a window on a virtual X server: the restore screen over a red
// stage, written to "datarestore.png" in the working folder.
void drawRestoreScreen()
{
    WindowPlayer player;
    player.startColoured("restore", "0xff0000");
    if (!player.host)
        return;
    PlayerHost* host = player.host;

    auto screen = QSDataRestoreViewController::initWithDataRestore("Data Restore");
    qsPresentKitFlow(*getRootViewController(), screen);
    kitui::clock().advance(1); // past the slide and the backdrop's fade
    auto* boxA = screen->outlet<kitui::TextField>("backupCodeA");
    boxA->setText("ABCD");

    host->waitForDrawing();
    host->view()->requestCapture();
    host_drawFrame();
    host->waitForDrawing();
    GLImage frame;
    ASSERT_TRUE(host->view()->takeCapture(&frame));
    std::string error;
    ASSERT_TRUE(gl_writePng("datarestore.png", frame, &error)) << error;

    // The boxes are 59 wide from x 30, 8 apart, 40 high; box A has the
    // keyboard, so the panel may sit higher than its y 40. Their grey shows
    // where no text is drawn.
    const int top = static_cast<int>(boxA->convertToWindow({0, 0}).y);
    const int middle = top + 20;
    const int centres[] = {30 + 29, 97 + 29, 164 + 29, 231 + 29};
    for (int i = 1; i < 4; ++i)
        EXPECT_EQ(frame.rgbaAt(centres[i], middle), 0xd9d9d9ffu) << i;
    EXPECT_EQ(frame.rgbaAt(32, top + 2), 0xd9d9d9ffu);
    EXPECT_EQ(frame.rgbaAt(93, middle), 0xffffffffu); // between two boxes
    // The typed code is drawn in box A.
    bool textSeen = false;
    for (int x = 31; x < 89; ++x)
        textSeen = textSeen || frame.rgbaAt(x, middle) != 0xd9d9d9ffu;
    EXPECT_TRUE(textSeen);
    // The red stage, dimmed by the flow's backdrop.
    const uint8_t* dimmed = frame.pixel(4, 4);
    EXPECT_NEAR(dimmed[0], 0xb3, 2);
    EXPECT_EQ(dimmed[1], 0);

    screen->dismissViewController(false, nullptr);
}

TEST(RestoreScreen, DrawsItsFourCodeBoxesInAWindow)
{
    runInWindow(kInner, drawRestoreScreen);
}

// In a 480x320 window, with box A given the keyboard as the screen shows:
// the whole panel is in the window, its heading and boxes drawn (the
// keyboard's shift would otherwise hide them above the window's top).
void fitRestoreScreen()
{
    WindowPlayer player;
    player.width = 480;
    player.height = 320;
    player.startColoured("restore", "0xff0000");
    if (!player.host)
        return;
    auto screen = QSDataRestoreViewController::initWithDataRestore("Data Restore");
    qsPresentKitFlow(*getRootViewController(), screen);
    kitui::clock().advance(1);
    auto* boxA = screen->outlet<kitui::TextField>("backupCodeA");
    ASSERT_EQ(kitui::keyFocus(), boxA);
    kitui::clock().advance(1); // the keyboard's shift
    const kitui::View* panel = boxA->superview();
    const kitui::Point at = panel->convertToWindow({0, 0});
    const int top = static_cast<int>(at.y), bottom = static_cast<int>(at.y + panel->frame().height);
    EXPECT_GE(top, 0);
    EXPECT_LE(bottom, 320);
    const GLImage frame = captureWindowFrame(player.host);
    // The panel's white just inside its top and bottom edges, the heading
    // drawn on it, box A's grey.
    const int middle = static_cast<int>(at.x + panel->frame().width / 2);
    EXPECT_EQ(frame.rgbaAt(middle, std::max(top, 0) + 1), 0xffffffffu);
    EXPECT_EQ(frame.rgbaAt(middle, std::min(bottom, 320) - 2), 0xffffffffu);
    auto drawnIn = [&](const kitui::View* view, uint32_t ground) {
        const kitui::Point origin = view->convertToWindow({0, 0});
        int drawn = 0;
        for (int y = std::max(0, static_cast<int>(origin.y)); y < static_cast<int>(origin.y + view->frame().height); ++y)
            for (int x = static_cast<int>(origin.x); x < static_cast<int>(origin.x + view->frame().width); ++x)
                drawn += frame.rgbaAt(x, y) != ground;
        return drawn;
    };
    EXPECT_GT(drawnIn(screen->outlet("titleLabel"), 0xffffffffu), 20);
    const kitui::Point box = boxA->convertToWindow({0, 0});
    EXPECT_EQ(frame.rgbaAt(static_cast<int>(box.x) + 3, static_cast<int>(box.y + 20)), 0xd9d9d9ffu);
    screen->dismissViewController(false, nullptr);
}

TEST(RestoreScreen, FitsA480x320WindowWithTheKeyboard)
{
    runInWindow(kInner, fitRestoreScreen);
}

} // namespace
