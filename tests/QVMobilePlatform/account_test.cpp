/*
 * Tests the account singleton's sign-in completion, terms flow, loading view, social-network error
 * handling, URL routing and push registration against the local server of the KitExchange fixture.
 * AccountTest resets the sign-in preferences in SetUp, installs four RecordingSns connectors and
 * answers requests from the `answers` table. `complete()` pushes a canned login answer through
 * makeLoginCompleteBlock, so results land in `results` through `collect()`, and then waits for the
 * store. `settle()` queues a getSvcInfo fence behind earlier requests, and `sent()` and `paths()`
 * read what the server saw with those fences removed.
 */
#include "kitexchange.h"

#include "qsrequestlogin.h"
#include "qsresource.h"
#include "qsresultlogin.h"
#include "qstermsviewcontroller.h"
#include "qsviewcontrolleraddition.h"
#include "recordedscreen.h"
#include "uitestdriver.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

using Json = nlohmann::json;

namespace {

// A connector that writes down what it is asked and owns every URL.
class RecordingSns : public QSSns
{
public:
    // Records the call and completes at once with code 0, so a flow that waits on a logout goes on
    // in the same call.
    void logoutWithCompleteBlock(QSSnsCompleteBlock block) override
    {
        calls.push_back("logout");
        if (block)
            block(0, "", std::nullopt);
    }
    void isConnectWithCompleteBlock(QSSnsCompleteBlock block) override
    {
        calls.push_back("isConnect");
        if (block)
            block(0, "", std::nullopt);
    }
    // Always claims the URL, so the routing test learns the owner only from which recorder's
    // `calls` grew, not from the return value.
    bool handleURL(const std::string& url, const std::string&, const Json&) override
    {
        calls.push_back("url " + url);
        return true;
    }
    // Names in call order; tests compare whole sequences, such as {"isConnect", "logout"} for a
    // kit-made connection being undone.
    std::vector<std::string> calls;
};

// An error answer carries only its code and tag. Code 0 adds a result with qsSN 77, token
// "temp-token" and the given termsAgree, which may be null, an empty array or a list. The
// dictionary is parsed into a QSLoginResult as a real answer would be.
std::shared_ptr<QSResult> signInAnswer(int32_t code, int32_t tag, const Json& terms)
{
    Json answer = {{"errorCode", code}, {"requestTag", tag}};
    if (code == 0)
        answer["result"] = {{"qsSN", 77}, {"qsToken", "temp-token"}, {"termsAgree", terms}};
    return QSObject::qsobjectFromDictionary<QSLoginResult>(answer);
}

// Every isAgree here is nonzero, while kNotAgreed leaves term 2 at 0; the first test shows
// checkTermsAgree rejects only the latter.
const Json kAgreed = Json::array({{{"isAgree", 1}, {"termID", 1}}, {{"isAgree", 2}, {"termID", 2}}});
const Json kNotAgreed = Json::array({{{"isAgree", 1}, {"termID", 1}}, {{"isAgree", 0}, {"termID", 2}}});

} // namespace

// The sign-in completion, terms, URL routing and push registration of the
// account singleton, against the local server.
class AccountTest : public KitExchange
{
protected:
    // Terms-of-agree is cleared so no test starts with a saved agreement; temp login type 9999 is
    // the tag the default sign-in answers use.
    void SetUp() override
    {
        KitExchange::SetUp();
        QSAPrefCtl::setLoginType(-1);
        QSAPrefCtl::setTempLoginType(9999);
        QSAPrefCtl::setIsTermsOfAgree(false);
        useConnectors(facebook, gplus, twitter, naver);
        answerFromTable();
    }

    // A null parent view; settleStore is needed because the commit's preference writes may still
    // be pending when the block returns.
    void complete(std::shared_ptr<QSResult> answer)
    {
        account->makeLoginCompleteBlock(nullptr, collect())(std::move(answer));
        settleStore();
    }

