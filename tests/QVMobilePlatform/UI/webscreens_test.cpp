#include "kittest.h"
#include "kitserver.h"
#include "scriptedwebfetcher.h"

#include "qsaccountscreens.h"
#include "qsaprefctl.h"
#include "qslocale.h"
#include "qsviewcontrolleraddition.h"
#include "qswebfetcher.h"
#include "qswebviewcontroller.h"
#include "uitestdriver.h"

namespace {

// The account operations the screens call, recorded.
struct ScriptedAccount : QSAccountScreens
{
    std::vector<std::string> log;
    ScriptedAccount() { qsui_setAccount(this); }
    ~ScriptedAccount() override { qsui_setAccount(nullptr); }
    void showLoading() override { log.push_back("show"); }
    void hideLoading() override { log.push_back("hide"); }
};

class WebScreens : public KitTest
{
protected:
    void SetUp() override
    {
        KitTest::SetUp();
        QSConfigValues config;
        config.makerWebHosts = "a.test";
        config.globalWebBase = "https://a.test/";
        QSConfig::set(config);
    }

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
    ScriptedAccount account;
};

TEST_F(WebScreens, HeadersCarryLocaleAndClientId)
{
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
        net.requests.clear();
        auto screen = open("https://a.test/p", 0);
        ASSERT_EQ(net.requests.size(), 1u);
        EXPECT_EQ(net.requests[0].headers,
                  (kitui::WebHeaders{{"x-toy-locale", c.wantLocale}, {"x-toy-client-id", c.wantId}}))
            << (c.clientID ? c.clientID : "none");
        screen->close();
        driver.advance(1);
    }
}

TEST_F(WebScreens, OnlyCommonMakerPagesGetTheScriptObject)
{
    QSAPrefCtl::setEmailId("p@x.test");
    net.page("https://a.test/p", "<p>one</p>");
    net.page("https://a.test/q", "<p>two</p>");
    net.page("https://other.test/r", "<p>three</p>");
    net.page("http://a.test/s", "<p>four</p>");
    for (const int type : {0, 2}) {
        auto screen = open("https://a.test/p", type);
        EXPECT_TRUE(screen->webView()->evaluatedScripts().empty()) << type;
        screen->close();
        driver.advance(1);
    }
    QSAPrefCtl::setLoginType(101);
    auto screen = open("https://a.test/p", 1, "", nlohmann::json{{"lv", "</script><b>&"}});
    auto* web = screen->webView();
    ASSERT_EQ(web->evaluatedScripts().size(), 1u);
    const std::string script = web->evaluatedScripts()[0];
    EXPECT_EQ(script.rfind("qsaInfo = { getInfoData: function() { return {", 0), 0u) << script;
    EXPECT_NE(script.find("\"os\": \"iOS " + kitui::systemVersion() + "\""), std::string::npos) << script;
    EXPECT_NE(script.find("\"sdk\": \"1.1.12\""), std::string::npos);
    EXPECT_NE(script.find("\"lv\": \"\\u003c/script\\u003e\\u003cb\\u003e\\u0026\""), std::string::npos) << script;
    EXPECT_NE(script.find("\"emailAddr\": \"\""), std::string::npos);
    EXPECT_EQ(script.find("p@x.test"), std::string::npos);
    EXPECT_FALSE(web->opaque());

    // Each finished load gets it again, links included; other hosts and
    // plain http never.
    QSAPrefCtl::setLoginType(4);
    web->navigate({"https://a.test/q"});
    net.deliver();
    ASSERT_EQ(web->evaluatedScripts().size(), 2u);
    EXPECT_NE(web->evaluatedScripts()[1].find("\"emailAddr\": \"p@x.test\""), std::string::npos);
    EXPECT_NE(web->evaluatedScripts()[1].find("\"lv\""), std::string::npos) << "meta kept";
    web->navigate({"https://other.test/r"});
    net.deliver();
    web->navigate({"http://a.test/s"});
    net.deliver();
    EXPECT_EQ(web->evaluatedScripts().size(), 2u);
    EXPECT_EQ(web->text(), "four");
}

TEST_F(WebScreens, NoParametersGiveAnEmptyGameMetaInfo)
{
    for (const auto& meta : {std::optional<nlohmann::json>(), std::optional<nlohmann::json>(nlohmann::json::object())}) {
        auto screen = QSWebViewController::initWithUrl("https://a.test/p", "", 1, meta);
        EXPECT_NE(screen->getInfoData().find("\"gameMetaInfo\": {}"), std::string::npos);
    }
}

