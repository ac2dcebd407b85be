/*
 * Tests the kit's web-based screens against a scripted page fetcher and a test driver: request
 * headers, when the page script object is injected, loading and failure handling, the forum back
 * button, the help centre, host trust, Twitter sign-in, and the terms screens. ScriptedAccount
 * records the account operations as short log strings and keeps the agreement completion so a test
 * can answer it. The WebScreens fixture sets a config naming a.test as the maker host. Its open
 * helper presents a screen, advances the driver one step and then delivers pending fetches, so a
 * test starts with the page loaded. The TwitterAuth and Terms fixtures, and the TermsList fixture,
 * build on WebScreens.
 */
#include "kittest.h"
#include "scriptedwebfetcher.h"

#include "qsaccountscreens.h"
#include "qsaprefctl.h"
#include "qslocale.h"
#include "qsviewcontrolleraddition.h"
#include "qssnsweb.h"
#include "gdevice.h"
#include "qswebfetcher.h"
#include "qswebviewcontroller.h"
#include "uitestdriver.h"

namespace {

// The account operations the screens call, recorded.
struct ScriptedAccount : QSAccountScreens
{
    // Entries in call order: "show", "hide", "agree", or "web <title> <url>". Tests compare the
    // whole log.
    std::vector<std::string> log;
    // Registered on construction and cleared on destruction, so each fixture instance records for
    // its own test only.
    ScriptedAccount() { qsui_setAccount(this); }
    ~ScriptedAccount() override { qsui_setAccount(nullptr); }
    void showLoading() override { log.push_back("show"); }
    void hideLoading() override { log.push_back("hide"); }
    void showWebWithParentViewController(const std::shared_ptr<kitui::ViewController>&, const std::string& title,
                                         const std::string& url) override
    {
        log.push_back("web " + title + " " + url);
    }
    void agree(const std::shared_ptr<QSTermArray>&, QSCompleteBlock completeBlock) override
    {
        log.push_back("agree");
        // Only the latest completion is kept; a second agree overwrites it, so a test answers
        // right after each tap.
        agreeBlock = std::move(completeBlock);
    }
    QSCompleteBlock agreeBlock;
};

class WebScreens : public KitTest
{
protected:
    void SetUp() override
    {
        KitTest::SetUp();
        // Starts from a fresh QSConfigValues rather than the current config, so every other field
        // has its default in each test.
        QSConfigValues config;
        config.makerWebHosts = "a.test";
        config.globalWebBase = "https://a.test/";
        QSConfig::set(config);
    }

    // Presents through the kit flow, advances one step so the presentation completes, then
    // delivers the fetched page. type and meta are passed straight to initWithUrl.
    std::shared_ptr<QSWebViewController> open(const std::string& url, int type, const std::string& title = "T",
                                              const std::optional<nlohmann::json>& meta = std::nullopt)
    {
        auto screen = QSWebViewController::initWithUrl(url, title, type, meta);
        qsPresentKitFlow(*driver.root(), screen);
        driver.advance(1);
        net.deliver();
        return screen;
    }