    // Waits until every request queued so far has been answered: the job
    // queue is serial, so a last request's answer comes after theirs.
    void settle() { settleWith<QSGetSvcInfoRequest>(); }

    // The requests the server saw, less the fences.
    std::vector<KitServer::Received> sent()
    {
        std::vector<KitServer::Received> out;
        for (const auto& r : server->received()) {
            // getSvcInfo is the fence `settle()` sends, so it is dropped here; a test that answers
            // that path itself must not rely on `sent()`.
            if (r.path != "/sdk/getSvcInfo.qv")
                out.push_back(r);
        }
        return out;
    }

    std::vector<std::string> paths()
    {
        std::vector<std::string> out;
        for (const auto& r : sent())
            out.push_back(r.path);
        return out;
    }

    // One recorder per network, so the error-code tests can tell which connector was logged out.
    std::shared_ptr<RecordingSns> facebook = std::make_shared<RecordingSns>();
    std::shared_ptr<RecordingSns> gplus = std::make_shared<RecordingSns>();
    std::shared_ptr<RecordingSns> twitter = std::make_shared<RecordingSns>();
    std::shared_ptr<RecordingSns> naver = std::make_shared<RecordingSns>();
};

TEST_F(AccountTest, SignInCommitsOnlyWhenTermsAreAgreed)
{
    // Every term agreed: committed before the caller hears of it.
    int64_t seen = 0;
    // The qssn is read inside the callback to prove the session is committed before the caller is
    // told, not after.
    account->makeLoginCompleteBlock(nullptr, [&](std::shared_ptr<QSResult> r) {
        seen = QSAPrefCtl::qssn();
        results.push_back(r);
    })(signInAnswer(0, 9999, kAgreed));
    settleStore();
    EXPECT_EQ(seen, 77);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0]->errorCode, 0);
    // A null or empty termsAgree counts as agreed; only an entry with isAgree 0 fails the check.
    EXPECT_TRUE(QSAccount::checkTermsAgree(*signInAnswer(0, 9999, nullptr)));
    EXPECT_TRUE(QSAccount::checkTermsAgree(*signInAnswer(0, 9999, Json::array())));
    EXPECT_FALSE(QSAccount::checkTermsAgree(*signInAnswer(0, 9999, kNotAgreed)));

    // An error answer leaves the current session alone.
    QSAPrefCtl::setQSSN(5000000001LL);
    QSAPrefCtl::setTempQSSN(78);
    complete(signInAnswer(1301, 9999, nullptr));
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[1]->errorCode, 1301);
    EXPECT_EQ(QSAPrefCtl::qssn(), 5000000001LL);
    EXPECT_TRUE(server->received().empty());
}

TEST_F(AccountTest, LoadingViewIsAddedOnceAndRemovedByOneHide)
{
    kitui::TestDriver driver;
    // Counts only visible views with the loading tag, so a hidden leftover would not count but is
    // caught by the viewWithTag check below.
    const auto loadingViews = [&] {
        int n = 0;
        for (const auto& view : driver.window().subviews())
            n += view->tag() == QSAccount::kLoadingViewTag && !view->hidden();
        return n;
    };
    account->showLoading();
    // A second show while one is up must not stack another view; one hide must take the view out
    // of the window, not just hide it.
    account->showLoading();
    EXPECT_EQ(loadingViews(), 1);
    account->hideLoading();
    EXPECT_EQ(loadingViews(), 0);
    EXPECT_EQ(driver.window().viewWithTag(QSAccount::kLoadingViewTag), nullptr);
}

