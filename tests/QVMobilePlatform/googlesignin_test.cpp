/*
 * Runs the Google sign-in connector against a local KitServer that serves the authorise, token,
 * revoke and people paths, covering web sign-in, the client secret, kept authorisations that
 * expire and renew, profiles and paged people lists. GoogleTest points QSSnsWeb at the server,
 * with the API base at its root and a test scope prefix, and answers token, profile and people
 * requests from fields each test sets before its call. keepAuth writes an access token, refresh
 * token and expiry straight into the keychain item, so a new connector starts as if after a
 * restart.
 */
#include "qsgooglesignin.h"

#include "keychainitem.h"
#include "snsweb.h"

namespace {

class GoogleTest : public SnsWebTest
{
protected:
    void SetUp() override
    {
        SnsWebTest::SetUp();
        QSSnsWebValues web;
        web.googleAuthorizeUrl = server->url("/o/oauth2/auth");
        web.googleTokenUrl = server->url("/o/oauth2/token");
        web.googleRevokeUrl = server->url("/o/oauth2/revoke");
        // An empty path makes the server root the API base, so people requests arrive under
        // /plus/v1.
        web.googleApiUrl = server->url("");
        web.googleScopePrefix = "https://scopes.test";
        QSSnsWeb::set(web);
        server->setHandler([this](const KitServer::Received& r, int) -> KitServer::Answer {
            if (r.path == "/o/oauth2/token")
                return tokenAnswer;
            // Revocation always succeeds here; tests only check what it sent.
            if (r.path == "/o/oauth2/revoke")
                return {200, "{}"};
            if (r.path == "/plus/v1/people/me")
                return profileAnswer;
            if (r.path == "/plus/v1/people/me/people/visible")
                return peopleAnswer;
            return {404, ""};
        });
    }

    static void keepAuth(int64_t expiresAt, const std::string& refresh)
    {
        KeychainItem(QSGoogleSignIn::kKeychainItem)
            .setAccount(nlohmann::json{{"accessToken", "g-kept"}, {"refreshToken", refresh}, {"expiresAt", expiresAt}}
                            .dump());
    }

    // The default exchange gives both an access and a refresh token, so logout has a refresh token
    // to revoke.
    KitServer::Answer tokenAnswer{200, R"({"access_token":"g-tok","refresh_token":"g-ref","expires_in":3600})"};
    KitServer::Answer profileAnswer{200, R"({"id":"g-7"})"};
    KitServer::Answer peopleAnswer{200, "{}"};
};

} // namespace