    kitui::TestDriver driver;
    ScriptedWebFetcher net;
    // Members are built in declaration order, so the account registers after the driver and
    // fetcher exist and is destroyed before them.
    ScriptedAccount account;
};

TEST_F(WebScreens, HeadersCarryLocaleAndClientId)
{
    // Each case stores a client ID and a locale, then expects the part after a single colon and
    // the locale with a hyphen. "svc:abc" sends "abc", a plain or multi-colon ID sends an empty
    // one, and with no stored locale en-US is sent. When clientID is null, nothing is set, so the
    // previous case's ID stays stored.
    const struct
    {
        const char* clientID; // null: none stored
        const char* locale;   // null: none stored
        const char* wantId;
        const char* wantLocale;
    } cases[] = {
        {"svc:abc", nullptr, "abc", "en-US"},
        {"abc", "ko_KR", "", "ko-KR"},
        {"a:b:c", nullptr, "", "en-US"},
        {nullptr, nullptr, "", "en-US"},
    };
    net.page("https://a.test/p", "<p>x</p>");
    for (const auto& c : cases) {
        if (c.clientID)
            QSAPrefCtl::setClientID(c.clientID);
        QSAPrefCtl::setLocale(c.locale ? QSLocale::stringToLocale(c.locale) : -1);
        // Cleared for each case, so index 0 is this case's only request.
        net.requests.clear();
        auto screen = open("https://a.test/p", 0);
        ASSERT_EQ(net.requests.size(), 1u);
        EXPECT_EQ(net.requests[0].headers,
                  (kitui::WebHeaders{{"x-toy-locale", c.wantLocale}, {"x-toy-client-id", c.wantId}}))
            << (c.clientID ? c.clientID : "none");
        // Closed and advanced so the next case presents onto an empty root.
        screen->close();
        driver.advance(1);
    }
}

TEST_F(WebScreens, OnlyCommonMakerPagesGetTheScriptObject)
{
    // Opened URLs are recorded so the test can check, at the end, which links left for the
    // browser.
    gdevice_setRecordOpenedUrls(true);
    gdevice_clearOpenedUrls();
    QSAPrefCtl::setEmailId("p@x.test");
    net.page("https://a.test/p", "<p>one</p>");
    net.page("https://a.test/q", "<p>two</p>");
    net.page("https://other.test/r", "<p>three</p>");
    net.page("http://a.test/s", "<p>four</p>");
    // Types 0 and 2 never get the script; type 1 below does.
    for (const int type : {0, 2}) {
        auto screen = open("https://a.test/p", type);
        EXPECT_TRUE(ScriptedWebFetcher::pageOf(screen->webView())->scripts.empty()) << type;
        screen->close();
        driver.advance(1);
    }
    // With login type 101 the script carries an empty emailAddr and never the stored address. With
    // 4, set further down, it carries the address.
    QSAPrefCtl::setLoginType(101);
    auto screen = open("https://a.test/p", 1, "", nlohmann::json{{"lv", "</script><b>&"}});
    auto* web = screen->webView();
    // Bound by reference, so scripts added by later loads show up in the same vector.
    const std::vector<std::string>& scripts = ScriptedWebFetcher::pageOf(web)->scripts;
    ASSERT_EQ(scripts.size(), 1u);
    const std::string script = scripts[0];
    // rfind from position 0 checks for a prefix.
    EXPECT_EQ(script.rfind("qsaInfo = { getInfoData: function() { return {", 0), 0u) << script;
    EXPECT_NE(script.find("\"os\": \"iOS " + kitui::systemVersion() + "\""), std::string::npos) << script;
    EXPECT_NE(script.find("\"sdk\": \"1.1.12\""), std::string::npos);
    EXPECT_NE(script.find("\"lv\": \"\\u003c/script\\u003e\\u003cb\\u003e\\u0026\""), std::string::npos) << script;
    EXPECT_NE(script.find("\"emailAddr\": \"\""), std::string::npos);
    EXPECT_EQ(script.find("p@x.test"), std::string::npos);
    EXPECT_FALSE(web->opaque());

    // Each finished load gets it again, links included; plain http never,
    // and other hosts open in the browser instead.
    QSAPrefCtl::setLoginType(4);
    web->navigate({"https://a.test/q"});
    net.deliver();
    ASSERT_EQ(scripts.size(), 2u);
    EXPECT_NE(scripts[1].find("\"emailAddr\": \"p@x.test\""), std::string::npos);
    EXPECT_NE(scripts[1].find("\"lv\""), std::string::npos) << "meta kept";
    web->navigate({"https://other.test/r"});
    net.deliver();
    web->navigate({"http://a.test/s"});
    net.deliver();
    // Still two scripts: the foreign host and the plain-http page added none.
    EXPECT_EQ(scripts.size(), 2u);
    // The http page on the maker host loads in the view; only the foreign host was sent to the
    // browser.
    EXPECT_EQ(web->url(), "http://a.test/s");
    EXPECT_EQ(gdevice_getOpenedUrls(), std::vector<std::string>{"https://other.test/r"});
}

TEST_F(WebScreens, NoParametersGiveAnEmptyGameMetaInfo)
{
    // A missing meta and an empty JSON object both give the same empty gameMetaInfo.
    for (const auto& meta : {std::optional<nlohmann::json>(), std::optional<nlohmann::json>(nlohmann::json::object())}) {
        auto screen = QSWebViewController::initWithUrl("https://a.test/p", "", 1, meta);
        EXPECT_NE(screen->getInfoData().find("\"gameMetaInfo\": {}"), std::string::npos);
    }
}

TEST_F(WebScreens, LoadingViewFailureAlertAndClosing)
{
    // No page is scripted for this URL, so the fetch fails.
    auto screen = open("https://a.test/missing", 0);
    // The loading indicator is shown and then hidden around the failed fetch.
    EXPECT_EQ(account.log, (std::vector<std::string>{"show", "hide"}));
    const auto alerts = driver.alerts();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].content.title, "Notification");
    EXPECT_EQ(alerts[0].content.message, "Request failed. Please check your network settings.");
    EXPECT_EQ(alerts[0].content.buttons, std::vector<std::string>{"OK"});
    // Pressing OK and then advancing runs the alert's dismissal.
    driver.pressAlertButton(0);
    driver.advance(1);
    // Its own dismissal request closes only what it presents: it stays.
    EXPECT_NE(driver.root()->presentedViewController(), nullptr);
    EXPECT_TRUE(driver.tap("btnClose"));
    driver.advance(1);
    EXPECT_EQ(driver.root()->presentedViewController(), nullptr);
}

