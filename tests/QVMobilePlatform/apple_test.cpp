#include "qsapple.h"

#include "gamecenterlocalplayer.h"
#include "uitestdriver.h"

#include <gtest/gtest.h>

using services::GameCenterLocalPlayer;

TEST(GameCenterConnector, ShowsGameCentersScreenAndReportsNothing)
{
    kitui::TestDriver driver;
    auto apple = std::make_shared<QSApple>();
    int completions = 0;
    auto count = [&completions](int32_t, const std::string&, const std::optional<nlohmann::json>&) { ++completions; };
    auto countFriends = [&completions](int32_t, const std::string&, bool, std::shared_ptr<QSSnsUserArray>) {
        ++completions;
    };

    // Outside tests Game Center never answers.
    GameCenterLocalPlayer::setAuthenticator(nullptr);
    apple->loginWithParentViewController(driver.root().get(), count);
    EXPECT_EQ(driver.root()->presentedViewController(), nullptr);

    // Game Center asks the player to sign in: its screen goes over the parent.
    auto screen = std::make_shared<kitui::ViewController>();
    GameCenterLocalPlayer::setAuthenticator(
        [&screen](GameCenterLocalPlayer& player) { player.callAuthenticateHandler(screen, std::nullopt); });
    apple->loginWithParentViewController(driver.root().get(), count);
    EXPECT_EQ(driver.root()->presentedViewController(), screen.get());
    driver.advance(1);
    driver.root()->dismissViewController(false, nullptr);
    driver.advance(1);

    // Already signed in (and a repeated call): nothing is shown.
    GameCenterLocalPlayer::setAuthenticator([](GameCenterLocalPlayer& player) {
        player.setAuthenticated(true);
        player.callAuthenticateHandler(nullptr, std::nullopt);
        player.callAuthenticateHandler(nullptr, std::string("again"));
    });
    apple->loginWithParentViewController(driver.root().get(), count);
    EXPECT_EQ(driver.root()->presentedViewController(), nullptr);

    apple->logoutWithCompleteBlock(count);
    apple->getUserinfoWithCompleteBlock(count);
    apple->getAccessTokenWithCompleteBlock(count);
    apple->isConnectWithCompleteBlock(count);
    apple->getFriendsWithNextPage(false, countFriends);
    apple->getFriendsAllWithCompleteBlock(countFriends);
    EXPECT_EQ(completions, 0);
    EXPECT_EQ(apple->serviceName(), "apple");
    GameCenterLocalPlayer::setAuthenticator(nullptr);
    GameCenterLocalPlayer::localPlayer().setAuthenticated(false);
}
