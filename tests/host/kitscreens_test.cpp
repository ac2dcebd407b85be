#include "playerhost.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "appdelegate.h"
#include "glsurface.h"
#include "hosttestutil.h"
#include "qsloginselectviewcontroller.h"
#include "qsviewcontrolleraddition.h"
#include "sdlwindowsurface.h"
#include "uiclock.h"
#include "uiwindow.h"
#include "windowtestutil.h"

namespace {

const char* const kInner = "VELMORA_KIT_SCREENS_UNDER_XVFB";

std::string readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Within a few units of the colour, opaque.
::testing::AssertionResult near(uint32_t rgba, int r, int g, int b)
{
    const int got[] = {static_cast<int>(rgba >> 24), static_cast<int>(rgba >> 16 & 0xff),
                       static_cast<int>(rgba >> 8 & 0xff)};
    const int want[] = {r, g, b};
    for (int i = 0; i < 3; ++i)
        if (std::abs(got[i] - want[i]) > 3)
            return ::testing::AssertionFailure() << std::hex << rgba;
    return ::testing::AssertionSuccess();
}

// Runs in a window on a virtual X server (the outer test starts it there):
// the login icon grid, five icons, portrait 320 x 480.
void drawTheIconGrid()
{
    // The kit's art goes with the project, as a game ships it.
    TempDir project, documents, temp;
    project.write("luafiles.txt", "main.lua\n");
    project.write("main.lua", "application:setBackgroundColor(0xffffff)\n");
    const std::vector<std::string> items = {"FaceBook", "GooglePlus", "Twitter", "QuarnCom", "Naver"};
    const std::filesystem::path art = std::filesystem::path(VELMORA_SOURCE_DIR) / "QVMobilePlatform/resources/images";
    for (const char* icon : {"btn_account_facebook", "btn_account_google", "btn_account_twitter",
                             "btn_account_quarn", "btn_account_naver"})
        project.write(std::string(icon) + ".png", readFile(art / (std::string(icon) + ".png")));

    WindowPlayer player;
    player.start("kit screens", project, documents, temp);
    if (!player.host)
        return;
    PlayerHost* host = player.host;
    captureWindowFrame(host);

    auto grid = QSLoginATypeSelectViewController::initWithNibName("QSLoginATypeSelectViewController", items, nullptr);
    qsPresentKitFlow(*getRootViewController(), grid);
    kitui::clock().advance(1);
    GLImage frame = captureWindowFrame(host);
    frame = captureWindowFrame(host);
    if (const char* shot = std::getenv("VELMORA_KIT_SCREENSHOT")) {
        EXPECT_TRUE(gl_writePng(shot, frame));
    }

    // Each icon's own colour, left of its letter; rows at y 164 and 246,
    // the second centred under the first.
    const struct
    {
        int x, y, r, g, b;
    } icons[] = {
        {43, 164, 59, 89, 152}, {125, 164, 221, 75, 57}, {207, 164, 29, 161, 242},
        {84, 246, 240, 140, 20}, {166, 246, 30, 200, 0},
    };
    for (const auto& icon : icons) {
        EXPECT_TRUE(near(frame.rgbaAt(icon.x + 8, icon.y + 35), icon.r, icon.g, icon.b)) << icon.x << "," << icon.y;
        // Its letter is white.
        bool letter = false;
        for (int y = 14; y < 56; ++y)
            for (int x = 20; x < 50; ++x)
                letter = letter || near(frame.rgbaAt(icon.x + x, icon.y + y), 255, 255, 255);
        EXPECT_TRUE(letter) << icon.x << "," << icon.y;
    }
    // Between the icons the dimmed screen shows, not an icon.
    EXPECT_FALSE(near(frame.rgbaAt(43 + 75, 164 + 35), 59, 89, 152));
    EXPECT_FALSE(near(frame.rgbaAt(84 - 5, 246 + 35), 240, 140, 20));

    grid->dismissViewController(false, nullptr);
    captureWindowFrame(host);
}

TEST(KitScreens, IconGridDrawsItsIconsInAWindow)
{
    runInWindow(kInner, drawTheIconGrid);
}

} // namespace