TEST_F(WebScreens, ForumBackButton)
{
    net.page("https://a.test/forum/7", "<p>home</p>");
    net.page("https://a.test/forum/7/post", "<p>post</p>");
    net.page("https://a.test/cc", "<p>cc</p>");
    auto screen = QSWebViewController::initWithUrl("https://a.test/forum/7", "Forum", 1, std::nullopt);
    // The extra code matches the forum number in the URL. Across this test, the button is hidden
    // on /forum/7, shown on /forum/7/post, and hidden on /cc.
    screen->setExtraCode(7);
    qsPresentKitFlow(*driver.root(), screen);
    driver.advance(1);
    net.deliver();
    auto* back = screen->outlet("btnBack");
    auto* web = screen->webView();
    EXPECT_TRUE(back->hidden());
    web->navigate({"https://a.test/forum/7/post"});
    net.deliver();
    EXPECT_FALSE(back->hidden());
    // After a hide, a request to show leaves the button hidden even though the post page is still
    // displayed.
    screen->setBackBtnHidden(true);
    screen->setBackBtnHidden(false);
    EXPECT_TRUE(back->hidden());
    web->navigate({"https://a.test/cc"});
    net.deliver();
    EXPECT_TRUE(back->hidden());
    // The web history still has pages, so only the hidden button stands between the user and going
    // back.
    EXPECT_TRUE(web->canGoBack());
    driver.tap(back); // hidden: nothing happens
    EXPECT_EQ(web->url(), "https://a.test/cc");
    // historyBack goes back without the button, and returning to the post page shows the button
    // again.
    screen->historyBack();
    net.deliver();
    EXPECT_EQ(web->url(), "https://a.test/forum/7/post");
    EXPECT_FALSE(back->hidden());
}

TEST_F(WebScreens, HelpCentreIsABarePage)
{
    net.page("https://a.test/help", "<p>help</p>");
    auto screen = QSHelpCenterViewController::initWithURL("https://a.test/help");
    qsModal(*driver.root(), screen, true);
    driver.advance(1);
    net.deliver();
    ASSERT_EQ(net.requests.size(), 1u);
    // The help centre sends no headers and leaves the account log empty.
    EXPECT_TRUE(net.requests[0].headers.empty());
    EXPECT_EQ(ScriptedWebFetcher::pageOf(screen->webView())->html(), "<p>help</p>");
    EXPECT_TRUE(account.log.empty());
    // A failing load here shows no alert, unlike the web screen above.
    screen->webView()->loadRequest({"https://a.test/missing"});
    net.deliver();
    EXPECT_TRUE(driver.alerts().empty());
    screen->close();
    driver.advance(1);
    EXPECT_EQ(driver.root()->presentedViewController(), nullptr);
}

