/*
 * Tests the Twitter client's OAuth 1 signing and its calls against a local server that plays
 * Twitter. The fixture pins the OAuth clock, trusts the server's host, points the API base at it,
 * and installs a handler that does three things: it serves the authorisation page as a redirect to
 * the callback recorded from the request-token call, it rejects any request whose signature it
 * cannot recompute with its own secrets, and it otherwise answers from a per-path table. Each test
 * drives QSTwitter, waits with pumpUntil for the asynchronous reply, then checks what the server
 * received and what ended up in user defaults.
 */
#include "qstwitter.h"

#include "qsoauth1.h"
#include "gclock.h"
#include "snsweb.h"
#include "uitestdriver.h"
#include "userdefaults.h"

#include <atomic>
#include <map>
#include <mutex>

namespace {

using QSOAuth1::Params;

// Fixed credentials, nonce, timestamp and request must produce one known signature, so any change
// to parameter ordering, encoding or key building shows up here.
TEST(OAuth1, SignsTheWellKnownExample)
{
    const QSOAuth1::Credentials credentials{"xvz1evFS4wEEPTGEFPHBog", "kAzPIfP79Ty20p7aeg5IA8N2EOpkZ0VliBBeS8T7aCc",
                                            "379629081-TrCcUDmFiGpMDrEGElAFRpVFFO2IwXVlP3tqZFKd",
                                            "LswwdoUaIvS8ltyTt5jkRh4J50vUPVVHtR2YPi5kE"};
    const std::string nonce = "kYjzVBB8Y0ZFabxSWbWovY3uYSQ2pTgmZeNu2VS4cg";
    const std::string url = "https://api.twitter.com/1.1/statuses/update.json";
    const Params request = {{"status", "Hello Ladies + Gentlemen, a signed OAuth request!"},
                            {"include_entities", "true"}};
    // The oauth_* parameters come first and the request's own parameters are appended, so the
    // signature covers both sets as OAuth 1 requires.
    Params all = QSOAuth1::oauthParams(credentials, nonce, 1318622958, {});
    all.insert(all.end(), request.begin(), request.end());
    EXPECT_EQ(QSOAuth1::signature("POST", url, all, credentials.consumerSecret, credentials.tokenSecret),
              "hCtSmYh+iHYCEqBWrE7C7hYmtUk=");
    const std::string header =
        QSOAuth1::authorizationHeader("POST", url, request, credentials, {}, nonce, 1318622958);
    EXPECT_EQ(header.rfind("OAuth ", 0), 0u);
    // In the header the signature is percent-encoded, so its '+' and '=' appear as %2B and %3D.
    EXPECT_NE(header.find("oauth_signature=\"hCtSmYh%2BiHYCEqBWrE7C7hYmtUk%3D\""), std::string::npos) << header;
    EXPECT_NE(header.find("oauth_token=\"379629081-TrCcUDmFiGpMDrEGElAFRpVFFO2IwXVlP3tqZFKd\""), std::string::npos);
    // Space becomes %20 rather than '+', '~' stays as is, and each UTF-8 byte of the accented
    // letter becomes its own %XX.
    EXPECT_EQ(QSOAuth1::percentEncode("a b+c/~é"), "a%20b%2Bc%2F~%C3%A9");
    // A nonce is 64 characters long, and two calls in a row must differ.
    EXPECT_EQ(QSOAuth1::makeNonce().size(), 64u);
    EXPECT_NE(QSOAuth1::makeNonce(), QSOAuth1::makeNonce());
}

// The far side plays Twitter: it checks the signature of every request
// with the secrets it handed out and answers from the test's table.
class TwitterTest : public SnsWebTest
{
protected:
    void SetUp() override
    {
        SnsWebTest::SetUp();
        // Pinned so that every signature the client makes carries the one timestamp signedRight
        // accepts; TearDown hands nullptr back to release it.
        QSOAuth1::setClock([] { return int64_t{1318622958}; });
        // The authorisation page shows in the kit's view only from a host
        // the kit's settings trust.
        QSConfigValues config = QSConfig::get();
        // Appended rather than replaced, so the hosts already trusted stay trusted.
        config.makerWebHosts += "," + server->host();
        QSConfig::set(config);
        QSSnsWebValues web;
        web.twitterApiUrl = server->url("/tw");
        QSSnsWeb::set(web);
        // The handler shares callback and denyInBrowser with the test body, so callback is read
        // and written under callbackMutex and denyInBrowser is atomic.
        server->setHandler([this](const KitServer::Received& r, int) -> KitServer::Answer {
            // The authorisation page, as the player's browser sees it once
            // the player has signed in: back to the sign-in's callback.
            if (r.path == "/tw/oauth/authorize") {
                std::lock_guard<std::mutex> lock(callbackMutex);
                // A grant carries a token and verifier of its own; the sign-in test checks that
                // "cbtoken" never reaches the server afterwards.
                const std::string tail = denyInBrowser ? "&denied=RT" : "&oauth_token=cbtoken&oauth_verifier=V3R";
                return {302, callback + tail, KitServer::Answer::Redirect};
            }
            // The authorisation page above is the only path served without a signature check;
            // every other request must verify first.
            const Params oauth = authorization(r);
            if (!signedRight(r, oauth)) {
                ++badSignatures;
                // Failures are counted so that each test can assert at its end that none of the
                // client's requests was mis-signed.
                return {401, R"({"errors":[{"code":32,"message":"Could not authenticate you."}]})"};
            }
            if (r.path == "/tw/oauth/request_token") {
                // The callback the client offered when fetching the request token is remembered,
                // because the authorisation page redirects to it later.
                std::lock_guard<std::mutex> lock(callbackMutex);
                for (const auto& [key, value] : oauth)
                    if (key == "oauth_callback")
                        callback = value;
            }
            const auto it = answers.find(r.path);
            // Paths with no table entry get 404 with an empty body.
            return it == answers.end() ? KitServer::Answer{404, ""} : it->second;
        });
        // Default answers for a sign-in that succeeds; single tests overwrite entries to provoke
        // failures.
        answers["/tw/oauth/request_token"] = {200, "oauth_token=RT&oauth_token_secret=RS&oauth_callback_confirmed=true"};
        answers["/tw/oauth/access_token"] = {200, "oauth_token=AT&oauth_token_secret=AS&user_id=42&screen_name=pl"};
        answers["/tw/1.1/account/verify_credentials.json"] = {200, R"({"screen_name":"pl"})"};
    }

