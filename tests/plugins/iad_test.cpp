/*
 * Tests the Lua iad module against a scripted banner service. Each test installs ScriptedBanners
 * with script(), runs Lua that creates and shows banners, and then acts as the ad network by
 * calling adLoaded, adFailed, beginAction and finishAction on the views the service handed out.
 * Results are read from two places: the event lines collected in out_, and the view's position as
 * reported by onScreen. SetUp defines listen, which attaches the global show to the four banner
 * events. TearDown clears the service and resets the orientation so neither carries into the next
 * test.
 */
#include <memory>
#include <optional>
#include <vector>

#include "adbanner.h"
#include "plugintestutil.h"
#include "uitestdriver.h"

namespace {

// A banner service with the banner view class; the test plays the ad
// network on the views it made.
class ScriptedBanners : public services::AdBannerService
{
public:
    // Answering true makes the module take the service path instead of raising the "not available"
    // error that NotAvailableOnLinux expects.
    bool isAvailable() override { return true; }
    // Each call adds a new view and keeps a shared reference in views, so tests find views in
    // creation order and can reach a view after Lua has dropped its banner.
    std::shared_ptr<services::AdBannerView> makeBannerView() override
    {
        views.push_back(std::make_shared<services::AdBannerView>());
        return views.back();
    }
    std::vector<std::shared_ptr<services::AdBannerView>> views;
};

class IadTest : public PluginTest
{
protected:
    // Portrait is set before any Lua runs, so every banner is laid out starting from portrait.
    void SetUp() override
    {
        PluginTest::SetUp();
        services::setInterfaceOrientation(eInterfacePortrait);
        // This chunk must run before the next one, because listen passes the global show as every
        // listener.
        ASSERT_EQ(run(kShowEventLua), "");
        ASSERT_EQ(run(R"(
            require "iad"
            function listen(banner)
                for _, name in ipairs{"bannerAdLoaded", "bannerAdFailed", "bannerActionBegin", "bannerActionFinished"} do
                    banner:addEventListener(name, show)
                end
                return banner
            end
        )"),
                  "");
    }
    // Orientation and the banner service are set through free functions in services, so they are
    // reset here or they would carry over into later tests.
    void TearDown() override
    {
        PluginTest::TearDown();
        services::setAdBanners(nullptr);
        services::setInterfaceOrientation(eInterfacePortrait);
    }

    // Call this before iad.Banner.new, because the banner takes its view from the service
    // installed at that moment.
    std::shared_ptr<ScriptedBanners> script()
    {
        auto service = std::make_shared<ScriptedBanners>();
        services::setAdBanners(service);
        return service;
    }

    // The banner's place on screen, or nothing while it is off.
    std::optional<kitui::Rect> onScreen(const services::AdBannerView& view)
    {
        // A view without a superview is not in the hierarchy, so it counts as off screen whatever
        // its frame holds.
        if (!view.superview())
            return std::nullopt;
        return view.frame();
    }
};

} // namespace

// No service is installed here, so isAvailable is false and Banner.new raises, but the constants
// can still be read.
TEST_F(IadTest, NotAvailableOnLinux)
{
    EXPECT_EQ(output(R"(
        print(iad.isAvailable(), iad.Banner.TOP, Event.BANNER_AD_LOADED)
        print(pcall(iad.Banner.new, "top", "portrait"))
    )"),
              "false\ttop\tbannerAdLoaded\nfalse\ttest:3: iAd framework is not available.\n");
}