// The views show the hosts of the pages the kit's screens open, nothing
// else: not the interface host the requests go to, not the social
// networks' pages.
TEST(WebTrust, OnlyTheKitPagesHostsAreTrusted)
{
    QSConfigValues config;
    // Hosts are listed with commas and may carry a port and mixed case.
    config.makerWebHosts = "maker.test, Maker2.test:8443";
    config.mobileWebBase = "https://m.test/";
    config.globalWebBase = "https://gm.test:444/";
    config.memberSiteBase = "https://member.test";
    config.supportHost = "cs.test";
    config.domesticHost = "dom.test";
    config.globalHost = "api.test";
    QSConfig::set(config);
    QSSnsWebValues sns;
    sns.twitterApiUrl = "https://tw.test";
    QSSnsWeb::set(sns);
    // Host and port must match a configured one exactly, apart from letter case. maker2.test
    // without 8443 and gm.test without 444 are refused, as are a host that only begins with
    // m.test, a trusted URL placed in the query, the interface host and the Twitter host. http and
    // https pass; other schemes do not.
    const struct
    {
        const char* url;
        bool trusted;
    } cases[] = {
        {"https://maker.test/a", true},
        {"https://maker2.test:8443/a", true},
        {"https://maker2.test/a", false},
        {"https://m.test/term/text/3", true},
        {"https://gm.test:444/forum", true},
        {"https://gm.test/forum", false},
        {"https://member.test/mobile/join/mobilejoin.aspx", true},
        {"https://cs.test/question", true},
        {"https://dom.test/view/noticeList.qv?svcID=1&boardID=1", true},
        {"http://m.test/", true},
        {"https://api.test/sdk/signIn.qv", false},
        {"https://tw.test/oauth/authorize", false},
        {"https://m.test.evil.test/", false},
        {"https://evil.test/?https://m.test/", false},
        {"ftp://m.test/", false},
        {"qvp://webviewclose", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(qsui_trustedWebPage(c.url), c.trusted) << c.url;
    // Both stores are reset so later tests start from defaults.
    QSSnsWeb::set(QSSnsWebValues());
    QSConfig::set(QSConfigValues());
}

} // namespace

#include "qstwitterauthwebviewcontroller.h"

namespace {

// Records every token and verifier pair handed to it, null optionals included.
struct TokenReceiver : QSTwitterOAuthReceiver
{
    std::vector<std::pair<std::optional<std::string>, std::optional<std::string>>> got;
    void setOAuthToken(const std::optional<std::string>& t, const std::optional<std::string>& v) override
    {
        got.emplace_back(t, v);
    }
};

class TwitterAuth : public WebScreens
{
protected:
    void SetUp() override
    {
        WebScreens::SetUp();
        // The screen's own behaviour, on a page the views may show.
        QSSnsWebValues sns;
        sns.twitterApiUrl = "https://tw.test";
        QSSnsWeb::set(sns);
        QSConfigValues config = QSConfig::get();
        // Appended with a comma to the a.test list set by WebScreens::SetUp, so tw.test pages
        // count as the kit's.
        config.makerWebHosts += ",tw.test";
        QSConfig::set(config);
    }
    void TearDown() override
    {
        // Only the social web values are reset here; the next SetUp sets the config afresh.
        QSSnsWeb::set(QSSnsWebValues());
        WebScreens::TearDown();
    }

    std::shared_ptr<QSTwitterAuthWebViewController> open()
    {
        screen = std::make_shared<QSTwitterAuthWebViewController>(
            twitter, "https://cb.test/done", [this](int32_t code, const std::string& text, const auto& data) {
                reports.push_back(std::to_string(code) + " " + text + (data ? " data" : "") +
                                  (driver.root()->presentedViewController() ? " shown" : " gone"));
            });
        driver.root()->presentViewController(screen, true, nullptr);
        driver.advance(1);
        return screen;
    }

    std::shared_ptr<TokenReceiver> twitter = std::make_shared<TokenReceiver>();
    std::shared_ptr<QSTwitterAuthWebViewController> screen;
    std::vector<std::string> reports;
};

TEST_F(TwitterAuth, QueryParameters)
{
    const auto params =
        QSTwitterAuthWebViewController::parametersDictionaryFromQueryString("oauth_token=T&oauth_verifier=V&x&a=b=c");
    EXPECT_EQ(params, (std::map<std::string, std::string>{{"oauth_token", "T"}, {"oauth_verifier", "V"}}));
    // The loggable form drops the query and the fragment.
    EXPECT_EQ(QSTwitterAuthWebViewController::loggableAddress("https://cb.test/done?oauth_token=T#f"),
              "https://cb.test/done");
}

TEST_F(TwitterAuth, CallbackRedirectHandsTheTokenOverUnfetched)
{
    // The authorize URL redirects straight to the callback, and the callback page is never
    // fetched.
    net.redirect("https://tw.test/authorize", "https://cb.test/done?oauth_token=T&oauth_verifier=V");
    open();
    EXPECT_EQ(screen->outlet<kitui::Label>("titleLabel")->text(), "Twitter");
    screen->webView()->loadRequest({"https://tw.test/authorize"});
    net.deliver();
    driver.advance(1);
    ASSERT_EQ(twitter->got.size(), 1u);
    EXPECT_EQ(twitter->got[0].first, "T");
    EXPECT_EQ(twitter->got[0].second, "V");
    // Only the authorize URL was requested; the callback was caught before it loaded.
    EXPECT_EQ(net.urls(), std::vector<std::string>{"https://tw.test/authorize"});
    // The screen dismissed itself and the completion never ran, because the token went to the
    // receiver.
    EXPECT_EQ(driver.root()->presentedViewController(), nullptr);
    EXPECT_TRUE(reports.empty());
    EXPECT_TRUE(driver.alerts().empty()) << "an interrupted load shows nothing";
    EXPECT_EQ(account.log, (std::vector<std::string>{"show", "hide"}));
}

TEST_F(TwitterAuth, LoginErrorGoesBackAndCloseCancelsOnce)
{
    net.page("https://tw.test/authorize", "<p>form</p>");
    net.page("https://tw.test/next", "<p>next</p>");
    open();
    auto* web = screen->webView();
    web->loadRequest({"https://tw.test/authorize"});
    net.deliver();
    web->navigate({"https://tw.test/next"});
    net.deliver();
    // This page is not scripted. Reaching /login/error shows the alert and returns the view to the
    // authorize page.
    web->navigate({"https://tw.test/login/error?x=1"});
    net.deliver();
    const auto alerts = driver.alerts();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].content.title, "Notification");
    EXPECT_EQ(alerts[0].content.message, "ID or password error");
    EXPECT_EQ(web->url(), "https://tw.test/authorize");
    driver.pressAlertButton(0);
    EXPECT_NE(driver.root()->presentedViewController(), nullptr);

    // Two closes in a row give one report, and only after the driver advances, when the screen is
    // already gone.
    screen->closeBtnClick();
    screen->closeBtnClick();
    EXPECT_TRUE(reports.empty());
    driver.advance(1);
    EXPECT_EQ(reports, std::vector<std::string>{"10006 Login cancel gone"});
    EXPECT_TRUE(twitter->got.empty());
}

} // namespace

