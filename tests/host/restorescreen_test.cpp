#include "playerhost.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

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
#include "uiwindow.h"

namespace {

const char* const kInner = "VELMORA_RESTORE_SCREEN_UNDER_XVFB";

// Runs in a window on a virtual X server: the restore screen over a red
// stage, written to "datarestore.png" in the working folder.
void drawRestoreScreen()
{
    TempDir project, documents, temp;
    project.write("luafiles.txt", "main.lua\n");
    project.write("main.lua", "application:setBackgroundColor(0xff0000)\n");
    WindowPlayer player;
    player.start("restore", project, documents, temp);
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

} // namespace
