/*
 * Tests how the join and verification web pages react to the addresses they load. The first test
 * is a table of checks of qsjoin_decide and qsjoin_scriptString on their own. The fixture tests
 * drive the account's goQVAuth and the join screens against the local server. That server answers
 * from the `answers` table, on a navigation flow that starts with one recorded form screen, and a
 * scripted web fetcher records each page request. Each test checks the flow's screen stack, the
 * account's weak links to the join and pop-up screens, the fetched addresses and the temporary
 * session kept in QSAPrefCtl.
 */
#include "kitexchange.h"

#include "qsjoinpages.h"
#include "qsresultlogin.h"
#include "qsresource.h"
#include "qsscreenfactory.h"
#include "recordedscreen.h"
#include "qsviewcontrolleraddition.h"
#include "scriptedwebfetcher.h"
#include "uitestdriver.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

using Json = nlohmann::json;

TEST(JoinPages, AddressDecisions)
{
    using A = QSJoinAction;
    // Each row is an address, the two flags passed to qsjoin_decide, and the action expected; an
    // empty string means the action carries no page, form or script.
    const struct
    {
        const char* address;
        // In these rows, webviewclose loads when join is false, closes the join page when only
        // join is set, and closes the pop-up when both are set; authsuccess runs the callback only
        // when auth is set.
        bool join, auth;
        A::Kind kind;
        const char* page;
        const char* form;
        // In the first row only a=1 becomes an argument, giving cb('1'); the pair with a second
        // '=' and the bare c add none.
        const char* script;
    } cases[] = {
        {"qvp://authsuccess/?callbackfunc=cb&a=1&b=x=y&c", true, true, A::RunCallback, "", "", "javascript:cb('1');"},
        {"qvp://authsuccess/?callbackfunc=cb&a=1&b=x=y&c", true, false, A::Load, "", "", ""},
        {"qvp://authsuccess/?callbackfunc=cb&v=a'b&w=\\", true, true, A::RunCallback, "", "",
         "javascript:cb('a\\'b','\\\\');"},
        {"qvp://authsuccess/?callbackfunc=cb", true, true, A::RunCallback, "", "", "javascript:cb();"},
        // The callback must be a name; no value at all forms no call.
        {"qvp://authsuccess/?callbackfunc=alert(1)//&a=1", true, true, A::RunCallback, "", "", ""},
        {"qvp://authsuccess/?callbackfunc=&a=1", true, true, A::RunCallback, "", "", ""},
        {"qvp://authpopup/?openurl=https://m/p?x=1&y=2", true, false, A::OpenPopup, "https://m/p?protocol=webkit",
         "x=1&y=2", ""},
        {"qvp://authpopup/?openurl=HTTPS://m/p?", true, false, A::OpenPopup, "HTTPS://m/p?protocol=webkit", "", ""},
        // Only a secure page gets the form data; without "?" there is none.
        {"qvp://authpopup/?openurl=http://m/p?x=1", true, false, A::Ignore, "", "", ""},
        {"qvp://authpopup/?openurl=javascript:x?y", true, false, A::Ignore, "", "", ""},
        {"qvp://authpopup/?openurl=https://m/p", true, false, A::Ignore, "", "", ""},
        {"qvp://webviewclose", false, false, A::Load, "", "", ""},
        {"qvp://webviewclose", true, false, A::CloseJoin, "", "", ""},
        {"qvp://webviewclose", true, true, A::CloseAuth, "", "", ""},
        {"qvp://realnamesuccess", true, true, A::CloseJoin, "", "", ""},
        {"https://member.example/mobile/join/done.aspx", true, true, A::Load, "", "", ""},
    };
    // All rows share one loop, so SCOPED_TRACE names the failing address.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        const QSJoinAction action = qsjoin_decide(c.address, c.join, c.auth);
        EXPECT_EQ(action.kind, c.kind);
        EXPECT_EQ(action.page, c.page);
        EXPECT_EQ(action.form, c.form);
        EXPECT_EQ(action.script, c.script);
    }
    EXPECT_EQ(qsjoin_scriptString("a\nb\xe2\x80\xa8\"</script>"), "a\\x0ab\\u2028\\\"</script>");
}

