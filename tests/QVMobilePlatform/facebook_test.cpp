/*
 * Runs the Facebook connector against a local KitServer that serves the authorise, token and graph
 * paths, checking browser sign-in, the login kept in the keychain, profile and friends requests,
 * and their failures. FacebookTest points QSSnsWeb at the server's URLs and answers each path from
 * fields the tests replace, so a test sets tokenAnswer, profileAnswer or friendsAnswer before the
 * call that reads it. Kept logins are written straight into the keychain item, so a connector
 * built afterwards starts as if after a restart.
 */
#include "qsfacebook.h"

#include "keychainitem.h"
#include "snsweb.h"

#include <sys/stat.h>

#include <ctime>

namespace {

class FacebookTest : public SnsWebTest
{
protected:
    void SetUp() override
    {
        SnsWebTest::SetUp();
        QSSnsWebValues web;
        web.facebookAuthorizeUrl = server->url("/dialog/oauth");
        web.facebookTokenUrl = server->url("/oauth/access_token");
        web.facebookGraphUrl = server->url("/graph");
        // Only the three Facebook URLs are set here; every other QSSnsWebValues field keeps its
        // default.
        QSSnsWeb::set(web);
        server->setHandler([this](const KitServer::Received& r, int) -> KitServer::Answer {
            if (r.path == "/oauth/access_token")
                return tokenAnswer;
            // A request for the id field alone gets a fixed id, which is what the sign-in's own
            // lookup receives; any wider field list gets profileAnswer, and unknown paths get 404.
            if (r.path == "/graph/me")
                return r.target.find("fields=id&") != std::string::npos || r.target.ends_with("fields=id")
                           ? KitServer::Answer{200, R"({"id":"fb-9"})"}
                           : profileAnswer;
            if (r.path == "/graph/me/friends")
                return friendsAnswer;
            return {404, ""};
        });
    }

    // A login kept from an earlier run.
    static void keepLogin(int64_t expiresAt = 0)
    {
        // The login is stored as JSON in the keychain account; an expiresAt of 0 keeps it usable,
        // while the tests below treat 1000 as already expired.
        KeychainItem(QSFacebook::kKeychainItem)
            .setAccount(nlohmann::json{{"token", "tok-kept"}, {"expiresAt", expiresAt}}.dump());
    }

    // The default exchange answers with a token lasting 3600 seconds; tests replace it to try
    // other lifetimes and errors.
    KitServer::Answer tokenAnswer{200, R"({"access_token":"tok-1","token_type":"bearer","expires_in":3600})"};
    KitServer::Answer profileAnswer{200, "{}"};
    KitServer::Answer friendsAnswer{200, "{}"};
};

} // namespace

TEST_F(FacebookTest, SignInThroughTheBrowser)
{
    // Stderr is captured so the end of the test can check that no token, code or id reached the
    // log.
    testing::internal::CaptureStderr();
    // A login is kept before sign-in so the test can check that sign-in replaces it and never logs
    // it.
    keepLogin();
    auto fb = std::make_shared<QSFacebook>("app-1");
    // signIn is given the query the browser redirect carries; here it holds the code that the
    // token exchange must forward, as the form check below shows.
    Reply reply = signIn(fb, "code=c0de");
    EXPECT_EQ(reply.code, 0);
    EXPECT_EQ(reply.message, "");
    EXPECT_EQ(reply.data, (nlohmann::json{{"KEY_ID", "fb-9"}, {"KEY_ACCESSTOKEN", "tok-1"}}));

    const auto params = openedParams();
    EXPECT_EQ(param(params, "client_id"), "app-1");
    EXPECT_EQ(param(params, "response_type"), "code");
    EXPECT_EQ(param(params, "scope"), "user_friends,email,user_about_me,user_birthday");
    // The first request is the token exchange with a form body, and the second is the id lookup
    // carrying the new bearer token.
    const auto received = server->received();
    ASSERT_GE(received.size(), 2u);
    const auto form = BrowserSignIn::parseQuery(received[0].body);
    EXPECT_EQ(param(form, "code"), "c0de");
    EXPECT_EQ(param(form, "redirect_uri"), param(params, "redirect_uri"));
    // PKCE check: the code_verifier sent with the exchange must map through challengeFor to the
    // code_challenge that went out in the browser URL, which ties the exchange to this sign-in.
    EXPECT_EQ(BrowserSignIn::challengeFor(param(form, "code_verifier")), param(params, "code_challenge"));
    EXPECT_EQ(received[1].headers.at("authorization"), "Bearer tok-1");

    // The login is kept, private to the player, and comes back after a restart.
    struct stat info{};
    ASSERT_EQ(stat(KeychainItem::storagePath().c_str(), &info), 0);
    // Mode 0600 gives read and write to the owner only, with no access for group or others.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    auto restarted = std::make_shared<QSFacebook>("app-1");
    Reply connected;
    // A second connector built after sign-in finds the login through the keychain alone.
    restarted->isConnectWithCompleteBlock(recorder(connected));
    EXPECT_EQ(connected.code, 0);
    EXPECT_EQ(connected.message, "connected");
    Reply token;
    restarted->getAccessTokenWithCompleteBlock(recorder(token));
    EXPECT_EQ(token.data, (nlohmann::json{{"KEY_ACCESSTOKEN", "tok-1"}, {"KEY_SNS_NAME", "facebook"}}));

    // A new sign-in closes the older login first, even when it is then cancelled.
    reply = signIn(restarted, "error=access_denied");
    // A browser answer of access_denied reports 90501 with no data, and the older login is already
    // gone, so the token request fails and the account is empty.
    EXPECT_EQ(reply.code, 90501);
    EXPECT_FALSE(reply.data);
    restarted->getAccessTokenWithCompleteBlock(recorder(token));
    EXPECT_EQ(token.code, 90510);
    EXPECT_EQ(token.message, "get accesstoken failed");
    EXPECT_EQ(KeychainItem(QSFacebook::kKeychainItem).account(), "");

    const std::string log = testing::internal::GetCapturedStderr();
    // Each secret value used in this test must be absent from the captured log.
    for (const char* secret : {"tok-1", "tok-kept", "c0de", "fb-9"})
        EXPECT_EQ(log.find(secret), std::string::npos) << secret;
}

