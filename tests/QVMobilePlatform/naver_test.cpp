/*
 * Drives the Naver sign-in channel against a local test server. Sign-in opens a browser URL, the
 * test answers by redirecting back through the URL entry into the account's handleURL, and the
 * channel then exchanges the code for tokens at the server. The server chooses its answer by the
 * posted grant_type from the answers map, which a test may change. Tokens live in a keychain item
 * that hold() writes directly and getAccessToken reads. SetUp swaps the account's channel for one
 * built here, and TearDown puts the saved one back.
 */
#include "qsnaverchannel.h"

#include "gclock.h"
#include "keychainitem.h"
#include "qsaccount.h"
#include "snsweb.h"
#include "urlentry.h"

#include <sys/stat.h>

#include <ctime>

namespace {

// The Naver connector against the local server, its answers coming back
// through the application's URL entry and the account's URL routing.
class NaverTest : public SnsWebTest
{
protected:
    void SetUp() override
    {
        SnsWebTest::SetUp();
        QSConfigValues config = QSConfig::get();
        config.info["NAVER_OAUTH_CALLBACK_URL"] = "naverapp";
        QSConfig::set(config);
        QSSnsWebValues web;
        // Both endpoints point at the local server, so no request leaves the machine.
        web.naverAuthorizeUrl = server->url("/nid/authorize");
        web.naverTokenUrl = server->url("/nid/token");
        QSSnsWeb::set(web);
        // Answers are looked up by the grant_type in the posted form; a grant with no entry gets
        // 404 and an empty body.
        server->setHandler([this](const KitServer::Received& r, int) -> KitServer::Answer {
            const std::string grant = param(BrowserSignIn::parseQuery(r.body), "grant_type");
            const auto it = answers.find(grant);
            return it == answers.end() ? KitServer::Answer{404, ""} : it->second;
        });
        account = QSAccount::getInstance(std::string("1234"));
        // The account instance is shared, so its channel is saved here and restored in TearDown.
        saved = account->naver;
        naver = std::make_shared<QSNaverChannel>("nid", "nsecret", "naverapp", "Game");
        account->naver = naver;
        // Each URL the app receives is logged in entered, and whether handleURL claimed it is
        // logged in answered.
        services::setUrlEntry([this](const std::string& url, const std::string& source) {
            entered.push_back(url);
            const bool handled = account->handleURL(url, source);
            answered.push_back(handled);
            return handled;
        });
    }

    void TearDown() override
    {
        // Cleared first, because the entry lambda captures this and must not outlive the fixture.
        services::setUrlEntry(nullptr);
        account->naver = saved;
        // Undoes any manual clock a test set, as ForeignAnswersAndTimeOut does.
        clockClearManualTime();
        SnsWebTest::TearDown();
    }

    // Writes a token set straight into the keychain item as JSON; expiresAt is a time in seconds,
    // so 0 or 1000 is long past while time(nullptr)+3600 is still valid.
    static void hold(const std::string& token, const std::string& refresh, int64_t expiresAt)
    {
        KeychainItem(QSNaverLoginConnection::kKeychainItem)
            .setAccount(nlohmann::json{{"accessToken", token}, {"refreshToken", refresh}, {"expiresAt", expiresAt}}
                            .dump());
    }

    // Asks for the token and pumps until the first callback, so a refresh that needs the server
    // has finished; if no callback comes, the expectation fails.
    Reply token()
    {
        Reply reply;
        naver->getAccessTokenWithCompleteBlock(recorder(reply));
        EXPECT_TRUE(pumpUntil([&] { return reply.calls > 0; }));
        return reply;
    }