// The join pages driven by the account against the local server, on
// recording join screens and a scripted web fetcher.
class JoinPagesTest : public KitExchange
{
protected:
    // The base SetUp starts the server and sets a fresh config, so this one reads it back and
    // changes only the member site and pop-up host, keeping the server's hosts and CA file.
    void SetUp() override
    {
        KitExchange::SetUp();
        driver = std::make_unique<kitui::TestDriver>();
        QSConfigValues config = QSConfig::get();
        config.memberSiteBase = "https://member.example";
        config.makerWebHosts = "m"; // the pop-up pages' host
        QSConfig::set(config);
        // Both links are weak (lock/expired), reset so that no screen from an earlier test counts
        // as open.
        account->qvjoinVC.reset();
        account->qvjoinAuthVC.reset();
        // Any command missing from `answers` gets errorCode 9.
        answerFromTable();
        // A form screen that the join pages open over.
        form = QSRecordedScreen::make("QSLoginViewController", "initWithCompleteBlock:");
        flow = qsPresentKitFlow(*driver->root(), form);
        // One frame lets the presentation finish; every test expects the flow to hold just the
        // form screen at the start.
        driver->advance(1);
    }

    void TearDown() override
    {
        // The loading view and the screen links go before the driver does; the base TearDown then
        // fences answers still in flight.
        account->hideLoading();
        account->qvjoinVC.reset();
        account->qvjoinAuthVC.reset();
        driver.reset();
        KitExchange::TearDown();
    }

    // A sign-in the server answers with 2012 (verify the player's real
    // name), and the verification's value it will give.
    std::shared_ptr<QSLoginResult> verificationAsked()
    {
        // This answer is enciphered with the temporary private key, which kitKeyOf reads from the
        // prefs when the server answers, so it follows the temporary session the sign-in below
        // gets stored.
        answers["/sdk/encryptForQVKRealNameAuthentication.qv"] = {
            QSKeyKind::TempPrivate, {{"errorCode", 0}, {"result", {{"encrypt", "AC"}}}}};
        auto login = std::make_shared<QSLoginResult>();
        login->errorCode = 2012;
        login->result = std::make_shared<QSLoginResultSet>();
        // These become the temporary serial number, token and master key (88, "tt", "uk") that the
        // tests check after goQVAuth.
        login->result->qsSN = 88;
        login->result->qsToken = "tt";
        login->result->umKey = "uk";
        return login;
    }

    std::shared_ptr<QVJoinScreen> top()
    {
        // This gives null when the top screen is not a join screen, for example the form, so
        // ASSERT_TRUE(join) catches a page that was not pushed.
        return std::dynamic_pointer_cast<QVJoinScreen>(flow->viewControllers().back());
    }

    std::unique_ptr<kitui::TestDriver> driver;
    ScriptedWebFetcher fetcher;
    std::shared_ptr<QSRecordedScreen> form;
    std::shared_ptr<QSNavigationController> flow;
};

