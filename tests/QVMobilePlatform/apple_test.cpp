/*
 * Checks that QSApple's login only puts Game Center's sign-in screen over the parent view
 * controller and never calls its completion, and that its other calls neither complete nor reach
 * Game Center. A ScriptedGameCenter installed with services::setGameCenter answers authentication.
 * Each step runs one login and a gevent_tick, then looks at the root's presented controller.
 */
#include "qsapple.h"

#include "gamecenter.h"
#include "gamecenterlocalplayer.h"
#include "gevent.h"
#include "uitestdriver.h"

#include <gtest/gtest.h>

namespace {

// Game Center as a test scripts it: each authentication is answered with
// the scripted results, in order.
class ScriptedGameCenter : public services::GameCenterService
{
public:
    bool isAvailable() override { return true; }
    // Counts every request but answers only Authenticate. It calls the completion once per
    // scripted answer, in order, before returning, so two answers mean two completions from one
    // request.
    void request(const services::GameCenterRequest& request, Completion completion) override
    {
        ++requests;
        if (request.kind != services::GameCenterRequest::Authenticate)
            return;
        for (const auto& answer : answers)
            completion(answer);
    }

    // Counts requests of every kind, so the test can show that calls other than login never reach
    // Game Center.
    int requests = 0;
    std::vector<services::GameCenterResult> answers;
};

} // namespace

TEST(GameCenterConnector, ShowsGameCentersScreenAndReportsNothing)
{
    kitui::TestDriver driver;
    auto apple = std::make_shared<QSApple>();
    int completions = 0;
    auto count = [&completions](int32_t, const std::string&, const std::optional<nlohmann::json>&) { ++completions; };
    auto countFriends = [&completions](int32_t, const std::string&, bool, std::shared_ptr<QSSnsUserArray>) {
        ++completions;
    };

    // Outside tests Game Center is not there: nothing happens.
    services::setGameCenter(nullptr);
    // With no service installed, login must present nothing.
    apple->loginWithParentViewController(driver.root().get(), count);
    gevent_tick();
    EXPECT_EQ(driver.root()->presentedViewController(), nullptr);

    // Game Center asks the player to sign in: its screen goes over the parent.
    auto gameCenter = std::make_shared<ScriptedGameCenter>();
    services::setGameCenter(gameCenter);
    auto screen = std::make_shared<kitui::ViewController>();
    services::GameCenterResult wantsSignIn;
    wantsSignIn.viewController = screen;
    gameCenter->answers = {wantsSignIn};
    apple->loginWithParentViewController(driver.root().get(), count);
    gevent_tick();
    EXPECT_EQ(driver.root()->presentedViewController(), screen.get());
    // The sign-in answer carries no localPlayer, so the shared local player stays unauthenticated.
    EXPECT_FALSE(services::GameCenterLocalPlayer::localPlayer().isAuthenticated());
    driver.advance(1);
    // Dismissing the sign-in screen, with a driver tick on each side, leaves the root bare for the
    // next step's nullptr check.
    driver.root()->dismissViewController(false, nullptr);
    driver.advance(1);

    // Already signed in, answered twice: nothing is shown.
    services::GameCenterResult signedIn;
    signedIn.localPlayer = services::GameCenterPlayer{"G:1", "me"};
    gameCenter->answers = {signedIn, signedIn};
    apple->loginWithParentViewController(driver.root().get(), count);
    gevent_tick();
    EXPECT_EQ(driver.root()->presentedViewController(), nullptr);
    EXPECT_TRUE(services::GameCenterLocalPlayer::localPlayer().isAuthenticated());
    // There is one request per login with this service: the sign-in step and this one. The second
    // scripted answer adds no request.
    EXPECT_EQ(gameCenter->requests, 2);

    apple->logoutWithCompleteBlock(count);
    apple->getUserinfoWithCompleteBlock(count);
    apple->getAccessTokenWithCompleteBlock(count);
    apple->isConnectWithCompleteBlock(count);
    apple->getFriendsWithNextPage(false, countFriends);
    apple->getFriendsAllWithCompleteBlock(countFriends);
    gevent_tick();
    // This count includes the logins' completions, so none of QSApple's calls reported back.
    EXPECT_EQ(completions, 0);
    EXPECT_EQ(gameCenter->requests, 2);
    EXPECT_EQ(apple->serviceName(), "apple");
    services::setGameCenter(nullptr);
}