    void TearDown() override
    {
        QSOAuth1::setClock(nullptr);
        SnsWebTest::TearDown();
    }

    // %XX only: the server's HTTP library may hand header values over
    // decoded already, and a decoded signature keeps its "+".
    static std::string decode(const std::string& text)
    {
        // Only %XX escapes are decoded and '+' is left alone, so "ab%2Bc" gives "ab+c". A '%'
        // among the last two characters is copied as it stands.
        std::string out;
        for (size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '%' && i + 2 < text.size()) {
                out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
                i += 2;
            } else {
                out += text[i];
            }
        }
        return out;
    }

    // Splits an `OAuth k="v", k="v"` header into decoded pairs, in header order. It returns
    // nothing when the header is missing or uses another scheme, and it skips pieces that lack
    // `="` or a closing quote. For the piece `k="v"` (size 5, eq 1) the value is substr(3, 1),
    // which is "v".
    static Params authorization(const KitServer::Received& r)
    {
        Params out;
        const auto it = r.headers.find("authorization");
        if (it == r.headers.end() || it->second.rfind("OAuth ", 0) != 0)
            return out;
        std::string rest = it->second.substr(6);
        size_t start = 0;
        while (start < rest.size()) {
            size_t end = rest.find(", ", start);
            if (end == std::string::npos)
                end = rest.size();
            const std::string piece = rest.substr(start, end - start);
            const size_t eq = piece.find("=\"");
            if (eq != std::string::npos && piece.back() == '"')
                out.emplace_back(decode(piece.substr(0, eq)), decode(piece.substr(eq + 2, piece.size() - eq - 3)));
            // Skips the ", " separator. After the last piece, end equals the size, so start goes
            // past it and the loop stops.
            start = end + 2;
        }
        return out;
    }