// Each call string is spliced into pcall's argument list, and select(2, ...) prints only the error
// message; the third case calls setAlignment with 'left' on a second fresh banner.
TEST_F(IadTest, ArgumentErrors)
{
    script();
    struct Case { const char* call; const char* message; };
    const Case cases[] = {
        {"iad.Banner.new, 'middle', 'portrait'", "Parameter 'alignment' must be one of the accepted values."},
        {"iad.Banner.new, 'top', 'sideways'", "Parameter 'orientation' must be one of the accepted values."},
        {"iad.Banner.new('top', 'portrait').setAlignment, iad.Banner.new('top', 'portrait'), 'left'",
         "Parameter 'alignment' must be one of the accepted values."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(output(std::string("print(select(2, pcall(") + c.call + ")))"), std::string("test:1: ") + c.message + "\n")
            << c.call;
}

TEST_F(IadTest, ShownAfterLoadAndLaidOut)
{
    // A 320 by 480 screen; the frames below follow from it.
    kitui::TestDriver driver({320, 480});
    auto service = script();
    ASSERT_EQ(run("banner = listen(iad.Banner.new('top', 'portrait')) banner:show()"), "");
    auto& view = *service->views.at(0);
    EXPECT_FALSE(onScreen(view)); // nothing loaded yet
    EXPECT_EQ(output("print(banner:isBannerLoaded())"), "false\n");

    out_.clear();
    view.adLoaded();
    EXPECT_EQ(out_, "bannerAdLoaded\ttype=bannerAdLoaded\n");
    // Once loaded, the banner joins the root view at the top, spanning the full 320 width with a
    // height of 50.
    EXPECT_EQ(onScreen(view), (kitui::Rect{0, 0, 320, 50}));
    EXPECT_EQ(view.superview(), driver.root()->view().get());

    ASSERT_EQ(run("banner:setAlignment('bottom')"), "");
    // Bottom alignment gives y = 480 - 50 = 430.
    EXPECT_EQ(onScreen(view), (kitui::Rect{0, 430, 320, 50}));
    ASSERT_EQ(run("banner:setAlignment('top')"), "");
    EXPECT_EQ(onScreen(view), (kitui::Rect{0, 0, 320, 50}));

    out_.clear();
    view.beginAction(true);
    view.finishAction();
    view.adFailed(3, "The operation couldn't be completed.");
    EXPECT_EQ(out_,
              "bannerActionBegin\ttype=bannerActionBegin willLeaveApplication=true\n"
              "bannerActionFinished\ttype=bannerActionFinished\n"
              "bannerAdFailed\terrorCode=3 errorDescription=The operation couldn't be completed. type=bannerAdFailed\n");
    // A failed load removes the view; the next successful load puts it back.
    EXPECT_FALSE(onScreen(view));
    view.adLoaded();
    EXPECT_TRUE(onScreen(view));
}

// In landscape on a 480 by 320 screen the banner is 32 tall, so at the bottom y = 320 - 32 = 288.
// After the switch to portrait, y = 480 - 32 = 448 and the width stays 480.
TEST_F(IadTest, LandscapeBottomFollowsTheOrientation)
{
    kitui::TestDriver driver({480, 320});
    auto service = script();
    services::setInterfaceOrientation(eInterfaceLandscapeRight);
    ASSERT_EQ(run("banner = iad.Banner.new('bottom', 'landscape') banner:show()"), "");
    auto& view = *service->views.at(0);
    view.adLoaded();
    EXPECT_EQ(onScreen(view), (kitui::Rect{0, 288, 480, 32}));
    services::setInterfaceOrientation(eInterfacePortrait); // turned to portrait: the long side is vertical
    EXPECT_EQ(onScreen(view), (kitui::Rect{0, 448, 480, 32}));
}

// hide() before the load still lets the loaded event fire and isBannerLoaded report true, but the
// view never goes on screen.
TEST_F(IadTest, HiddenBannerStaysOff)
{
    kitui::TestDriver driver;
    auto service = script();
    ASSERT_EQ(run("banner = listen(iad.Banner.new('top', 'portrait')) banner:show() banner:hide()"), "");
    auto& view = *service->views.at(0);
    view.adLoaded();
    EXPECT_EQ(out_, "bannerAdLoaded\ttype=bannerAdLoaded\n");
    EXPECT_FALSE(onScreen(view));
    EXPECT_EQ(output("print(banner:isBannerLoaded())"), "true\n");
}

// The shown set keeps a shown banner whose script let it go; a hidden one
// is collected, and its view leaves the delegate and the screen.
TEST_F(IadTest, ShownBannerOutlivesTheScriptsReference)
{
    kitui::TestDriver driver;
    auto service = script();
    ASSERT_EQ(run("listen(iad.Banner.new('top', 'portrait')):show() listen(iad.Banner.new('top', 'portrait'))"), "");
    // Lua no longer references either banner, but views still holds both views, so the calls below
    // reach each of them.
    collect();
    service->views[0]->adLoaded();
    service->views[1]->adLoaded();
    EXPECT_EQ(out_, "bannerAdLoaded\ttype=bannerAdLoaded\n");
    EXPECT_TRUE(onScreen(*service->views[0]));
    EXPECT_FALSE(onScreen(*service->views[1]));
}

// An error raised in a listener does not escape adLoaded; it is recorded in the app's error text
// instead.
TEST_F(IadTest, ListenerErrorIsReported)
{
    kitui::TestDriver driver;
    auto service = script();
    ASSERT_EQ(run("banner = iad.Banner.new('top', 'portrait') "
                  "banner:addEventListener('bannerAdLoaded', function() error('listener failed') end)"),
              "");
    service->views[0]->adLoaded();
    EXPECT_NE(app_->getError().find("listener failed"), std::string::npos) << app_->getError();
}
