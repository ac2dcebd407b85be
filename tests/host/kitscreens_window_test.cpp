#include "playerhost.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "appdelegate.h"
#include "glsurface.h"
#include "hosttestutil.h"
#include "fixtures/images/imagefixtures.h"
#include "qsboardviewcontroller.h"
#include "qscustomerserviceviewcontroller.h"
#include "testutil/scriptedwebfetcher.h"
#include "qsviewcontrolleraddition.h"
#include "sdlwindowsurface.h"
#include "uiclock.h"
#include "uiwindow.h"
#include "windowtestutil.h"

namespace {

const char* const kInner = "VELMORA_KIT_SCREENS_UNDER_XVFB";

GLImage capture(PlayerHost* host)
{
    return captureWindowFrame(host);
}

// The customer-service screen of a game rated 15, drawn in a window on a
// virtual X server and kept as "customerservice.png" in the working folder;
// then a banner's fetched picture.
void drawCustomerServiceInAWindow()
{
    TempDir project, documents, temp;
    project.write("luafiles.txt", "main.lua\n");
    project.write("main.lua", "application:setBackgroundColor(0x000000)\n");
    WindowPlayer player;
    player.start("kit", project, documents, temp);
    if (!player.host)
        return;
    PlayerHost* host = player.host;

    auto info = std::make_shared<QSGetSvcInfoForCSResult>();
    info->result = std::make_shared<QSGetSvcInfoForCSResultSet>();
    info->result->grbRating = 15;
    info->result->grbField = std::vector<std::string>{"폭력성", "사행성"};
    info->result->title = "벨모라";
    info->result->company = "Quarn";
    info->result->companyNo = "2026-15";
    info->result->tel = "1588-0000";
    info->result->items = std::make_shared<QSCSMetaItemArray>();
    for (const char* title : {"공지사항", "FAQ", "1:1 문의"}) {
        auto item = std::make_shared<QSCSMetaItem>();
        item->type = "sdk";
        item->title = title;
        info->result->items->addObject(item);
    }
    auto screen = QSCustomerServiceViewController::initWithGetSvcInfoForCSResult(info);
    qsModal(*getRootViewController(), screen, false);
    capture(host);
    const GLImage frame = capture(host);
    std::string error;
    EXPECT_TRUE(gl_writePng("customerservice.png", frame, &error)) << error;

    // The information table is amber, its separators darker; the page white.
    EXPECT_EQ(frame.rgbaAt(13, 150), 0xffcc00ffu);
    EXPECT_EQ(frame.rgbaAt(160, 161), 0xcca300ffu);
    EXPECT_EQ(frame.rgbaAt(5, 300), 0xffffffffu);
    // The grade's text is drawn on the table.
    bool gradeSeen = false;
    for (int y = 186; y < 211; ++y)
        for (int x = 116; x < 300; ++x)
            gradeSeen = gradeSeen || frame.rgbaAt(x, y) != 0xffcc00ffu;
    EXPECT_TRUE(gradeSeen);

    screen->dismissViewController(false, nullptr);
    capture(host);

    // A banner's picture, fetched and decoded by the engine, shows over its
    // page: a red image fitted to the picture's area.
    ScriptedWebFetcher net;
    auto red = std::vector<uint8_t>(4 * 2 * 3, 0);
    for (size_t i = 0; i < red.size(); i += 3)
        red[i] = 255;
    ASSERT_TRUE(imagefixtures::writeRgbPng(temp.file("red.png"), 4, 2, red));
    net.page("https://img.test/red.png", temp.read("red.png"));
    auto banners = std::make_shared<QSBannerArray>();
    auto banner = std::make_shared<QSBanner>();
    banner->imgURL = "https://img.test/red.png";
    banners->addObject(banner);
    auto bannerScreen = QSFullBannerViewController::initWithBannerList(banners);
    qsModal(*getRootViewController(), bannerScreen, false);
    capture(host);
    net.deliver();
    capture(host);
    const GLImage shown = capture(host);
    EXPECT_EQ(shown.rgbaAt(160, 232), 0xff0000ffu);
    bannerScreen->dismissViewController(false, nullptr);
    capture(host);

}

TEST(KitScreensWindow, CustomerServiceRated15AndABannerPicture)
{
    if (std::getenv(kInner)) {
        drawCustomerServiceInAWindow();
        return;
    }
    if (!hasXvfbRun())
        GTEST_SKIP() << "xvfb-run is not installed";
    runUnderXvfb(kInner);
}

} // namespace
