/*
 * Checks how AppDelegate routes launch payloads, received notifications, opened URLs and push
 * tokens. Each fixture installs a RecordingKit as the account-kit services in SetUp and removes it
 * in TearDown, so the kit's recorded calls show what was forwarded. The delegate's push bundle is
 * the JSON text kept for the game, and tests read it through pushBundle or consume it with
 * takePushBundle. The last test runs a LocalNotificationCenter with a test clock and a store
 * writer that must be drained before due notifications reach the delegate.
 */
#include "appdelegate.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "localnotifications.h"
#include "storewriter.h"

#include "uiviewcontroller.h"
#include "uiwindow.h"

namespace {

// Records each call as one string, so a test can compare both the order and the content of what
// the delegate forwarded; handles sets what handleURL returns.
class RecordingKit : public AccountKitServices
{
public:
    std::vector<std::string> calls;
    bool handles = false;
    bool handleURL(const std::string& url, const std::string& source) override
    {
        calls.push_back("url " + url + " " + source);
        return handles;
    }
    void registerPush(const std::vector<uint8_t>& token) override { calls.push_back("token " + std::to_string(token.size())); }
    void notifyPushMessage(const std::string& json) override { calls.push_back("push " + json); }
};

class AppDelegateTest : public ::testing::Test
{
protected:
    void SetUp() override { accountkit_setServices(&kit_); }
    void TearDown() override { accountkit_setServices(nullptr); }
    RecordingKit kit_;
    AppDelegate delegate_;
};

} // namespace

TEST_F(AppDelegateTest, LaunchPayload)
{
    const nlohmann::json remote = {{"aps", "remote"}};
    const nlohmann::json local = {{"id", 7}};
    // With both a remote and a local payload, the local one becomes the push bundle.
    delegate_.didFinishLaunching(&remote, &local);
    EXPECT_EQ(delegate_.pushBundle(), std::optional<std::string>("{\"id\":7}"));

    AppDelegate plain;
    plain.didFinishLaunching(&remote, nullptr);
    EXPECT_EQ(plain.pushBundle(), std::optional<std::string>("{\"aps\":\"remote\"}"));
    AppDelegate none;
    none.didFinishLaunching(nullptr, nullptr);
    EXPECT_FALSE(none.pushBundle());
}

TEST_F(AppDelegateTest, NotificationsByState)
{
    delegate_.setPushBundleWithUserInfo({{"first", 1}});
    delegate_.didReceiveNotification({{"a", 1}}, AppDelegate::Active);
    EXPECT_EQ(delegate_.pushBundle(), std::optional<std::string>("{\"first\":1}"));
    // Only the active notification reaches the kit; the inactive one becomes the bundle, replacing
    // the earlier one.
    delegate_.didReceiveNotification({{"b", 2}}, AppDelegate::Background);
    delegate_.didReceiveNotification({{"c", 3}}, AppDelegate::Inactive);
    EXPECT_EQ(delegate_.pushBundle(), std::optional<std::string>("{\"c\":3}"));
    EXPECT_EQ(kit_.calls, std::vector<std::string>{"push {\"a\":1}"});
    // Resigning active clears the bundle.
    delegate_.willResignActive();
    EXPECT_FALSE(delegate_.pushBundle());
}

TEST_F(AppDelegateTest, UrlsAndTokens)
{
    // openURL returns whatever the kit's handleURL returns, and it forwards the call even when the
    // kit declines it.
    EXPECT_FALSE(delegate_.openURL("fb123://authorize", "com.example"));
    kit_.handles = true;
    EXPECT_TRUE(delegate_.openURL("fb123://authorize", "com.example"));
    delegate_.didRegisterForRemoteNotifications({1, 2, 3});
    EXPECT_EQ(kit_.calls, (std::vector<std::string>{"url fb123://authorize com.example",
                                                     "url fb123://authorize com.example", "token 3"}));
    // With no services installed, openURL reports false.
    accountkit_setServices(nullptr);
    EXPECT_FALSE(delegate_.openURL("fb123://authorize", "com.example"));
}