TEST_F(JoinPagesTest, VerificationPopUpAndCallback)
{
    // The verification stores the temporary session, completes, then
    // pushes the verification page.
    const auto login = verificationAsked();
    // Read inside the completion: a size of 1 proves the completion runs before the verification
    // page is pushed, which needs the advance that follows.
    size_t screensAtCompletion = 0;
    account->goQVAuth(form.get(), login, [&](std::shared_ptr<QSResult> r) {
        screensAtCompletion = flow->viewControllers().size();
        results.push_back(r);
    });
    ASSERT_TRUE(pumpUntil([&] { return !results.empty(); }));
    EXPECT_EQ(QSAPrefCtl::tempQSSN(), 88);
    EXPECT_EQ(QSAPrefCtl::tempQSToken(), "tt");
    EXPECT_EQ(QSAPrefCtl::tempMasterKey(), "uk");
    EXPECT_EQ(screensAtCompletion, 1u);
    driver->advance(1);
    auto join = top();
    ASSERT_TRUE(join);
    EXPECT_EQ(join->appCrypt, std::optional<std::string>("AC"));
    EXPECT_EQ(account->qvjoinVC.lock(), join);
    ASSERT_FALSE(fetcher.requests.empty());
    // The appcrypt value comes from the encrypt answer ("AC").
    EXPECT_EQ(fetcher.requests.back().url, "https://member.example/mobile/verify/realname.aspx?pagetype=2&appcrypt=AC");
    // The progress view stays up until the fetcher delivers the page.
    EXPECT_FALSE(join->progressView()->hidden());
    EXPECT_TRUE(join->progressGear()->isAnimating());
    fetcher.deliver();
    EXPECT_TRUE(join->progressView()->hidden());

    // A pop-up posts its form data to a secure page; an http one opens
    // nothing.
    join->joinWebView()->navigate(kitui::WebRequest("qvp://authpopup/?openurl=http://m/p?x=1"));
    driver->advance(1);
    // The http pop-up is ignored, so the stack stays at the form plus the join page.
    EXPECT_EQ(flow->viewControllers().size(), 2u);
    join->joinWebView()->navigate(kitui::WebRequest("qvp://authpopup/?openurl=https://m/p?x=1&y=2"));
    driver->advance(1);
    ASSERT_EQ(flow->viewControllers().size(), 3u);
    auto popup = top();
    EXPECT_EQ(account->qvjoinAuthVC.lock(), popup);
    // The pop-up's page is loaded as a POST of the form data taken from openurl's query.
    const auto& posted = fetcher.requests.back();
    EXPECT_EQ(posted.url, "https://m/p?protocol=webkit");
    EXPECT_EQ(posted.method, "POST");
    EXPECT_EQ(posted.body, "x=1&y=2");
    EXPECT_FALSE(popup->progressView()->hidden());

    // Success closes the pop-up and hands the values to the page.
    popup->joinWebView()->navigate(kitui::WebRequest("qvp://authsuccess/?callbackfunc=cb&a=1&b=x=y&c"));
    driver->advance(1);
    EXPECT_EQ(flow->viewControllers().size(), 2u);
    EXPECT_TRUE(account->qvjoinAuthVC.expired());
    // The callback script runs in the join page's web view, not in the pop-up that has just
    // closed.
    EXPECT_EQ(ScriptedWebFetcher::pageOf(join->joinWebView())->scripts, std::vector<std::string>{"javascript:cb('1');"});

    // Closing takes the join page away; with none left the address loads.
    join->joinWebView()->navigate(kitui::WebRequest("qvp://webviewclose"));
    driver->advance(1);
    EXPECT_EQ(flow->viewControllers().size(), 1u);
    EXPECT_TRUE(account->qvjoinVC.expired());
    // With no join screen left, the same address decides Load, so the web view may start it.
    EXPECT_TRUE(account->webViewShouldStart(nullptr, kitui::WebRequest("qvp://webviewclose")));

    // A failed verification reaches only the completion.
    answers["/sdk/encryptForQVKRealNameAuthentication.qv"] = {QSKeyKind::TempPrivate, {{"errorCode", 9}}};
    results.clear();
    account->goQVAuth(form.get(), login, collect());
    ASSERT_TRUE(pumpUntil([&] { return !results.empty(); }));
    driver->advance(1);
    EXPECT_EQ(results[0]->errorCode, 9);
    EXPECT_EQ(flow->viewControllers().size(), 1u);
}