    // Rebuilds the signature the server expects from three sources: the header's parameters
    // without oauth_signature, the query parameters and the form body. It signs them with the
    // consumer secret "csecret" and with the secret issued for the header's token. With no token,
    // as on the request-token call, the token secret is empty. A wrong timestamp, an unknown token
    // or a missing signature makes it false.
    bool signedRight(const KitServer::Received& r, const Params& oauth)
    {
        Params params;
        std::string signature, token;
        for (const auto& [key, value] : oauth) {
            if (key == "oauth_signature")
                signature = value;
            else
                params.emplace_back(key, value);
            if (key == "oauth_token")
                token = value;
            if (key == "oauth_timestamp" && value != "1318622958")
                return false;
        }
        // The URL passed to the signature is rebuilt from the path alone, so query parameters
        // enter only through this list.
        const size_t q = r.target.find('?');
        if (q != std::string::npos)
            for (const auto& p : BrowserSignIn::parseQuery(r.target.substr(q + 1)))
                params.push_back(p);
        for (const auto& p : BrowserSignIn::parseQuery(r.body))
            params.push_back(p);
        const auto secret = secrets.find(token);
        // A token the server never issued cannot be checked and is refused.
        if (!token.empty() && secret == secrets.end())
            return false;
        return !signature.empty() &&
               signature == QSOAuth1::signature(r.method, server->url(r.path), params, "csecret",
                                                token.empty() ? "" : secret->second);
    }

    static Params oauthOf(const KitServer::Received& r) { return authorization(r); }

    // Key and secret match what signedRight signs with. Passing std::nullopt builds a client with
    // no callback address.
    std::shared_ptr<QSTwitter> make(std::optional<std::string> callback = std::string("https://cb.test/done"))
    {
        auto twitter = std::make_shared<QSTwitter>(std::string("ckey"), std::string("csecret"), std::move(callback));
        return twitter;
    }

    // Signs in as far as the authorisation page, which then opens in the
    // browser.
    void startSignIn(const std::shared_ptr<QSTwitter>& twitter, Reply& reply)
    {
        // Cleared first so that the wait and the checks below see only the pages this sign-in
        // opened.
        gdevice_clearOpenedUrls();
        twitter->loginWithParentViewController(driver.root().get(), recorder(reply));
        // Returns once the client has either failed early with a reply or opened the authorisation
        // page.
        pumpUntil([&] { return reply.calls > 0 || !gdevice_getOpenedUrls().empty(); });
    }

    // The stand-in browser: loads the address and follows its redirects
    // (to the sign-in's loopback callback); the last page's status.
    int browse(const std::string& url)
    {
        const size_t slash = url.find('/', 8);
        httplib::Client client(url.substr(0, slash));
        // The test server's certificate would not pass verification.
        client.enable_server_certificate_verification(false);
        // Redirects are followed so that the request lands on the client's own loopback callback.
        client.set_follow_location(true);
        const auto answer = client.Get(url.substr(slash));
        // -1 when no answer came back at all.
        return answer ? answer->status : -1;
    }

    std::vector<std::string> paths()
    {
        std::vector<std::string> out;
        for (const auto& r : server->received())
            out.push_back(r.path);
        return out;
    }

    // The token secrets the server issued: RS for the request token RT and AS for the access token
    // AT.
    std::map<std::string, std::string> secrets = {{"RT", "RS"}, {"AT", "AS"}};
    std::map<std::string, KitServer::Answer> answers;
    int badSignatures = 0;
    std::mutex callbackMutex;
    std::string callback;
    std::atomic<bool> denyInBrowser{false};
    kitui::TestDriver driver;
};

