#include "playerhost.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "fixtures/images/imagefixtures.h"
#include "hosttestutil.h"
#include "qsboardviewcontroller.h"
#include "qsshareviewcontroller.h"
#include "qsviewcontrolleraddition.h"
#include "testutil/scriptedwebfetcher.h"
#include "uiwindow.h"
#include "windowtestutil.h"

namespace {

const char* const kInner = "VELMORA_KIT_ART_UNDER_XVFB";

struct Rgb
{
    int r, g, b;
};

Rgb rgbOf(uint32_t rgba)
{
    return {static_cast<int>(rgba >> 24), static_cast<int>(rgba >> 16 & 0xff), static_cast<int>(rgba >> 8 & 0xff)};
}

::testing::AssertionResult near(uint32_t rgba, Rgb want)
{
    const Rgb got = rgbOf(rgba);
    if (std::abs(got.r - want.r) > 3 || std::abs(got.g - want.g) > 3 || std::abs(got.b - want.b) > 3)
        return ::testing::AssertionFailure() << std::hex << rgba;
    return ::testing::AssertionSuccess();
}

// The kit's art from the player's own folder, a project that copied none of
// it except one share icon of its own, which wins: the share targets and the
// banner's go button drawn in a window.
void drawTheKitArt()
{
    TempDir project, documents, temp;
    project.write("luafiles.txt", "main.lua\n");
    project.write("main.lua", "application:setBackgroundColor(0x000000)\n");
    ASSERT_TRUE(imagefixtures::writeRgbPng(project.file("btn_share_line_.png"), 48, 48,
                                           std::vector<uint8_t>(48 * 48 * 3, 200)));
    WindowPlayer player;
    player.start("kit art", project, documents, temp);
    if (!player.host)
        return;
    PlayerHost* host = player.host;

    auto share = QSShareViewController::initWithTitle("Velmora", "Play with me", "https://game.test/", nullptr);
    qsModal(*getRootViewController(), share, false);
    captureWindowFrame(host);
    const GLImage sheet = captureWindowFrame(host);
    // Two rows of three 48-point targets on the white sheet, each its own
    // colour left of its mark; LINE's is the project's grey square.
    const struct
    {
        const char* target;
        int x, y;
        Rgb colour;
    } targets[] = {
        {"band", 36, 310, {120, 90, 200}},   {"facebook", 136, 310, {59, 89, 152}}, {"line", 236, 310, {200, 200, 200}},
        {"twitter", 36, 390, {29, 161, 242}}, {"sms", 136, 390, {40, 140, 210}},     {"email", 236, 390, {110, 110, 120}},
    };
    for (const auto& t : targets) {
        EXPECT_TRUE(near(sheet.rgbaAt(t.x + 5, t.y + 24), t.colour)) << t.target;
        EXPECT_TRUE(near(sheet.rgbaAt(t.x - 4, t.y + 24), {255, 255, 255})) << t.target;
    }
    // A white mark inside each tile but the project's plain one.
    for (const auto& t : targets) {
        bool mark = false;
        for (int y = t.y + 12; y < t.y + 36; ++y)
            for (int x = t.x + 12; x < t.x + 36; ++x)
                mark = mark || near(sheet.rgbaAt(x, y), {255, 255, 255});
        EXPECT_EQ(mark, std::string(t.target) != "line") << t.target;
    }
    share->dismissViewController(false, nullptr);
    captureWindowFrame(host);

    // The banner's go button: amber behind dark text that reads "Go to shop".
    ScriptedWebFetcher net;
    auto banners = std::make_shared<QSBannerArray>();
    auto banner = std::make_shared<QSBanner>();
    banner->buttonText = "Go to shop";
    banners->addObject(banner);
    auto bannerScreen = QSFullBannerViewController::initWithBannerList(banners);
    qsModal(*getRootViewController(), bannerScreen, false);
    captureWindowFrame(host);
    const GLImage go = captureWindowFrame(host);
    // The button spans x 80-240, y 370-410; its arrow sits at its left.
    const Rgb amber = rgbOf(go.rgbaAt(236, 390));
    EXPECT_GT(amber.r, 230);
    EXPECT_GT(amber.g, 150);
    EXPECT_LT(amber.b, 110);
    EXPECT_TRUE(near(go.rgbaAt(91, 390), {60, 45, 20}));
    int text = 0, background = 0;
    for (int y = 372; y < 408; ++y)
        for (int x = 124; x < 232; ++x) {
            const Rgb c = rgbOf(go.rgbaAt(x, y));
            text += c.r < 100 && c.g < 100 && c.b < 100;
            background += c.r > 230 && c.b < 110;
        }
    EXPECT_GT(text, 60);
    EXPECT_GT(background, text * 4);
    // The "do not show today" toggle shows its box on the dark screen.
    bool box = false;
    for (int x = 10; x < 50; ++x)
        box = box || near(go.rgbaAt(x, 438), {255, 255, 255});
    EXPECT_TRUE(box);
    if (const char* shot = std::getenv("VELMORA_KIT_ART_SCREENSHOT")) {
        EXPECT_TRUE(gl_writePng(std::string(shot) + "-share.png", sheet));
        EXPECT_TRUE(gl_writePng(std::string(shot) + "-banner.png", go));
    }
    bannerScreen->dismissViewController(false, nullptr);
    captureWindowFrame(host);
}

TEST(KitArt, ShareTargetsAndTheBannersGoButtonDrawnWithoutCopiedArt)
{
    runInWindow(kInner, drawTheKitArt);
}

} // namespace