#include "qstermsviewcontroller.h"
#include "uitextinput.h"

namespace {

// IDs start at 10, so term i has ID 10 + i. For example, the second term is 11, which the term
// page URLs below use.
std::shared_ptr<QSTermArray> makeTerms(int n)
{
    auto terms = std::make_shared<QSTermArray>();
    for (int i = 0; i < n; ++i) {
        auto term = std::make_shared<QSTerm>();
        term->termID = 10 + i;
        term->title = "Term " + std::to_string(i);
        term->contents = "Body " + std::to_string(i);
        terms->addObject(term);
    }
    return terms;
}

class Terms : public WebScreens
{
protected:
    std::shared_ptr<QSTermsViewController> open(int n, bool useSave = false)
    {
        terms = makeTerms(n);
        // Records each result and whether the root had nothing presented when the completion ran.
        screen = QSTermsViewController::initWithTerms(terms, useSave, [this](std::shared_ptr<QSResult> r) {
            reports.push_back(r);
            goneAtReport = driver.root()->presentedViewController() == nullptr;
        });
        qsPresentKitFlow(*driver.root(), screen);
        driver.advance(1);
        return screen;
    }
    // check toggles, so this must be called on unchecked rows; calling it on checked rows would
    // clear them.
    void checkAll()
    {
        for (const auto& row : screen->rows())
            row->check();
    }