// A missing or non-string value reads as "<absent>", which keeps it apart from a stored empty
// text.
std::string stored(const char* key)
{
    const nlohmann::json value = UserDefaults::standardUserDefaults().objectForKey(key);
    return value.is_string() ? value.get<std::string>() : "<absent>";
}

} // namespace

TEST_F(TwitterTest, SignIn)
{
    // Stderr is captured so the end of the test can check that no token, secret or verifier was
    // logged.
    testing::internal::CaptureStderr();
    const std::string authorize = server->url("/tw/oauth/authorize?oauth_token=RT&force_login=true");

    // Without a callback address nothing is asked and nothing opened.
    Reply reply;
    // Fails at once, without a request and without pumping, because no callback address was given.
    make(std::nullopt)->loginWithParentViewController(driver.root().get(), recorder(reply));
    EXPECT_EQ(reply.code, 90806);
    EXPECT_EQ(reply.message, "check info.plist");
    EXPECT_TRUE(server->received().empty());

    // The request token refused.
    answers["/tw/oauth/request_token"] = {401, R"({"errors":[{"code":415,"message":"Callback URL not approved"}]})"};
    reply = Reply();
    startSignIn(make(), reply);
    EXPECT_EQ(reply.code, 90801);
    EXPECT_EQ(reply.message, "Callback URL not approved");
    EXPECT_TRUE(gdevice_getOpenedUrls().empty());

    // The browser follows the page to the callback: the verifier is
    // exchanged under the fetched request token; the callback's token goes
    // nowhere.
    answers["/tw/oauth/request_token"] = {200, "oauth_token=RT&oauth_token_secret=RS&oauth_callback_confirmed=true"};
    auto twitter = make();
    reply = Reply();
    startSignIn(twitter, reply);
    // No reply yet: the client waits for the browser. The page opens externally, and no view
    // controller is presented over the root.
    ASSERT_EQ(reply.calls, 0);
    EXPECT_EQ(gdevice_getOpenedUrls(), std::vector<std::string>{authorize});
    EXPECT_EQ(driver.root()->presentedViewController(), nullptr);
    const auto requestToken = server->received().back();
    EXPECT_EQ(requestToken.method, "POST");
    // A connection check meanwhile leaves the sign-in's request token alone.
    Reply check;
    twitter->isConnectWithCompleteBlock(recorder(check));
    ASSERT_TRUE(pumpUntil([&] { return check.calls > 0; }));
    // browse follows the 302 to the client's loopback callback; the 200 is that callback's own
    // answer.
    EXPECT_EQ(browse(authorize), 200);
    ASSERT_TRUE(pumpUntil([&] { return reply.calls > 0; }));
    EXPECT_EQ(reply.code, 0);
    EXPECT_EQ(reply.data, (nlohmann::json{{"KEY_ACCESSTOKEN", "AT"}, {"KEY_SECRETTOKEN", "AS"}, {"KEY_ID", "42"}}));
    EXPECT_EQ(badSignatures, 0);
    const auto exchange = server->received().back();
    EXPECT_EQ(exchange.path, "/tw/oauth/access_token");
    // The exchange is signed with the request token RT and carries the verifier from the redirect.
    const Params oauth = oauthOf(exchange);
    EXPECT_NE(std::find(oauth.begin(), oauth.end(), std::make_pair(std::string("oauth_token"), std::string("RT"))),
              oauth.end());
    EXPECT_NE(std::find(oauth.begin(), oauth.end(),
                        std::make_pair(std::string("oauth_verifier"), std::string("V3R"))),
              oauth.end());
    for (const auto& r : server->received())
        EXPECT_EQ((r.target + r.body + (r.headers.count("authorization") ? r.headers.at("authorization") : ""))
                      .find("cbtoken"),
                  std::string::npos);
    for (const auto& [key, value] : oauthOf(requestToken)) {
        if (key == "oauth_callback") {
            EXPECT_EQ(value.rfind("http://127.0.0.1:", 0), 0u) << value;
        }
    }
    EXPECT_EQ(stored("twitterToken"), "AT");
    EXPECT_EQ(stored("twitterTokenSecret"), "AS");
    EXPECT_EQ(stored("twitterID"), "42");

    // Denied in the browser, or never answered: the player's cancel, once.
    denyInBrowser = true;
    reply = Reply();
    startSignIn(twitter, reply);
    EXPECT_EQ(browse(authorize), 200);
    ASSERT_TRUE(pumpUntil([&] { return reply.calls > 0; }));
    EXPECT_EQ(reply.code, 10006);
    EXPECT_EQ(reply.message, "Login cancel");
    // The manual clock is frozen before the sign-in starts and then moved past the sign-in
    // timeout, so the timeout fires without real waiting; the reply must still come exactly once.
    clockSetManualTime(clockSeconds());
    reply = Reply();
    startSignIn(twitter, reply);
    clockSetManualTime(clockSeconds() + QSSnsWeb::get().signInTimeoutSeconds + 1);
    ASSERT_TRUE(pumpUntil([&] { return reply.calls > 0; }));
    clockClearManualTime();
    EXPECT_EQ(reply.calls, 1);
    EXPECT_EQ(reply.code, 10006);
    EXPECT_EQ(reply.message, "Login cancel");

    const std::string log = testing::internal::GetCapturedStderr();
    for (const char* secret : {"AT", "AS", "RS", "V3R", "cbtoken", "csecret"})
        EXPECT_EQ(log.find(secret), std::string::npos) << secret << " in " << log;
}