TEST_F(AccountTest, TermsNotAgreedAskForTheTermsScreen)
{
    // A failed terms request: the alert, and the sign-in fails with the
    // request's failure; nothing kept, nothing wiped.
    kitui::TestDriver driver;
    // A failing getTerms answer; the sign-in result keeps its own tag 9999 but takes the request's
    // code 5 and text.
    answers["/sdk/getTerms.qv"] = {QSKeyKind::None, {{"errorCode", 5}, {"errorText", "terms unavailable"}}};
    complete(signInAnswer(0, 9999, kNotAgreed));
    settle();
    EXPECT_EQ(paths(), std::vector<std::string>{"/sdk/getTerms.qv"});
    ASSERT_EQ(results.size(), 1u);
    EXPECT_NE(dynamic_cast<QSLoginResult*>(results[0].get()), nullptr);
    EXPECT_EQ(results[0]->errorCode, 5);
    EXPECT_EQ(results[0]->errorText, "terms unavailable");
    EXPECT_EQ(results[0]->requestTag, 9999);
    // The session stored by the fixture stays as it was: a failed terms fetch neither commits the
    // new sign-in nor wipes the old one.
    EXPECT_EQ(QSAPrefCtl::qssn(), 5000000001LL);
    EXPECT_EQ(QSAPrefCtl::qsToken(), "stored-token");
    results.clear();
    const auto alerts = driver.alerts();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].content.title, QSResource::textWithID(121));
    EXPECT_EQ(alerts[0].content.message, "terms unavailable");
    EXPECT_EQ(alerts[0].content.buttons, std::vector<std::string>{QSResource::textWithID(42)});
    EXPECT_EQ(driver.window().viewWithTag(QSAccount::kLoadingViewTag), nullptr);

    // Dismisses the alert so the next attempt starts with none showing.
    driver.pressAlertButton(0);

    // The agreement screen: "Agree" with a term unchecked only asks again;
    // with every term checked the agreement is sent, commits the sign-in and
    // ends the flow.
    answers["/sdk/getTerms.qv"] = {QSKeyKind::None, {{"errorCode", 0}, {"result", {{"terms", kNotAgreed}}}}};
    // The agreement answer is enciphered with the temporary private key, and its token t3 is the
    // one that must end up stored.
    answers["/sdk/agreeTerms.qv"] = {QSKeyKind::TempPrivate, {{"errorCode", 0}, {"result", {{"qsToken", "t3"}}}}};
    // The first controller of the navigation flow presented from the root, or null when nothing is
    // presented.
    const auto termsScreen = [&]() -> QSTermsViewController* {
        auto* flow = dynamic_cast<kitui::NavigationController*>(driver.root()->presentedViewController());
        return flow && !flow->viewControllers().empty()
                   ? dynamic_cast<QSTermsViewController*>(flow->viewControllers().front().get())
                   : nullptr;
    };
    complete(signInAnswer(0, 9999, kNotAgreed));
    settle();
    ASSERT_NE(termsScreen(), nullptr);
    EXPECT_TRUE(results.empty());
    // Term 2 is still unchecked, so Agree only shows alert text 23 and sends nothing; row 1 is
    // that term.
    ASSERT_TRUE(driver.tap("btnAgree"));
    ASSERT_EQ(driver.alerts().size(), 1u);
    EXPECT_EQ(driver.alerts()[0].content.message, QSResource::textWithID(23));
    driver.pressAlertButton(0);
    ASSERT_EQ(termsScreen()->rows().size(), 2u);
    ASSERT_TRUE(driver.tap(termsScreen()->rows()[1]->btnCheck.get()));
    ASSERT_TRUE(driver.tap("btnAgree"));
    // The driver's clock is advanced 0.1 seconds per pump so the screen's animations and the
    // request both finish.
    ASSERT_TRUE(pumpUntil([&] {
        driver.advance(0.1);
        return !results.empty();
    }));
    EXPECT_EQ(results[0]->errorCode, 0);
    // The commit mixes both answers: SN 77 from the sign-in, token t3 from the agreement.
    EXPECT_EQ(QSAPrefCtl::qssn(), 77);
    EXPECT_EQ(QSAPrefCtl::qsToken(), "t3");
    EXPECT_EQ(paths().back(), "/sdk/agreeTerms.qv");
    // Decoded with the TempPrivate key; both terms are sent, not just the one checked last.
    EXPECT_EQ(Json::parse(kitDecipher(QSKeyKind::TempPrivate, sent().back().body), nullptr, false)["terms"].size(),
              2u);
    EXPECT_EQ(driver.root()->presentedViewController(), nullptr);

    // Cancel wipes the stored session and the caller gets the cancellation.
    complete(signInAnswer(0, 9999, kNotAgreed));
    settle();
    ASSERT_NE(termsScreen(), nullptr);
    ASSERT_TRUE(driver.tap("btnDisagree"));
    // One second of driver time lets the dismissal finish; the cancel reports 10006 with text 102
    // and wipes the stored SN to 0.
    driver.advance(1);
    settleStore();
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[1]->errorCode, 10006);
    EXPECT_EQ(results[1]->errorText, QSResource::textWithID(102));
    EXPECT_EQ(QSAPrefCtl::qssn(), 0);
    EXPECT_EQ(driver.root()->presentedViewController(), nullptr);

    // A global service asks for the list of the application's terms.
    QSAPrefCtl::setIsGlobal(true);
    complete(signInAnswer(0, 9999, kNotAgreed));
    settle();
    EXPECT_EQ(paths().back(), "/sdk/getTermsList.qv");
    EXPECT_EQ(Json::parse(kitDecipher(QSKeyKind::Common, sent().back().body), nullptr, false)["method"],
              "app");
}