    std::shared_ptr<QSTermArray> terms;
    std::shared_ptr<QSTermsViewController> screen;
    std::vector<std::shared_ptr<QSResult>> reports;
    bool goneAtReport = false;
};

TEST_F(Terms, AgreementLayout)
{
    open(3);
    ASSERT_EQ(screen->rows().size(), 3u);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(screen->rows()[i]->frame(), (kitui::Rect{36, 50.0f + 46 * i, 248, 40}));
    const auto& row = *screen->rows()[0];
    auto* background = dynamic_cast<kitui::ImageView*>(row.subviews().at(0).get());
    ASSERT_NE(background, nullptr);
    EXPECT_EQ(background->image(), "input_");
    EXPECT_EQ(row.btnCheck->frame(), (kitui::Rect{5, 5, 30, 30}));
    EXPECT_EQ(row.btnCheck->image(), "check_t_");
    EXPECT_EQ(row.lblTitle->frame(), (kitui::Rect{35, 5, 150, 30}));
    EXPECT_EQ(row.lblTitle->text(), "Term 0");
    EXPECT_EQ(row.btnViewContent->frame(), (kitui::Rect{195, 9.5f, 45, 21}));
    EXPECT_EQ(row.btnViewContent->title(), "View");
    // With three rows both buttons sit at 188, which is 50 + 3×46. With no rows, open(0) below
    // expects 46.
    EXPECT_EQ(screen->outlet("btnAgree")->frame().y, 188);
    EXPECT_EQ(screen->outlet("btnDisagree")->frame().y, 188);
    EXPECT_EQ(screen->outlet<kitui::Button>("btnAgree")->title(), "Agree");
    EXPECT_EQ(screen->outlet<kitui::Label>("lblHeaderText")->text(), "Please agree to Terms to start playing.");
    const auto content = screen->outlet("contentView")->frame();
    // Content height is the button y plus the 40-point button plus 20 points below, here 248,
    // centred in a 480-point height: (480 - 248) / 2 = 116.
    EXPECT_EQ(content.height, 188 + 40 + 20);
    EXPECT_EQ(content.y, (480 - content.height) * 0.5f);
    screen->close();
    driver.advance(1);
    open(0);
    EXPECT_EQ(screen->outlet("btnAgree")->frame().y, 46);
}

TEST_F(Terms, AgreeNeedsEveryTermChecked)
{
    open(2);
    // Checking twice unchecks: isAgree goes back to 0 and the image back to check_t_, while a
    // single check shows check_n_.
    screen->rows()[0]->check();
    screen->rows()[0]->check();
    EXPECT_EQ(terms->itemAtIndex(0)->isAgree, 0);
    EXPECT_EQ(screen->rows()[0]->btnCheck->image(), "check_t_");
    screen->rows()[1]->check();
    EXPECT_EQ(screen->rows()[1]->btnCheck->image(), "check_n_");
    // One term is still unchecked, so an alert appears and nothing is sent to the account.
    EXPECT_TRUE(driver.tap("btnAgree"));
    const auto alerts = driver.alerts();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].content.message, "You must agree to Terms to start using this service.");
    EXPECT_TRUE(account.log.empty());

    // Sent: an error keeps the screen, success ends it after the dismissal.
    driver.pressAlertButton(0);
    screen->rows()[0]->check();
    driver.tap("btnAgree");
    ASSERT_EQ(account.log, std::vector<std::string>{"agree"});
    // Error 500: the server's text is shown, the screen stays, and there is no report.
    account.agreeBlock(qs_makeResult<QSResult>(500, "Server says no", ""));
    EXPECT_EQ(driver.alerts().back().content.message, "Server says no");
    driver.pressAlertButton(0);
    EXPECT_TRUE(reports.empty());
    driver.tap("btnAgree");
    // On success the report waits until the driver advances and the screen has been dismissed.
    account.agreeBlock(qs_makeResult<QSResult>(0, std::nullopt, std::nullopt));
    EXPECT_TRUE(reports.empty());
    driver.advance(1);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0]->errorCode, 0);
    EXPECT_TRUE(goneAtReport);
}