// A service that gives its token a lifetime too long to count is kept
// signed in, for as long as the kit counts; as is one that writes the
// lifetime as text.
TEST_F(FacebookTest, LongAndTextLifetimesKeepTheSignIn)
{
    // The first value is the largest signed 64-bit number, the two exponent forms exceed it, and
    // the last gives the lifetime as a JSON string.
    for (const char* expiresIn : {"9223372036854775807", "1e20", "3e60", R"("3600")"}) {
        tokenAnswer = {200, std::string(R"({"access_token":"tok-1","expires_in":)") + expiresIn + "}"};
        auto fb = std::make_shared<QSFacebook>("app-1");
        Reply reply = signIn(fb, "code=c0de");
        ASSERT_EQ(reply.code, 0) << expiresIn;
        // Both the connector that signed in and a new one reading the keychain must report a
        // connection.
        for (auto sns : {fb, std::make_shared<QSFacebook>("app-1")}) {
            Reply connected;
            sns->isConnectWithCompleteBlock(recorder(connected));
            EXPECT_EQ(connected.code, 0) << expiresIn;
        }
        const nlohmann::json kept = nlohmann::json::parse(KeychainItem(QSFacebook::kKeychainItem).account());
        // The stored expiry must lie after now, so a lifetime beyond 64 bits has to be held at a
        // future value instead of wrapping into the past.
        EXPECT_GT(kept["expiresAt"].get<int64_t>(), static_cast<int64_t>(time(nullptr))) << expiresIn;
    }
}

TEST_F(FacebookTest, FailedSignIns)
{
    auto fb = std::make_shared<QSFacebook>("app-1");
    // A 400 carrying a graph error object passes its message through and leaves the connector with
    // no login.
    tokenAnswer = {400, R"({"error":{"message":"Invalid verification code","code":100}})"};
    Reply reply = signIn(fb, "code=bad");
    EXPECT_EQ(reply.code, 90511);
    EXPECT_EQ(reply.message, "Invalid verification code");
    EXPECT_EQ(fb->loginState(), QSFacebook::LoginState::None);

    // A browser error other than access_denied takes the failed sign-in code, 90511, not the 90501
    // that access_denied gets.
    reply = signIn(fb, "error=server_error");
    EXPECT_EQ(reply.code, 90511);

    QSSnsWebValues web = QSSnsWeb::get();
    web.facebookTokenUrl = "http://127.0.0.1:1/token"; // https only
    QSSnsWeb::set(web);
    // With a token URL that is not https, sign-in fails before any browser URL is opened, as the
    // empty list below shows.
    reply = signIn(fb, "");
    EXPECT_EQ(reply.code, 90511);
    EXPECT_EQ(reply.message, "not configured on this platform");
    EXPECT_TRUE(gdevice_getOpenedUrls().empty());
}