TEST_F(AppDelegateTest, PushTextTakenOnce)
{
    std::string text = "untouched";
    // With no bundle, the output text is left as it was.
    EXPECT_FALSE(delegate_.takePushBundle(&text));
    EXPECT_EQ(text, "untouched");
    delegate_.didReceiveNotification({{"id", 1}}, AppDelegate::Inactive);
    // A successful take hands over the text and clears the bundle, so a second take fails.
    EXPECT_TRUE(delegate_.takePushBundle(&text));
    EXPECT_EQ(text, "{\"id\":1}");
    EXPECT_FALSE(delegate_.pushBundle());
    EXPECT_FALSE(delegate_.takePushBundle(&text));
}

// The window the kit presents over: the screen's size, the game's root
// controller, gone with the delegate.
TEST(AppDelegateWindow, RootViewControllerLivesWithTheDelegate)
{
    {
        // Scoped, so that the window checks after the block show the window is released along with
        // the delegate.
        AppDelegate delegate;
        EXPECT_EQ(getRootViewController(), nullptr);
        delegate.makeWindow(320, 480);
        ASSERT_NE(delegate.window(), nullptr);
        EXPECT_EQ(kitui::mainWindow(), delegate.window());
        EXPECT_EQ(delegate.window()->bounds(), (kitui::Rect{0, 0, 320, 480}));
        ASSERT_NE(getRootViewController(), nullptr);
        EXPECT_EQ(getRootViewController()->view()->superview(), delegate.window().get());
        EXPECT_FALSE(delegate.window()->showsOverlay());
        EXPECT_FALSE(delegate.window()->handleTouch(kitui::TouchPhase::Began, {10, 10}));
    }
    EXPECT_EQ(kitui::mainWindow(), nullptr);
    EXPECT_EQ(kitui::systemVersion(), "8.0");
}

TEST_F(AppDelegateTest, DueLocalNotificationsArriveAsReceivedOnes)
{
    char pattern[] = "/tmp/appdelegate.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    // Captured by reference as the center's clock, so the test moves time by assigning to it.
    double now = 1000;
    auto center = std::make_shared<services::LocalNotificationCenter>(std::string(pattern) + "/local.json",
                                                                      [&now] { return now; });
    services::setLocalNotifications(center);
    const auto schedule = [&](int id, std::optional<double> date) {
        services::LocalNotification n;
        n.fireDate = date;
        n.userInfo = {{"notificationID", id}};
        center->scheduleLocalNotification(n);
    };
    // At 1000 only the undated one (2) counts as due, and 1 and 3 are still in the future.
    schedule(1, 1010);
    schedule(2, std::nullopt);
    schedule(3, 1020);

    // A due one comes once the store's writer has taken it from the file.
    const auto deliverDue = [&](AppDelegate::State state) {
        delegate_.deliverDueLocalNotifications(state);
        storewriter::drain();
        delegate_.deliverDueLocalNotifications(state);
    };
    // Active: the kit gets each as a push; inactive: the last is the push text.
    deliverDue(AppDelegate::Active);
    EXPECT_EQ(kit_.calls, std::vector<std::string>{"push {\"notificationID\":2}"});
    // At 1030 both 1 and 3 are due, and inactive delivery leaves the last one, 3, as the bundle
    // without calling the kit.
    now = 1030;
    deliverDue(AppDelegate::Inactive);
    EXPECT_EQ(delegate_.pushBundle(), std::optional<std::string>("{\"notificationID\":3}"));
    EXPECT_EQ(kit_.calls.size(), 1u);
    EXPECT_TRUE(center->scheduledLocalNotifications().empty());

    services::setLocalNotifications(nullptr);
    // Drains the writer before the folder is removed, so that queued writes finish first.
    storewriter::drain();
    std::filesystem::remove_all(pattern);
}