TEST_F(Terms, UseSaveAgreesLocally)
{
    // With useSave nothing reaches the account. The result carries both terms with their titles
    // and contents emptied.
    open(2, true);
    checkAll();
    driver.tap("btnAgree");
    driver.advance(1);
    EXPECT_TRUE(account.log.empty());
    ASSERT_EQ(reports.size(), 1u);
    auto result = std::dynamic_pointer_cast<QSGetTermResult>(reports[0]);
    ASSERT_TRUE(result && result->result && result->result->terms);
    EXPECT_EQ(result->errorCode, 0);
    ASSERT_EQ(result->result->terms->count(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(result->result->terms->itemAtIndex(i)->title, "");
        EXPECT_EQ(result->result->terms->itemAtIndex(i)->contents, "");
    }
}

TEST_F(Terms, CancelReportsOnce)
{
    open(1);
    // Disagree followed by close still gives one report, the cancel code, delivered after the
    // dismissal.
    driver.tap("btnDisagree");
    screen->close();
    driver.advance(1);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0]->errorCode, 10006);
    EXPECT_EQ(reports[0]->errorText, "Login cancel");
    EXPECT_EQ(reports[0]->requestTag, 0);
    EXPECT_TRUE(goneAtReport);
}

// An agreement answered without its token, or whose session the store
// could not take, is shown and then reported by the close, not as the
// player's refusal; a refusal by the server shown after it is the last word.
TEST_F(Terms, CloseAfterTheKitsOwnFailureReportsIt)
{
    const struct
    {
        std::vector<int32_t> answered;
        int32_t reported;
    } cases[] = {{{10003}, 10003}, {{10013}, 10013}, {{10013, 500}, 10006}};
    for (const auto& c : cases) {
        reports.clear();
        account.log.clear();
        open(1);
        checkAll();
        for (const int32_t code : c.answered) {
            driver.tap("btnAgree");
            account.agreeBlock(qs_makeResult<QSResult>(code, "why " + std::to_string(code), ""));
            // Each failure alert is dismissed before the next tap.
            driver.pressAlertButton(0);
        }
        EXPECT_TRUE(driver.tap("btnDisagree"));
        driver.advance(1);
        ASSERT_EQ(reports.size(), 1u) << c.reported;
        EXPECT_EQ(reports[0]->errorCode, c.reported);
        if (c.reported != 10006) {
            EXPECT_EQ(reports[0]->errorText, "why " + std::to_string(c.reported));
        }
    }
}

TEST_F(Terms, ViewShowsTheTerm)
{
    QSConfigValues config = QSConfig::get();
    config.mobileWebBase = "https://m.test/";
    QSConfig::set(config);
    // Not global: the term opens in a pushed text screen showing title, a blank line, then body.
    // Global: the term's page is opened through the account by ID, 11 for the second term.
    QSAPrefCtl::setIsGlobal(false);
    open(2);
    screen->rows()[1]->showContent();
    driver.advance(1);
    auto* nav = screen->navigationController();
    ASSERT_NE(nav, nullptr);
    ASSERT_EQ(nav->viewControllers().size(), 2u);
    auto* text = nav->viewControllers()[1]->outlet<kitui::TextView>("tvContent");
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->text(), "Term 1\n\nBody 1");
    QSAPrefCtl::setIsGlobal(true);
    screen->rows()[1]->showContent();
    EXPECT_EQ(account.log, std::vector<std::string>{"web Term 1 https://m.test/term/text/11"});
}

class TermsList : public WebScreens
{
protected:
    // Builds and loads the view without presenting it, so the layout can be read directly.
    std::shared_ptr<QSTermsListViewController> open(int n)
    {
        auto info = std::make_shared<QSGetTermResult>();
        info->result = std::make_shared<QSGetTermResultSet>();
        info->result->terms = makeTerms(n);
        auto screen = std::make_shared<QSTermsListViewController>(info, "Terms");
        screen->view();
        return screen;
    }
    // Frames of the list's subviews in order, one per term button.
    static std::vector<kitui::Rect> frames(QSTermsListViewController& s)
    {
        std::vector<kitui::Rect> out;
        for (const auto& v : s.outlet("termsList")->subviews())
            out.push_back(v->frame());
        return out;
    }
};

