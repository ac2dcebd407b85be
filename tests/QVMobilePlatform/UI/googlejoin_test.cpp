/*
 * Drives the join chooser's own Google sign-in from start to finish against the fixture's server.
 * SetUp points the config and the Google endpoints at that server, and the server's handler
 * answers the token and profile calls. Each test presents the chooser, taps its Google button and
 * then plays the browser's redirect. The first test checks the authorize parameters, the token
 * form, the keychain items, the join page filled from the profile and that no secret reaches
 * stderr. The second checks that a denied redirect only raises an alert.
 */
#include "../snsweb.h"

#include "keychainitem.h"
#include "qsviewcontrolleraddition.h"
#include "qvjoinwebviewcontroller.h"
#include "uitestdriver.h"

namespace {

// The join chooser's own Google sign-in, through the browser, against the
// test's server: its scopes and keychain item, not the connector's.
class GoogleJoin : public SnsWebTest
{
protected:
    void SetUp() override
    {
        SnsWebTest::SetUp();
        QSConfigValues config = QSConfig::get();
        config.serviceIDInfo = "QSA_0123";
        config.info["GPlusClientID"] = "join-id";
        config.info["GPlusClientSecret"] = "join-secret";
        QSConfig::set(config);
        QSSnsWebValues web;
        web.googleAuthorizeUrl = server->url("/o/oauth2/auth");
        web.googleTokenUrl = server->url("/o/oauth2/token");
        web.googleApiUrl = server->url("");
        web.googleScopePrefix = "https://scopes.test";
        QSSnsWeb::set(web);
        // The token call always grants j-tok. The profile answers only to the bearer header
        // carrying that exact token, so the join page can be filled only if the code was exchanged
        // and its token sent back. Any other path gets 404.
        server->setHandler([](const KitServer::Received& r, int) -> KitServer::Answer {
            if (r.path == "/o/oauth2/token")
                return {200, R"({"access_token":"j-tok","refresh_token":"j-ref"})"};
            if (r.path == "/plus/v1/people/me" && r.headers.count("authorization") &&
                r.headers.at("authorization") == "Bearer j-tok")
                return {200, R"({"emails":[{"value":"p@x.test"}],"displayName":"Pat"})"};
            return {404, ""};
        });
    }

    kitui::TestDriver driver;
};

TEST_F(GoogleJoin, SignsInWithItsOwnSetUpAndOpensTheJoinPage)
{
    auto chooser = QVJoinSelectViewController::initWithNibName("QVJoinSelectViewController");
    qsPresentKitFlow(*driver.root(), chooser);
    driver.advance(1);
    // Capture starts before the tap, so whatever the token exchange and the keychain write log
    // ends up in the text searched for secrets at the end.
    testing::internal::CaptureStderr();
    driver.tap("btnGPlus");
    const auto params = openedParams();
    EXPECT_EQ(param(params, "scope"), "https://scopes.test/auth/plus.login https://scopes.test/auth/plus.me profile");
    EXPECT_EQ(param(params, "client_id"), "join-id");
    EXPECT_NE(param(params, "hl"), "<absent>");
    EXPECT_EQ(redirect("code=j-code"), 200);
    auto* nav = chooser->navigationController();
    ASSERT_TRUE(pumpUntil([&] { return nav->viewControllers().size() == 2; }));
    driver.advance(1);
    auto* join = dynamic_cast<QVJoinWebViewController*>(nav->topViewController());
    ASSERT_NE(join, nullptr);
    EXPECT_EQ(join->email, "p@x.test");
    EXPECT_EQ(join->nickname, "Pat");
    EXPECT_EQ(join->birtyday, "");
    EXPECT_TRUE(driver.alerts().empty());

    // Index 0 is read as the token exchange's form, the first request the server received.
    const auto form = BrowserSignIn::parseQuery(server->received()[0].body);
    EXPECT_EQ(param(form, "code"), "j-code");
    EXPECT_EQ(param(form, "client_secret"), "join-secret");
    // The join item for service digits 0123 is 0123_QVJOIN. It is kept apart from the connector's
    // qsa item, which must stay empty.
    EXPECT_EQ(QVJoinGoogleAuth::keychainItem(std::string("0123")), "0123_QVJOIN");
    EXPECT_NE(KeychainItem("0123_QVJOIN").account().find("j-tok"), std::string::npos);
    EXPECT_EQ(KeychainItem("qsa").account(), "") << "the connector's item is not touched";
    const std::string log = testing::internal::GetCapturedStderr();
    for (const char* secret : {"j-tok", "j-ref", "j-code", "join-secret", "p@x.test"})
        EXPECT_EQ(log.find(secret), std::string::npos) << secret;
}

TEST_F(GoogleJoin, ADeniedSignInShowsLoginFailed)
{
    auto chooser = QVJoinSelectViewController::initWithNibName("QVJoinSelectViewController");
    qsPresentKitFlow(*driver.root(), chooser);
    driver.advance(1);
    driver.tap("btnGPlus");
    // The redirect itself is answered 200 even when it carries an error. The failure shows only as
    // the alert, and the chooser stays the navigation's only controller.
    EXPECT_EQ(redirect("error=access_denied"), 200);
    ASSERT_TRUE(pumpUntil([&] { return !driver.alerts().empty(); }));
    EXPECT_EQ(driver.alerts()[0].content.message, "Login failed");
    EXPECT_EQ(chooser->navigationController()->viewControllers().size(), 1u);
}

} // namespace