TEST_F(AccountTest, TermsAgreedBeforeAreSentWithTheSignIn)
{
    // A saved agreement makes the sign-in send agreeTerms straight away, with no terms screen; the
    // saved answer is stored as a JSON string.
    QSAPrefCtl::setIsTermsOfAgree(true);
    QSAPrefCtl::setSaveTerms(Json{{"errorCode", 0}, {"result", {{"terms", kNotAgreed}}}}.dump());
    answers["/sdk/agreeTerms.qv"] = {QSKeyKind::TempPrivate,
                                     {{"errorCode", 0}, {"errorText", "ok"}, {"result", {{"qsToken", "t2"}}}}};
    complete(signInAnswer(0, 9999, kNotAgreed));
    settle();
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0]->errorCode, 0);
    // The caller sees the agreement answer's text "ok", not the sign-in's empty text.
    EXPECT_EQ(results[0]->errorText, "ok");
    EXPECT_EQ(QSAPrefCtl::qssn(), 77);
    const Json body = Json::parse(kitDecipher(QSKeyKind::TempPrivate, sent()[0].body), nullptr, false);
    ASSERT_TRUE(body.contains("terms"));
    EXPECT_EQ(body["terms"].size(), 2u);

    // A refused agreement still commits and reports the sign-in's success.
    answers.clear();
    QSAPrefCtl::setTempQSSN(79);
    QSAPrefCtl::setTempQSToken("temp-token");
    complete(signInAnswer(0, 9999, kNotAgreed));
    settle();
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[1]->errorCode, 0);
    EXPECT_EQ(QSAPrefCtl::qssn(), 79);
}