TEST_F(TermsList, PortraitAndLandscapeLayouts)
{
    auto screen = open(4);
    std::vector<kitui::Rect> want;
    // Portrait is one column of 252-wide buttons starting at y 105.5 and stepping by 61, which is
    // 46 high plus 15. For example, the fourth button is at 288.5.
    for (int i = 0; i < 4; ++i)
        want.push_back({0, 105.5f + 61 * i, 252, 46});
    EXPECT_EQ(frames(*screen), want);
    auto* first = dynamic_cast<kitui::Button*>(screen->outlet("termsList")->subviews()[0].get());
    EXPECT_EQ(first->titleColor(), (kitui::Color{182 / 255.0f, 182 / 255.0f, 182 / 255.0f, 1}));
    EXPECT_EQ(first->title(), "Term 0");
    // 334.5 is the 105.5 top offset plus 3×61 + 46 for four buttons.
    for (const char* c : {"termsListViewHeight", "termsListMiddleViewHeight", "termsListScrollViewHeight"})
        EXPECT_FLOAT_EQ(screen->constraint(c)->constant(), 334.5f) << c;
    EXPECT_EQ(screen->constraint("termsListViewWidth")->constant(), 252);

    screen = open(5);
    screen->updateDrawView(eInterfaceLandscapeLeft, 320);
    // Landscape uses two 205-wide columns at x 0 and 233, with rows from y 56 stepping by 61, so
    // five terms fill three rows.
    EXPECT_EQ(frames(*screen), (std::vector<kitui::Rect>{{0, 56, 205, 46}, {233, 56, 205, 46}, {0, 117, 205, 46},
                                                         {233, 117, 205, 46}, {0, 178, 205, 46}}));
    for (const char* c : {"termsListViewHeight", "termsListMiddleViewHeight", "termsListScrollViewHeight"})
        EXPECT_FLOAT_EQ(screen->constraint(c)->constant(), 224) << c;
    EXPECT_EQ(screen->constraint("termsListViewWidth")->constant(), 438);
    auto* b = dynamic_cast<kitui::Button*>(screen->outlet("termsList")->subviews()[0].get());
    EXPECT_EQ(b->titleColor(), (kitui::Color{166 / 255.0f, 166 / 255.0f, 166 / 255.0f, 1}));
    // Within a family nothing is redrawn.
    auto* kept = screen->outlet("termsList")->subviews()[0].get();
    screen->updateDrawView(eInterfaceLandscapeRight, 320);
    EXPECT_EQ(screen->outlet("termsList")->subviews()[0].get(), kept);
    // Switching to the portrait family rebuilds the list, and viewOrientation then reads false.
    screen->updateDrawView(eInterfacePortraitUpsideDown, 480);
    EXPECT_EQ(frames(*screen).size(), 5u);
    EXPECT_FALSE(screen->viewOrientation());

    // Taller than the screen: from the top.
    screen = open(8);
    EXPECT_EQ(frames(*screen)[0].y, 0);
}

TEST_F(TermsList, TermButtonOpensItsPage)
{
    QSConfigValues config = QSConfig::get();
    config.mobileWebBase = "https://m.test/";
    QSConfig::set(config);
    auto screen = open(2);
    // The second button's action shows loading and opens the page for ID 11 under mobileWebBase.
    auto* button = screen->outlet("termsList")->subviews()[1].get();
    dynamic_cast<kitui::Button*>(button)->sendActions(kitui::ControlEvent::TouchUpInside);
    EXPECT_EQ(account.log, (std::vector<std::string>{"show", "web Term 1 https://m.test/term/text/11"}));
    // The title label is not a term button, so nothing more is logged.
    screen->onClickBtn(screen->outlet("titleLabel"));
    EXPECT_EQ(account.log.size(), 2u);
}

} // namespace