TEST_F(WebScreens, LoadingViewFailureAlertAndClosing)
{
    auto screen = open("https://a.test/missing", 0);
    EXPECT_EQ(account.log, (std::vector<std::string>{"show", "hide"}));
    const auto alerts = driver.alerts();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].content.title, "Notification");
    EXPECT_EQ(alerts[0].content.message, "Request failed. Please check your network settings.");
    EXPECT_EQ(alerts[0].content.buttons, std::vector<std::string>{"OK"});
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
    screen->setBackBtnHidden(true);
    screen->setBackBtnHidden(false);
    EXPECT_TRUE(back->hidden());
    web->navigate({"https://a.test/cc"});
    net.deliver();
    EXPECT_TRUE(back->hidden());
    EXPECT_TRUE(web->canGoBack());
    driver.tap(back); // hidden: nothing happens
    EXPECT_EQ(web->request().url, "https://a.test/cc");
    screen->historyBack();
    net.deliver();
    EXPECT_EQ(web->request().url, "https://a.test/forum/7/post");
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
    EXPECT_TRUE(net.requests[0].headers.empty());
    EXPECT_EQ(screen->webView()->text(), "help");
    EXPECT_TRUE(account.log.empty());
    screen->webView()->loadRequest({"https://a.test/missing"});
    net.deliver();
    EXPECT_TRUE(driver.alerts().empty());
    screen->close();
    driver.advance(1);
    EXPECT_EQ(driver.root()->presentedViewController(), nullptr);
}

// Through the network layer: a served page over verified TLS, headers as
// sent, redirects followed by the view.
using WebFetcherTest = KitTest;

TEST_F(WebFetcherTest, LoadsAServedPageOverTls)
{
    const std::string ca = folder + "/ca.pem";
    KitServer server(ca);
    server.setHandler([&](const KitServer::Received& r, int) {
        if (r.path == "/start")
            return KitServer::Answer{302, "/page", KitServer::Answer::Redirect};
        return KitServer::Answer{200, "<title>Served</title><p>Hello &amp; welcome</p>", KitServer::Answer::Normal};
    });
    QSConfigValues config;
    config.caFile = ca;
    QSConfig::set(config);
    kitui::setWebFetcher(nullptr);
    QSWebFetcher::install();
    kitui::WebView web;
    kitui::WebRequest request(server.url("/start"));
    request.headers = {{"x-toy-locale", "en-US"}};
    web.loadRequest(request);
    EXPECT_TRUE(pumpUntil([&] { return !web.isLoading(); }));
    EXPECT_EQ(web.text(), "Hello & welcome");
    EXPECT_EQ(web.title(), "Served");
    const auto received = server.received();
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[1].path, "/page");
    EXPECT_EQ(received[1].headers.at("x-toy-locale"), "en-US");

    // Another certificate than the trusted one: a failure, no page.
    config.caFile.clear();
    QSConfig::set(config);
    bool failed = false;
    struct : kitui::WebViewDelegate
    {
        bool* failed;
        void webViewDidFailLoad(kitui::WebView*, int, const std::string&) override { *failed = true; }
    } delegate;
    delegate.failed = &failed;
    web.setDelegate(&delegate);
    web.loadRequest(kitui::WebRequest(server.url("/page")));
    EXPECT_TRUE(pumpUntil([&] { return failed; }));
    kitui::setWebFetcher(nullptr);
}

} // namespace

#include "qstwitterauthwebviewcontroller.h"

namespace {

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
    EXPECT_EQ(QSTwitterAuthWebViewController::loggableAddress("https://cb.test/done?oauth_token=T#f"),
              "https://cb.test/done");
}

TEST_F(TwitterAuth, CallbackRedirectHandsTheTokenOverUnfetched)
{
    net.redirect("https://tw.test/authorize", "https://cb.test/done?oauth_token=T&oauth_verifier=V");
    open();
    EXPECT_EQ(screen->outlet<kitui::Label>("titleLabel")->text(), "Twitter");
    screen->webView()->loadRequest({"https://tw.test/authorize"});
    net.deliver();
    driver.advance(1);
    ASSERT_EQ(twitter->got.size(), 1u);
    EXPECT_EQ(twitter->got[0].first, "T");
    EXPECT_EQ(twitter->got[0].second, "V");
    EXPECT_EQ(net.urls(), std::vector<std::string>{"https://tw.test/authorize"});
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
    web->navigate({"https://tw.test/login/error?x=1"});
    net.deliver();
    const auto alerts = driver.alerts();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].content.title, "Notification");
    EXPECT_EQ(alerts[0].content.message, "ID or password error");
    EXPECT_EQ(web->text(), "form");
    driver.pressAlertButton(0);
    EXPECT_NE(driver.root()->presentedViewController(), nullptr);

    screen->closeBtnClick();
    screen->closeBtnClick();
    EXPECT_TRUE(reports.empty());
    driver.advance(1);
    EXPECT_EQ(reports, std::vector<std::string>{"10006 Login cancel gone"});
    EXPECT_TRUE(twitter->got.empty());
}

} // namespace