// An agreement sent with the sign-in whose new token the store cannot keep
// fails the sign-in as any other failure of it: the network it connected
// is let go and the queried accounts stay, for the player to try again.
TEST_F(AccountTest, ASavedAgreementTheStoreCannotKeepFailsTheSignIn)
{
    QSAPrefCtl::setIsTermsOfAgree(true);
    QSAPrefCtl::setSaveTerms(Json{{"errorCode", 0}, {"result", {{"terms", kNotAgreed}}}}.dump());
    // Login type 101 and a kit-made connection for 101 make facebook the network to be let go; the
    // login info is kept in slot 9.
    QSAPrefCtl::setTempLoginType(101);
    account->setTempSnsConnectionInfoWithSnsType(101, true);
    QSAPrefCtl::setTempUserLoginInfo(9, *qs_signin::encipherLoginInfo("m1", "tok", 101));
    answers["/sdk/agreeTerms.qv"] = {QSKeyKind::TempPrivate, {{"errorCode", 0}, {"result", {{"qsToken", "t2"}}}}};
    {
        // While `full` is in scope the store's writes fail, so the token from agreeTerms cannot be
        // kept. The block ends before `settle()`, so later writes succeed again.
        FileSizeLimit full;
        complete(signInAnswer(0, 101, kNotAgreed));
        ASSERT_TRUE(pumpUntil([&] { return !results.empty(); }));
    }
    settle();
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0]->errorCode, QSCode::StoreFailed);
    EXPECT_EQ(results[0]->requestTag, 101);
    EXPECT_EQ(QSAPrefCtl::qsToken(), "stored-token");
    EXPECT_EQ(facebook->calls, (std::vector<std::string>{"isConnect", "logout"}));
    EXPECT_TRUE(QSAPrefCtl::tempUserLoginInfo(9).has_value());
}

// A success without what its flow goes on with (the service's ways, the
// agreed session's token, the verification page's value) ends the flow with
// the kit's failure for a malformed answer: no empty panel or page shows,
// the sign-in is not stored, and the stored session stays as it was.
TEST_F(AccountTest, AFlowWhoseAnswerLacksItsResultEndsAndKeepsTheSession)
{
    kitui::TestDriver driver;
    // A login form presented as a flow; one second of driver time finishes the presentation before
    // any case runs.
    auto form = QSRecordedScreen::make("QSLoginViewController", "initWithCompleteBlock:");
    auto flow = qsPresentKitFlow(*driver.root(), form);
    driver.advance(1);
    // Code 2012 with SN 88 and an unverified token is the answer goQVAuth continues from; that
    // token must not survive as the temporary token.
    auto needsConfirmation = std::make_shared<QSLoginResult>();
    needsConfirmation->errorCode = 2012;
    needsConfirmation->result = std::make_shared<QSLoginResultSet>();
    needsConfirmation->result->qsSN = 88;
    needsConfirmation->result->qsToken = "unverified-token";
    // Each case names the path that gets a bare success answer, the key to encipher it with, how
    // to start the flow, and the tag its failure must carry.
    const struct
    {
        const char* path;
        QSKeyKind kind;
        std::function<void()> start;
        int32_t tag;
    } cases[] = {
        // The login choice: no panel without the service's ways.
        {"/sdk/getSvcInfo.qv", QSKeyKind::Common, [&] { account->loginWithType(0, form.get(), collect()); }, 10},
        // Terms agreed on this device before: the sign-in is not committed
        // with its temporary token.
        {"/sdk/agreeTerms.qv", QSKeyKind::TempPrivate,
         [&] {
             QSAPrefCtl::setIsTermsOfAgree(true);
             QSAPrefCtl::setSaveTerms(Json{{"errorCode", 0}, {"result", {{"terms", kNotAgreed}}}}.dump());
             complete(signInAnswer(0, 9999, kNotAgreed));
         },
         9999},
        // The real-name step: no page, and its temporary keys go.
        {"/sdk/encryptForQVKRealNameAuthentication.qv", QSKeyKind::TempPrivate,
         [&] { account->goQVAuth(form.get(), needsConfirmation, collect()); }, 12},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // The stored session is reset before each case so every case proves it left SN, token,
        // master key and login type 9999 alone.
        QSAPrefCtl::setSession(5000000001LL, "stored-token", std::string("stored-key"), 9999);
        results.clear();
        answers.clear();
        // Only errorCode 0 and no result, so each flow must fail with 10003 and text 107 rather
        // than go on.
        answers[c.path] = {c.kind, {{"errorCode", 0}}};
        c.start();
        ASSERT_TRUE(pumpUntil([&] { return !results.empty(); }));
        driver.advance(1);
        ASSERT_EQ(results.size(), 1u);
        EXPECT_EQ(results[0]->errorCode, 10003);
        EXPECT_EQ(results[0]->errorText, QSResource::textWithID(107));
        EXPECT_EQ(results[0]->requestTag, c.tag);
        EXPECT_EQ(QSAPrefCtl::qssn(), 5000000001LL);
        EXPECT_EQ(QSAPrefCtl::qsToken(), "stored-token");
        EXPECT_EQ(QSAPrefCtl::masterKey(), "stored-key");
        EXPECT_EQ(QSAPrefCtl::loginType(), 9999);
        EXPECT_NE(QSAPrefCtl::tempQSToken(), "unverified-token");
        EXPECT_EQ(flow->viewControllers().size(), 1u);
        EXPECT_EQ(flow->presentedViewController(), nullptr);
        EXPECT_TRUE(driver.alerts().empty());
        EXPECT_EQ(driver.window().viewWithTag(QSAccount::kLoadingViewTag), nullptr);
        // Cleared so the saved-agreement state of the agreeTerms case does not leak into the next
        // case.
        QSAPrefCtl::setIsTermsOfAgree(false);
    }
}