    // Default server answers per grant type: the code exchange, a refresh that returns only a new
    // access token, and a deletion that reports success.
    std::map<std::string, KitServer::Answer> answers = {
        {"authorization_code", {200, R"({"access_token":"NT","refresh_token":"NR","expires_in":3600})"}},
        {"refresh_token", {200, R"({"access_token":"NT2","expires_in":3600})"}},
        {"delete", {200, R"({"access_token":"NT","result":"success"})"}},
    };
    QSAccount* account = nullptr;
    std::shared_ptr<QSSns> saved;
    std::shared_ptr<QSNaverChannel> naver;
    std::vector<std::string> entered;
    std::vector<bool> answered;
};

} // namespace

TEST_F(NaverTest, SignIn)
{
    // Stderr is captured for the whole test so the end can check that no token, code or secret was
    // logged.
    testing::internal::CaptureStderr();
    const struct
    {
        const char* browser; // the browser's answer after the state
        // The server's answer to the code exchange; it is empty where the case fails before any
        // exchange.
        KitServer::Answer exchange;
        int32_t code;
        const char* message;
        const char* token; // after it
    } cases[] = {
        {"code=c0de", {200, R"({"access_token":"NT","refresh_token":"NR","expires_in":3600})"}, 0, "", "NT"},
        {"error=access_denied", {}, 10006, "Login cancel", ""},
        {"error=server_error", {}, 32003, "login failed to NAVER", ""},
        {"code=c0de", {400, R"({"error":"invalid_request"})"}, 32003, "login failed to NAVER", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.browser);
        // A token is held first so each case can check that starting sign-in clears it at once.
        hold("held", "r", 0);
        answers["authorization_code"] = c.exchange;
        entered.clear();
        answered.clear();
        Reply reply;
        // Cleared so exactly one opened URL per case is counted.
        gdevice_clearOpenedUrls();
        naver->loginWithParentViewController(nullptr, recorder(reply));
        EXPECT_FALSE(naver->getAccessToken()) << "a held token is reset first";
        ASSERT_EQ(gdevice_getOpenedUrls().size(), 1u);
        EXPECT_EQ(param(openedParams(), "client_id"), "nid");
        redirect(c.browser);
        ASSERT_TRUE(pumpUntil([&] { return reply.calls > 0; }));
        EXPECT_EQ(reply.calls, 1);
        EXPECT_EQ(reply.code, c.code);
        EXPECT_EQ(reply.message, c.message);
        // Sign-in reports no data, even on success.
        EXPECT_FALSE(reply.data);
        EXPECT_EQ(naver->getAccessToken().value_or(""), c.token);
        ASSERT_EQ(entered.size(), 1u);
        EXPECT_EQ(entered[0].rfind("naverapp://thirdPartyLoginResult?", 0), 0u) << entered[0];
        // handleURL returns false for the callback, yet the sign-in still completes through it.
        EXPECT_EQ(answered, std::vector<bool>{false});
    }
    // The first case is the first to reach the server, so received()[0] is its exchange; its form
    // carries the code and the client secret.
    const auto exchange = BrowserSignIn::parseQuery(server->received()[0].body);
    EXPECT_EQ(param(exchange, "code"), "c0de");
    EXPECT_EQ(param(exchange, "client_secret"), "nsecret");

    // The token is a keychain item private to the player.
    struct stat info{};
    ASSERT_EQ(stat(KeychainItem::storagePath().c_str(), &info), 0);
    // Only the owner's read and write permission bits are set.
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    const std::string log = testing::internal::GetCapturedStderr();
    // None of the secrets may appear anywhere in stderr.
    for (const char* secret : {"NT", "NR", "c0de", "nsecret"})
        EXPECT_EQ(log.find(secret), std::string::npos) << secret;
}