TEST_F(GoogleTest, WebSignIn)
{
    // Stderr is captured so the end of the test can check that no token, code, id or secret
    // reached the log.
    testing::internal::CaptureStderr();
    auto g = std::make_shared<QSGoogleSignIn>("gid", std::string("gsecret"));
    Reply reply = signIn(g, "code=gc0de");
    EXPECT_EQ(reply.code, 0);
    EXPECT_EQ(reply.data, (nlohmann::json{{"KEY_ID", "g-7"}, {"KEY_ACCESSTOKEN", "g-tok"}}));
    const auto params = openedParams();
    EXPECT_EQ(param(params, "scope"), "https://scopes.test/auth/plus.login https://scopes.test/auth/plus.me profile "
                                      "https://scopes.test/auth/userinfo.email");
    // param gives "<absent>" for a missing key, so this only checks that some hl value is sent.
    EXPECT_NE(param(params, "hl"), "<absent>");
    EXPECT_EQ(param(params, "client_id"), "gid");
    const auto form = BrowserSignIn::parseQuery(server->received()[0].body);
    EXPECT_EQ(param(form, "code"), "gc0de");
    // The secret passed to the constructor travels in the exchange form.
    EXPECT_EQ(param(form, "client_secret"), "gsecret");
    EXPECT_EQ(param(form, "redirect_uri"), param(params, "redirect_uri"));

    // Read back after a restart; signing out forgets it and revokes it.
    auto restarted = std::make_shared<QSGoogleSignIn>("gid", std::nullopt);
    restarted->getAccessTokenWithCompleteBlock(recorder(reply));
    EXPECT_EQ(reply.data, (nlohmann::json{{"KEY_ACCESSTOKEN", "g-tok"}, {"KEY_SNS_NAME", "google"}}));
    EXPECT_FALSE(restarted->handleURL("app://api/sso", "", nullptr));
    restarted->logoutWithCompleteBlock(recorder(reply));
    EXPECT_EQ(reply.code, 0);
    EXPECT_FALSE(reply.data);
    EXPECT_EQ(KeychainItem(QSGoogleSignIn::kKeychainItem).account(), "");
    // The revoke request may arrive after logout's block has run, so the test pumps until it
    // appears; it carries the refresh token, not the access token.
    ASSERT_TRUE(pumpUntil([&] { return server->received().back().path == "/o/oauth2/revoke"; }));
    EXPECT_EQ(param(BrowserSignIn::parseQuery(server->received().back().body), "token"), "g-ref");
    restarted->isConnectWithCompleteBlock(recorder(reply));
    EXPECT_EQ(reply.code, 90611);
    EXPECT_EQ(reply.message, "not connected");
    restarted->getAccessTokenWithCompleteBlock(recorder(reply));
    EXPECT_EQ(reply.code, 90602);

    const std::string log = testing::internal::GetCapturedStderr();
    for (const char* secret : {"g-tok", "g-ref", "gc0de", "g-7", "gsecret"})
        EXPECT_EQ(log.find(secret), std::string::npos) << secret;
}

// The kit makes its connector from the information keys: the secret goes
// with the code's exchange and with every renewal, and only when it is set.
TEST_F(GoogleTest, ConfiguredSecretGoesToTheTokenEndpoint)
{
    QSConfigValues config = QSConfig::get();
    // The config as fetched has no GPlusClientID, so fromConfig builds no connector.
    EXPECT_EQ(QSGoogleSignIn::fromConfig(config), nullptr);
    for (const bool withSecret : {true, false}) {
        config.info = {{"GPlusClientID", "gid"}};
        if (withSecret)
            config.info["GPlusClientSecret"] = "desk-secret";
        const char* const want = withSecret ? "desk-secret" : "<absent>";
        testing::internal::CaptureStderr();
        tokenAnswer = {200, R"({"access_token":"g-tok","refresh_token":"g-ref","expires_in":1})"};
        std::shared_ptr<QSGoogleSignIn> g = QSGoogleSignIn::fromConfig(config);
        ASSERT_NE(g, nullptr);
        // Indexing by the count taken just before a call picks out that call's first request,
        // since the server keeps every request received.
        size_t sent = server->received().size();
        EXPECT_EQ(signIn(g, "code=gc0de").code, 0);
        const auto exchange = server->received().at(sent);
        ASSERT_EQ(exchange.path, "/o/oauth2/token");
        EXPECT_EQ(param(BrowserSignIn::parseQuery(exchange.body), "client_secret"), want);

        // An expired kept authorisation with a refresh token makes the profile call renew first,
        // so the first request after it is the renewal.
        keepAuth(1000, "g-ref");
        g = QSGoogleSignIn::fromConfig(config);
        sent = server->received().size();
        EXPECT_EQ(profile(g).code, 0);
        const auto renewal = server->received().at(sent);
        ASSERT_EQ(renewal.path, "/o/oauth2/token");
        EXPECT_EQ(param(BrowserSignIn::parseQuery(renewal.body), "grant_type"), "refresh_token");
        EXPECT_EQ(param(BrowserSignIn::parseQuery(renewal.body), "client_secret"), want);
        // The configured secret must never appear in the log, even though it is sent twice.
        EXPECT_EQ(testing::internal::GetCapturedStderr().find("desk-secret"), std::string::npos);
    }
}