TEST_F(FacebookTest, ConnectionState)
{
    Reply reply;
    auto fresh = std::make_shared<QSFacebook>("app-1");
    fresh->isConnectWithCompleteBlock(recorder(reply));
    // A new connector with nothing kept reports that it is not connected.
    EXPECT_EQ(reply.code, 90509);
    EXPECT_EQ(reply.message, "not connected");

    // An expired kept login closes as a failed login.
    keepLogin(1000);
    auto expired = std::make_shared<QSFacebook>("app-1");
    expired->isConnectWithCompleteBlock(recorder(reply));
    EXPECT_EQ(reply.code, 90509);
    EXPECT_EQ(KeychainItem(QSFacebook::kKeychainItem).account(), "");

    // The expiry check already removed the login, so a profile request on this connector fails as
    // a closed session.
    reply = profile(expired);
    EXPECT_EQ(reply.code, 90502);
    EXPECT_EQ(reply.message, "session is not connected");

    keepLogin();
    auto kept = std::make_shared<QSFacebook>("app-1");
    // Logout of a kept login succeeds, after which the connector reports that it is not connected.
    kept->logoutWithCompleteBlock(recorder(reply));
    EXPECT_EQ(reply.code, 0);
    kept->isConnectWithCompleteBlock(recorder(reply));
    EXPECT_EQ(reply.code, 90509);
    // With no sign-in started, handleURL turns this URL down.
    EXPECT_FALSE(kept->handleURL("fb123://authorize/share", "", nullptr));
}

TEST_F(FacebookTest, Profiles)
{
    struct Case
    {
        const char* answer;
        nlohmann::json expected;
    };
    // Gender maps male to 0, female to 1, any other text to 2 and absence to 3; a missing picture
    // gives an empty URL, a partial age range fills the missing end with 0, and no age_range adds
    // neither key.
    const Case cases[] = {
        {R"({"id":"1","name":"Ann","gender":"male","email":"a@b.c","birthday":"01/02/1990",
             "first_name":"A","middle_name":"M","last_name":"N","age_range":{"min":18},
             "picture":{"data":{"url":"https://p/1.png"}}})",
         {{"KEY_ID", "1"}, {"KEY_PERSON_NAME", "Ann"}, {"KEY_GENDER", 0}, {"KEY_EMAIL", "a@b.c"},
          {"KEY_BIRTHDAY", "01/02/1990"}, {"KEY_FIRSTNAME", "A"}, {"KEY_MIDDLENAME", "M"}, {"KEY_LASTNAME", "N"},
          {"KEY_AGERANGE_MIN", 18}, {"KEY_AGERANGE_MAX", 0}, {"KEY_PICTURE_URL", "https://p/1.png"}}},
        {R"({"id":"2","gender":"female","picture":{}})",
         {{"KEY_ID", "2"}, {"KEY_GENDER", 1}, {"KEY_PICTURE_URL", ""}}},
        {R"({"id":"3","gender":"x","email":"e@f.g"})",
         {{"KEY_ID", "3"}, {"KEY_GENDER", 2}, {"KEY_EMAIL", "e@f.g"}, {"KEY_PICTURE_URL", ""}}},
        {R"({"id":"4","age_range":{"max":20,"min":13}})",
         {{"KEY_ID", "4"}, {"KEY_GENDER", 3}, {"KEY_AGERANGE_MIN", 13}, {"KEY_AGERANGE_MAX", 20},
          {"KEY_PICTURE_URL", ""}}},
        // Numbers beyond 64 bits are read as the range's ends; ids keep all
        // their digits.
        {R"({"id":18446744073709551615,"age_range":{"max":1e20,"min":-3e60}})",
         {{"KEY_ID", "18446744073709551615"}, {"KEY_GENDER", 3}, {"KEY_AGERANGE_MIN", INT64_MIN},
          {"KEY_AGERANGE_MAX", INT64_MAX}, {"KEY_PICTURE_URL", ""}}},
    };
    // The login is kept with an expiresAt of 0, so every profile call below runs on it without
    // signing in.
    keepLogin();
    auto fb = std::make_shared<QSFacebook>("app-1");
    for (const Case& c : cases) {
        profileAnswer = {200, c.answer};
        Reply reply = profile(fb);
        EXPECT_EQ(reply.code, 0) << c.answer;
        EXPECT_EQ(reply.message, "");
        EXPECT_EQ(reply.data, c.expected) << c.answer;
    }
    const std::string fields = server->received().back().target;
    // The field list is percent-encoded: %28 and %29 are the parentheses and %2C the comma, so the
    // picture size and field names reach the graph as one value.
    EXPECT_NE(fields.find("fields=picture.height%28100%29.width%28100%29%2Cid%2Cfirst_name"), std::string::npos);
}