TEST_F(AccountTest, SocialNetworkErrorCodes)
{
    // Each row gives the sign-in code and tag, whether config allows connecting with a guest, the
    // guest flag before, the calls expected per connector, and the guest flag after.
    const struct
    {
        int32_t code;
        int32_t tag;
        bool guestOption;
        bool connectedBefore;
        const char* facebookCalls;
        const char* twitterCalls;
        bool guestFlagAfter;
    } cases[] = {
        {1201, 9998, false, false, "logout", "", false},
        {1201, 9992, false, false, "", "logout", false},
        {1201, 9998, true, false, "logout", "", false},
        {1201, 9998, true, true, "", "", false},
        {1202, 9998, true, true, "", "", true},
        {1202, 9998, false, true, "", "", false},
        {1300, 9998, false, false, "", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.code) + " " + std::to_string(c.tag) + " " + std::to_string(c.guestOption) +
                     std::to_string(c.connectedBefore));
        QSConfigValues config = QSConfig::get();
        // All config info is cleared so snsConnectWithGuest is the only key that varies from row
        // to row.
        config.info.clear();
        if (c.guestOption)
            config.info["snsConnectWithGuest"] = "YES";
        QSConfig::set(config);
        facebook->calls.clear();
        twitter->calls.clear();
        results.clear();
        account->tempIsConnectedSnsTypeWithGuest = c.connectedBefore;
        complete(signInAnswer(c.code, c.tag, nullptr));
        ASSERT_EQ(results.size(), 1u);
        EXPECT_EQ(results[0]->errorCode, c.code);
        // Calls are joined into one string so that "" means none and "logout" means exactly one
        // logout.
        std::string fb, tw;
        for (const auto& s : facebook->calls)
            fb += s;
        for (const auto& s : twitter->calls)
            tw += s;
        EXPECT_EQ(fb, c.facebookCalls);
        EXPECT_EQ(tw, c.twitterCalls);
        // An unset flag counts as false.
        EXPECT_EQ(account->tempIsConnectedSnsTypeWithGuest.value_or(false), c.guestFlagAfter);
    }
}