TEST_F(GoogleTest, FailedSignIns)
{
    struct Case
    {
        const char* browser;
        KitServer::Answer token;
        KitServer::Answer profile;
        int32_t code;
        const char* message;
    };
    // access_denied becomes the cancel code 10006 while other browser errors take 90610 with
    // error_description as the message; once a token is issued, an empty, failing or non-JSON
    // profile answer gives 90608.
    const Case cases[] = {
        {"error=access_denied", {}, {}, 10006, "Login cancel"},
        {"error=server_error&error_description=broken", {}, {}, 90610, "broken"},
        {"code=x", {400, R"({"error":"invalid_grant","error_description":"Bad code"})"}, {}, 90610, "Bad code"},
        {"code=x", {200, R"({"access_token":"t"})"}, {200, "{}"}, 90608, "google userinfo empty"},
        {"code=x", {200, R"({"access_token":"t"})"}, {503, "down for a bit"}, 90608, "down for a bit"},
        {"code=x", {200, R"({"access_token":"t"})"}, {200, "not json"}, 90608, "answer is not JSON"},
    };
    for (const Case& c : cases) {
        tokenAnswer = c.token;
        profileAnswer = c.profile;
        auto g = std::make_shared<QSGoogleSignIn>("gid", std::nullopt);
        Reply reply = signIn(g, c.browser);
        EXPECT_EQ(reply.code, c.code) << c.browser;
        EXPECT_EQ(reply.message, c.message);
        EXPECT_FALSE(reply.data);
    }
    // Resetting QSSnsWeb to its defaults leaves no endpoints, so sign-in reports that it is not
    // configured.
    QSSnsWeb::set(QSSnsWebValues());
    auto g = std::make_shared<QSGoogleSignIn>("gid", std::nullopt);
    Reply reply = signIn(g, "");
    EXPECT_EQ(reply.code, 90610);
    EXPECT_EQ(reply.message, "not configured on this platform");
}

TEST_F(GoogleTest, AuthorisationLifetime)
{
    struct Case
    {
        int64_t expiresAt;
        const char* refresh;
        bool connected;
    };
    // An expiresAt of 0 counts as no expiry and a large value as still valid; 1000 is past, so it
    // counts as connected only when a refresh token can renew it.
    const Case cases[] = {
        {0, "", true}, {4102444800, "", true}, {1000, "", false}, {1000, "r", true},
    };
    for (const Case& c : cases) {
        keepAuth(c.expiresAt, c.refresh);
        auto g = std::make_shared<QSGoogleSignIn>("gid", std::nullopt);
        Reply reply;
        g->isConnectWithCompleteBlock(recorder(reply));
        EXPECT_EQ(reply.code == 0, c.connected) << c.expiresAt;
    }
    // An expired one is renewed with its refresh token before it is used.
    tokenAnswer = {200, R"({"access_token":"g-new","expires_in":3600})"};
    profileAnswer = {200, R"({"id":"g-7"})"};
    auto g = std::make_shared<QSGoogleSignIn>("gid", std::nullopt);
    Reply reply = profile(g);
    EXPECT_EQ(reply.code, 0);
    // The renewed token is both sent with the profile request and written back to the keychain.
    EXPECT_EQ(server->received().back().headers.at("authorization"), "Bearer g-new");
    EXPECT_NE(KeychainItem(QSGoogleSignIn::kKeychainItem).account().find("g-new"), std::string::npos);
}