TEST_F(FacebookTest, ProfileFailures)
{
    struct Case
    {
        KitServer::Answer answer;
        int32_t code;
        const char* message;
        bool loginKept;
    };
    // Graph error codes 190 and 5 end the session and clear the kept login; other graph errors
    // pass their own code and message on and keep the login.
    const Case cases[] = {
        {{400, R"({"error":{"code":190,"message":"expired"}})"}, 90502, "expired", false},
        {{400, R"({"error":{"code":5,"message":"gone"}})"}, 90502, "gone", false},
        {{400, R"({"error":{"code":100,"message":"bad field"}})"}, 100, "bad field", true},
        // A network failure keeps the player's login.
        {{500, ""}, -1, "HTTP status 500", true},
        {{200, std::string(300, '[') + std::string(300, ']')}, -1, "answer nests too deeply", true},
        {{400, std::string(R"({"error":{"code":1,"message":")") + std::string(2000, 'x') + "\"}}"}, 1,
         nullptr, true},
    };
    for (const Case& c : cases) {
        // Each case starts from a freshly kept login and a new connector, so a case that cleared
        // the login cannot affect the next one.
        keepLogin();
        auto fb = std::make_shared<QSFacebook>("app-1");
        profileAnswer = c.answer;
        Reply reply = profile(fb);
        EXPECT_EQ(reply.code, c.code) << c.answer.body.substr(0, 60);
        // The 2000-character error message comes back cut to its first 1024 characters.
        if (c.message)
            EXPECT_EQ(reply.message, c.message);
        else
            EXPECT_EQ(reply.message, std::string(1024, 'x'));
        EXPECT_FALSE(reply.data);
        EXPECT_EQ(KeychainItem(QSFacebook::kKeychainItem).account().empty(), !c.loginKept);
    }
}

TEST_F(FacebookTest, FriendsPages)
{
    keepLogin();
    auto fb = std::make_shared<QSFacebook>("app-1");
    // Only the offset value of the next link becomes the cursor, here "200"; the link's other
    // query values are ignored.
    friendsAnswer = {200, R"({"data":[{"id":"f1","name":"Bo","gender":"male","birthday":"b",
        "age_range":{"min":21},"picture":{"data":{"url":"u1"}}},{"id":"f2"}],
        "paging":{"next":"https://g/me/friends?limit=100&offset=200&__after_id=x"}})"};
    Page page = friends(fb, false);
    EXPECT_EQ(page.code, 0);
    EXPECT_TRUE(page.hasNext);
    EXPECT_EQ(fb->nextPageOffest(), "200");
    ASSERT_TRUE(page.friends);
    ASSERT_EQ(page.friends->count(), 2u);
    auto first = page.friends->itemAtIndex(0);
    EXPECT_EQ(first->memID, "f1");
    EXPECT_EQ(first->name, "Bo");
    // Friends use the same gender numbers as profiles, 0 for male and 3 when absent, and 0 for a
    // missing age bound.
    EXPECT_EQ(first->gender, 0);
    EXPECT_EQ(first->birthDay, "b");
    EXPECT_EQ(first->pictureURL, "u1");
    EXPECT_EQ(first->agerangeMin, 21);
    EXPECT_EQ(first->agerangeMax, 0);
    auto second = page.friends->itemAtIndex(1);
    EXPECT_EQ(second->gender, 3);
    EXPECT_EQ(second->pictureURL, "");
    // A first page, asked for without next, starts at offset 0 with pages of 100.
    EXPECT_NE(server->received().back().target.find("limit=100&offset=0"), std::string::npos);

    // A failed page keeps the cursor.
    friendsAnswer = {500, ""};
    page = friends(fb, true);
    EXPECT_EQ(page.code, 90504);
    EXPECT_FALSE(page.hasNext);
    EXPECT_FALSE(page.friends);
    EXPECT_EQ(fb->nextPageOffest(), "200");

    // An empty paging object ends the list: the request still used the kept offset 200, and the
    // cursor is then cleared.
    friendsAnswer = {200, R"({"data":[],"paging":{}})"};
    page = friends(fb, true);
    EXPECT_NE(server->received().back().target.find("offset=200"), std::string::npos);
    EXPECT_EQ(page.code, 0);
    EXPECT_FALSE(page.hasNext);
    EXPECT_FALSE(fb->nextPageOffest());

    EXPECT_EQ(QSFacebook::offsetOfNextLink("https://g/x?offset=300"), "300");
    // A next link that carries only an after value gives no offset.
    EXPECT_EQ(QSFacebook::offsetOfNextLink("https://g/x?after=abc"), std::nullopt);

    // Logout accepts a null completion block; afterwards a friends request reports that the
    // connector is not connected.
    fb->logoutWithCompleteBlock(nullptr);
    page = friends(fb, false);
    EXPECT_EQ(page.code, 90509);
    EXPECT_EQ(page.message, "not connected");
}