// The verification's temporary session lives while its page does: closed by
// the player, by the page, or on the page's success, its keys go, and the
// stored session is untouched.
TEST_F(JoinPagesTest, TheVerificationsTemporaryKeysGoWithItsPage)
{
    const auto login = verificationAsked();
    // Each way of closing runs a full open and close, so the checks below hold after each one
    // separately.
    const struct
    {
        const char* name;
        std::function<void(QVJoinScreen&)> close;
    } ways[] = {
        {"close button", [&](QVJoinScreen&) { ASSERT_TRUE(driver->tap("btnClose")); }},
        {"webviewclose",
         [](QVJoinScreen& join) { join.joinWebView()->navigate(kitui::WebRequest("qvp://webviewclose")); }},
        {"realnamesuccess",
         [](QVJoinScreen& join) { join.joinWebView()->navigate(kitui::WebRequest("qvp://realnamesuccess")); }},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.name);
        results.clear();
        account->goQVAuth(form.get(), login, collect());
        ASSERT_TRUE(pumpUntil([&] { return !results.empty(); }));
        driver->advance(1);
        auto join = top();
        // The appcrypt value shows that the verification page, not a plain join page, is on top.
        ASSERT_TRUE(join && join->appCrypt);
        EXPECT_EQ(QSAPrefCtl::tempQSToken(), "tt");
        way.close(*join);
        driver->advance(1);
        // The cleared temporary values reach the store only through its writer, so it is drained
        // before they are read.
        settleStore();
        EXPECT_EQ(flow->viewControllers().size(), 1u);
        EXPECT_EQ(QSAPrefCtl::tempQSSN(), 0);
        EXPECT_EQ(QSAPrefCtl::tempQSToken(), "");
        EXPECT_EQ(QSAPrefCtl::tempMasterKey(), "");
        // These are the stored session values from KitExchange::SetUp, which closing must leave as
        // they are.
        EXPECT_EQ(QSAPrefCtl::qssn(), 5000000001LL);
        EXPECT_EQ(QSAPrefCtl::qsToken(), "stored-token");
    }
}

TEST_F(JoinPagesTest, SignUpPageAsksForTheVerificationLevel)
{
    const struct
    {
        const char* name;
        Json svcInfo;
        Json encrypt;
        const char* page; // "" when the screen is popped with an alert
    } cases[] = {
        {"level 2", {{"errorCode", 0}, {"result", {{"qvkATL", 2}}}}, {{"errorCode", 0}, {"result", {{"encrypt", "E"}}}},
         "https://member.example/mobile/join/mobilejoin.aspx?accesscode=218&pagetype=2&needverify=1&appcrypt=E"},
        {"no level", {{"errorCode", 3}}, {{"errorCode", 0}, {"result", {{"encrypt", "E"}}}},
         "https://member.example/mobile/join/mobilejoin.aspx?accesscode=218&pagetype=2&needverify=0&appcrypt=E"},
        {"refused", {{"errorCode", 0}, {"result", {{"qvkATL", 2}}}}, {{"errorCode", 7}, {"errorText", "no join"}}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case pushes a new join screen, so the link from the case before is dropped first.
        account->qvjoinVC.reset();
        answers["/sdk/getSvcInfo.qv"] = {QSKeyKind::Common, c.svcInfo};
        answers["/sdk/encryptForJoinQVKWithGPlus.qv"] = {QSKeyKind::Common, c.encrypt};
        auto join = qsscreens::joinWithEmail("e@x.y", "", "nick");
        flow->pushViewController(join, true);
        driver->advance(1);
        EXPECT_EQ(account->qvjoinVC.lock(), join);
        // The loading view stays shown while getSvcInfo and the encrypt command are in flight.
        EXPECT_NE(driver->window().viewWithTag(QSAccount::kLoadingViewTag), nullptr);
        const size_t fetched = fetcher.requests.size();
        // A case ends either with a page fetch (any new request) or with an alert.
        ASSERT_TRUE(pumpUntil([&] { return fetcher.requests.size() > fetched || !driver->alerts().empty(); }));
        driver->advance(1);
        EXPECT_EQ(driver->window().viewWithTag(QSAccount::kLoadingViewTag), nullptr);
        // needverify is 1 when getSvcInfo gives qvkATL 2, and 0 when getSvcInfo fails; either way
        // the page loads. The screen is popped to give the next case a one-screen flow.
        if (*c.page) {
            EXPECT_EQ(fetcher.requests.back().url, c.page);
            flow->popViewController(false);
            continue;
        }
        // A refused encrypt pops the join screen and shows the server's errorText with one button.
        EXPECT_EQ(flow->viewControllers().size(), 1u);
        const auto alerts = driver->alerts();
        ASSERT_EQ(alerts.size(), 1u);
        EXPECT_EQ(alerts[0].content.title, QSResource::textWithID(121));
        EXPECT_EQ(alerts[0].content.message, "no join");
        EXPECT_EQ(alerts[0].content.buttons, std::vector<std::string>{QSResource::textWithID(42)});
    }
}