TEST_F(GoogleTest, Profiles)
{
    auto none = std::make_shared<QSGoogleSignIn>("gid", std::nullopt);
    // With no kept authorisation the profile request fails with 90603.
    Reply reply = profile(none);
    EXPECT_EQ(reply.code, 90603);

    struct Case
    {
        KitServer::Answer answer;
        int32_t code;
        nlohmann::json data;
    };
    // Only the first email is taken, and a profile without emails or image still gets empty
    // KEY_EMAIL and KEY_PICTURE_URL; an empty object fails like a 500.
    const Case cases[] = {
        {{200, R"({"id":"1","displayName":"Dee","birthday":"2000-01-01",
                   "emails":[{"value":"d@e.f"},{"value":"x@y.z"}],"image":{"url":"https://i/1"}})"},
         0,
         {{"KEY_ID", "1"}, {"KEY_PERSON_NAME", "Dee"}, {"KEY_BIRTHDAY", "2000-01-01"}, {"KEY_EMAIL", "d@e.f"},
          {"KEY_PICTURE_URL", "https://i/1"}}},
        {{200, R"({"id":"2"})"}, 0, {{"KEY_ID", "2"}, {"KEY_EMAIL", ""}, {"KEY_PICTURE_URL", ""}}},
        {{200, "{}"}, 90609, nullptr},
        {{500, ""}, 90609, nullptr},
    };
    keepAuth(0, "");
    auto g = std::make_shared<QSGoogleSignIn>("gid", std::nullopt);
    for (const Case& c : cases) {
        profileAnswer = c.answer;
        reply = profile(g);
        EXPECT_EQ(reply.code, c.code) << c.answer.body;
        if (c.code == 0)
            EXPECT_EQ(reply.data, c.data);
        else
            EXPECT_FALSE(reply.data);
    }
    // reply still holds the last case, so the HTTP status has become the message.
    EXPECT_EQ(reply.message, "HTTP status 500");
}

TEST_F(GoogleTest, PeoplePages)
{
    keepAuth(0, "");
    auto g = std::make_shared<QSGoogleSignIn>("gid", std::nullopt);
    peopleAnswer = {200, R"({"nextPageToken":"C","items":[{"id":"p1","displayName":"Pat","birthday":"b",
        "image":{"url":"u"}},{"id":"p2"}]})"};
    Page page = friends(g, false);
    EXPECT_EQ(page.code, 0);
    EXPECT_TRUE(page.hasNext);
    ASSERT_EQ(page.friends->count(), 2u);
    EXPECT_EQ(page.friends->itemAtIndex(0)->name, "Pat");
    EXPECT_EQ(page.friends->itemAtIndex(0)->pictureURL, "u");
    EXPECT_EQ(page.friends->itemAtIndex(0)->gender, 3);
    EXPECT_EQ(page.friends->itemAtIndex(1)->pictureURL, "");
    // A first page sends no pageToken, only the page size of 100.
    EXPECT_EQ(server->received().back().target, "/plus/v1/people/me/people/visible?maxResults=100");

    peopleAnswer = {200, R"({"items":[]})"};
    page = friends(g, true);
    // The next page sends the kept token C; an answer without nextPageToken then clears the
    // cursor.
    EXPECT_EQ(server->received().back().target, "/plus/v1/people/me/people/visible?maxResults=100&pageToken=C");
    EXPECT_FALSE(page.hasNext);
    EXPECT_FALSE(g->nextPageOffest());

    peopleAnswer = {200, R"({"nextPageToken":"D"})"};
    friends(g, false);
    peopleAnswer = {502, ""};
    // A failed next page clears the cursor set from "D", while the failed Facebook page kept its
    // cursor.
    page = friends(g, true);
    EXPECT_EQ(page.code, 90606);
    EXPECT_FALSE(g->nextPageOffest());
    // An answer with no items list is an error, whereas the empty list above was a valid last
    // page.
    peopleAnswer = {200, "{}"};
    page = friends(g, false);
    EXPECT_EQ(page.code, 90606);
    EXPECT_EQ(page.message, "empty info");

    // After logout with a null block, a people request reports the not-connected code.
    g->logoutWithCompleteBlock(nullptr);
    page = friends(g, false);
    EXPECT_EQ(page.code, 90611);
}