TEST_F(TwitterTest, SessionProfileAndToken)
{
    // The stored ID is larger than a double can hold exactly, so the exact digits in the reply
    // show it was not passed through a double.
    UserDefaults& defaults = UserDefaults::standardUserDefaults();
    defaults.setObject("twitterToken", "AT");
    defaults.setObject("twitterTokenSecret", "AS");
    defaults.setObject("twitterID", "1234567890123456789");
    answers["/tw/1.1/users/show.json"] = {
        200, R"({"id":1234567890123456789,"screen_name":"pl","profile_image_url":"https://p.test/a.png"})"};

    auto twitter = make();
    Reply reply = profile(twitter);
    EXPECT_EQ(reply.code, 0);
    EXPECT_EQ(reply.data, (nlohmann::json{{"KEY_ID", "1234567890123456789"},
                                          {"KEY_PERSON_NAME", "pl"},
                                          {"KEY_PICTURE_URL", "https://p.test/a.png"},
                                          {"KEY_GENDER", 3}}));
    const auto show = server->received().back();
    EXPECT_EQ(show.method, "GET");
    EXPECT_NE(show.target.find("user_id=1234567890123456789"), std::string::npos) << show.target;
    EXPECT_NE(show.target.find("include_entities=true"), std::string::npos);

    Reply token;
    twitter->getAccessTokenWithCompleteBlock(recorder(token));
    ASSERT_TRUE(pumpUntil([&] { return token.calls > 0; }));
    EXPECT_EQ(token.data, (nlohmann::json{{"KEY_ACCESSTOKEN", "AT"}, {"KEY_SECRETTOKEN", "AS"}, {"KEY_SNS_NAME", "twitter"}}));
    EXPECT_EQ(badSignatures, 0);

    // A rejected check forgets the token for this run only.
    answers["/tw/1.1/account/verify_credentials.json"] = {
        401, R"({"errors":[{"code":89,"message":"Invalid or expired token."}]})"};
    reply = profile(twitter);
    EXPECT_EQ(reply.code, 90803);
    EXPECT_EQ(reply.message, "session is not connected");
    EXPECT_FALSE(twitter->token());
    EXPECT_EQ(stored("twitterToken"), "AT");
    token = Reply();
    twitter->getAccessTokenWithCompleteBlock(recorder(token));
    ASSERT_TRUE(pumpUntil([&] { return token.calls > 0; }));
    EXPECT_EQ(token.code, 90808);
    EXPECT_EQ(token.message, "get accesstoken failed");
    Reply check;
    twitter->isConnectWithCompleteBlock(recorder(check));
    ASSERT_TRUE(pumpUntil([&] { return check.calls > 0; }));
    EXPECT_EQ(check.code, 90803);

    // Signing out leaves empty texts, read back as such.
    twitter->logoutWithCompleteBlock(recorder(reply));
    EXPECT_EQ(reply.code, 0);
    for (const char* key : {"twitterToken", "twitterTokenSecret", "twitterID"})
        EXPECT_EQ(stored(key), "") << key;
    // A fresh client reads the emptied defaults as an empty token, not as no token.
    EXPECT_EQ(make()->token(), std::optional<std::string>(""));
}

TEST_F(TwitterTest, FriendsPages)
{
    UserDefaults& defaults = UserDefaults::standardUserDefaults();
    defaults.setObject("twitterToken", "AT");
    defaults.setObject("twitterTokenSecret", "AS");
    defaults.setObject("twitterID", "42");
    auto twitter = make();
    // The cases run in order and share the client's cursor. next asks for the following page.
    // cursorSent is the cursor the request must carry, and it comes from the case before.
    const struct
    {
        bool next;
        KitServer::Answer answer;
        int32_t code;
        bool hasNext;
        const char* cursorSent; // null: none
        size_t friends;
    } cases[] = {
        {false, {200, R"({"users":[{"id":1,"screen_name":"a","profile_image_url":"u"},{"id":2}],"next_cursor_str":"c2"})"},
         0, true, nullptr, 2},
        {true, {200, R"({"users":[{"id":3}],"next_cursor":0,"next_cursor_str":"0"})"}, 0, false, "c2", 1},
        {false, {200, R"({"users":[],"next_cursor_str":"c9"})"}, 0, true, nullptr, 0},
        {true, {500, "{}"}, 90809, false, "c9", 0},
        {true, {200, R"({"users":[]})"}, 0, false, nullptr, 0},
    };
    // Trace: page one returns "c2", page two sends c2 and gets "0", so there is no next page. A
    // new first page stores "c9"; the next call sends c9, gets 500 and clears the cursor. A next
    // call after that sends no cursor.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer.body);
        answers["/tw/1.1/friends/list.json"] = c.answer;
        const Page page = friends(twitter, c.next);
        EXPECT_EQ(page.code, c.code);
        EXPECT_EQ(page.hasNext, c.hasNext);
        EXPECT_EQ(page.friends ? page.friends->array.size() : 0u, c.friends);
        const auto sent = server->received().back();
        const auto query = BrowserSignIn::parseQuery(sent.target.substr(sent.target.find('?') + 1));
        EXPECT_EQ(param(query, "cursor"), c.cursorSent ? c.cursorSent : "<absent>");
        // count and user_id go with every page, whatever the cursor.
        EXPECT_EQ(param(query, "count"), "100");
        EXPECT_EQ(param(query, "user_id"), "42");
        if (c.code != 0) {
            EXPECT_FALSE(twitter->nextPageOffest()) << "a failure clears the cursor";
        }
    }
    answers["/tw/1.1/friends/list.json"] = {200, R"({"users":[{"id":7,"screen_name":"s","profile_image_url":"p"}]})"};
    const Page page = friends(twitter, false);
    ASSERT_EQ(page.friends->array.size(), 1u);
    // Each entry is a QSSnsUser; a numeric id comes back as text.
    const auto* user = dynamic_cast<QSSnsUser*>(page.friends->array[0].get());
    ASSERT_TRUE(user);
    EXPECT_EQ(user->memID, "7");
    EXPECT_EQ(user->name, "s");
    EXPECT_EQ(user->pictureURL, "p");
    EXPECT_EQ(user->gender, 3);

    // A rejected check fails the page with its message.
    answers["/tw/1.1/account/verify_credentials.json"] = {401, R"({"errors":[{"message":"Invalid token."}]})"};
    const Page refused = friends(twitter, true);
    EXPECT_EQ(refused.code, 90809);
    EXPECT_EQ(refused.message, "Invalid token.");
    EXPECT_EQ(badSignatures, 0);
}