// Refused by the server, or taken but its terms list refused.
TEST_F(AccountTest, TempConnectionOfAFailedSignInIsDropped)
{
    kitui::TestDriver driver;
    answers["/sdk/getTerms.qv"] = {QSKeyKind::None, {{"errorCode", 5}, {"errorText", "terms unavailable"}}};
    // One server refusal and one success whose terms fetch fails through the answer above; both
    // must undo facebook's kit-made connection.
    for (const auto& failed : {signInAnswer(1300, 9998, nullptr), signInAnswer(0, 9998, kNotAgreed)}) {
        SCOPED_TRACE(failed->errorCode);
        facebook->calls.clear();
        results.clear();
        account->setTempSnsConnectionInfoWithSnsType(101, true);
        QSAPrefCtl::setTempLoginType(101);
        complete(failed);
        settle();
        ASSERT_EQ(results.size(), 1u);
        EXPECT_NE(results[0]->errorCode, 0);
        EXPECT_EQ(facebook->calls, (std::vector<std::string>{"isConnect", "logout"}));
        // After the logout the stored record keeps the network with false rather than dropping it.
        EXPECT_EQ(Json::parse(QSAPrefCtl::tempSnsConnectionInfo()), (Json{{"101", false}}));
    }
    facebook->calls.clear();
    // The record already says false, so a further failure asks facebook for nothing.
    complete(signInAnswer(1300, 9998, nullptr));
    EXPECT_TRUE(facebook->calls.empty());
}

TEST_F(AccountTest, URLsGoToTheConnectorThatOwnsThem)
{
    QSConfigValues config = QSConfig::get();
    // The Naver callback is set to a scheme starting with "fb"; the cases expect facebook to take
    // those URLs anyway.
    config.info["NAVER_OAUTH_CALLBACK_URL"] = "fbnaver";
    config.bundleIdentifier = "com.example.game";
    QSConfig::set(config);
    const struct
    {
        const char* url;
        RecordingSns* owner;
    } cases[] = {
        {"fb1234567://authorize#token", facebook.get()},
        {"fbnaver://thirdPartyLoginResult?code=1", facebook.get()},
        {"com.example.game://api/sso?x=1", gplus.get()},
        {"other://api/sso", nullptr},
        {"com.example.game://other", nullptr},
        {"", nullptr},
        {"no scheme here", nullptr},
        {"://empty", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        for (auto* sns : {facebook.get(), gplus.get(), naver.get()})
            sns->calls.clear();
        EXPECT_EQ(account->handleURL(c.url, "app"), c.owner != nullptr);
        for (auto* sns : {facebook.get(), gplus.get(), naver.get()})
            EXPECT_EQ(sns->calls.size(), sns == c.owner ? 1u : 0u);
    }
    // With a scheme of its own the Naver callback reaches naver.
    config.info["NAVER_OAUTH_CALLBACK_URL"] = "navercb";
    QSConfig::set(config);
    EXPECT_TRUE(account->handleURL("navercb://thirdPartyLoginResult?code=1", "app"));
    EXPECT_EQ(naver->calls.size(), 1u);
    // With no facebook connector, an fb URL is not handled.
    account->facebook = nullptr;
    EXPECT_FALSE(account->handleURL("fb1://x", "app"));
}

TEST_F(AccountTest, PushRegistration)
{
    QSAPrefCtl::setPushKey("");
    // No token and an empty token send nothing.
    account->registerPush(std::nullopt);
    account->registerPush(QVBytes{});
    settle();
    EXPECT_TRUE(sent().empty());

    // The key is kept even though the server refuses it.
    account->registerPush(QVBytes{0xab, 0x01, 0xff});
    settle();
    EXPECT_EQ(QSAPrefCtl::pushKey(), "AB01FF");
    EXPECT_EQ(paths(), std::vector<std::string>{"/sdk/registerPush.qv"});
    EXPECT_EQ(Json::parse(kitDecipher(QSKeyKind::Common, sent()[0].body), nullptr, false)["pushKey"],
              "AB01FF");

    // Without a token the stored key goes again.
    account->registerPushWithDeviceToken(std::nullopt, collect());
    settle();
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0]->errorCode, 9);
    EXPECT_EQ(Json::parse(kitDecipher(QSKeyKind::Common, sent()[1].body), nullptr, false)["pushKey"],
              "AB01FF");
}