TEST_F(NaverTest, ForeignAnswersAndTimeOut)
{
    // An answer whose state is not the running sign-in's fails it.
    Reply reply;
    naver->loginWithParentViewController(nullptr, recorder(reply));
    // A state that does not match makes handleURL return false and fails the running sign-in with
    // 32003 before any exchange.
    EXPECT_FALSE(account->handleURL("naverapp://thirdPartyLoginResult?code=x&state=forged", ""));
    EXPECT_EQ(reply.code, 32003);
    EXPECT_TRUE(server->received().empty());

    // A browser that never answers ends as a cancel.
    clockSetManualTime(100);
    reply = Reply();
    naver->loginWithParentViewController(nullptr, recorder(reply));
    clockSetManualTime(100 + QSSnsWeb::get().signInTimeoutSeconds + 1);
    ASSERT_TRUE(pumpUntil([&] { return reply.calls > 0; }));
    EXPECT_EQ(reply.code, 10006);
    EXPECT_EQ(reply.message, "Login cancel");
}

TEST_F(NaverTest, TokenRefreshDeletionAndSignOut)
{
    // A token still valid comes at once, with no request.
    hold("VT", "RF", static_cast<int64_t>(time(nullptr)) + 3600);
    Reply reply;
    naver->getAccessTokenWithCompleteBlock(recorder(reply));
    // Checked without pumping: a valid token calls back before getAccessTokenWithCompleteBlock
    // returns.
    EXPECT_EQ(reply.code, 0);
    EXPECT_EQ(reply.data, (nlohmann::json{{"KEY_ACCESSTOKEN", "VT"}}));
    EXPECT_TRUE(server->received().empty());

    // An expired one is refreshed; the report carries no data.
    hold("VT", "RF", 1000);
    reply = token();
    EXPECT_EQ(reply.code, 0);
    EXPECT_FALSE(reply.data);
    EXPECT_EQ(naver->getAccessToken(), "NT2");
    EXPECT_EQ(param(BrowserSignIn::parseQuery(server->received().back().body), "refresh_token"), "RF");

    hold("VT", "RF", 1000);
    // A refused refresh reports 5003 with its fixed message.
    answers["refresh_token"] = {401, R"({"error":"invalid_grant"})"};
    reply = token();
    EXPECT_EQ(reply.code, 5003);
    EXPECT_EQ(reply.message, "You're logouted from NAVER");

    Reply deleted;
    // A 200 answer without "result":"success" still counts as a failed deletion, and the held
    // token stays.
    answers["delete"] = {200, R"({"error":"invalid_request"})"};
    naver->unRegisterWithCompleteBlock(recorder(deleted));
    ASSERT_TRUE(pumpUntil([&] { return deleted.calls > 0; }));
    EXPECT_EQ(deleted.code, 90900);
    EXPECT_EQ(deleted.message, "Fail to delete naver token");
    EXPECT_EQ(naver->getAccessToken(), "VT");

    answers["delete"] = {200, R"({"access_token":"VT","result":"success"})"};
    deleted = Reply();
    naver->unRegisterWithCompleteBlock(recorder(deleted));
    ASSERT_TRUE(pumpUntil([&] { return deleted.calls > 0; }));
    EXPECT_EQ(deleted.code, 0);
    // After a confirmed deletion no token is held; the deletion posted the old access token.
    EXPECT_FALSE(naver->getAccessToken());
    EXPECT_EQ(param(BrowserSignIn::parseQuery(server->received().back().body), "access_token"), "VT");

    // Signing out resets the token and calls nothing back.
    hold("VT", "RF", 0);
    reply = Reply();
    naver->logoutWithCompleteBlock(recorder(reply));
    // Sign-out clears the token without calling back.
    EXPECT_EQ(reply.calls, 0);
    EXPECT_FALSE(naver->getAccessToken());

    // What Naver does not offer fails at once.
    naver->getUserinfoWithCompleteBlock(recorder(reply));
    EXPECT_EQ(reply.code, -1);
    reply = Reply();
    naver->isConnectWithCompleteBlock(recorder(reply));
    EXPECT_EQ(reply.code, -1);
    Page page;
    naver->getFriendsWithNextPage(false, pageRecorder(page));
    EXPECT_EQ(page.code, -1);
}
