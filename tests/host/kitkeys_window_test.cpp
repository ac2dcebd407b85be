#include "playerhost.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "QVMobilePlatform/kitexchange.h"
#include "qsboardviewcontroller.h"
#include "qsconfig.h"
#include "qsdatabackupviewcontroller.h"
#include "qsemailloginviewcontroller.h"
#include "qsemailresetpasswordviewcontroller.h"
#include "qslogintype.h"
#include "qsnavigationcontroller.h"
#include "qsscreenfactory.h"
#include "qstermsviewcontroller.h"
#include "qsviewcontrolleraddition.h"
#include "qswebviewcontroller.h"
#include "sdldialogpresenter.h"
#include "sdleventmapper.h"
#include "uitextinput.h"
#include "userdefaults.h"
#include "uiwebview.h"
#include "uiwindow.h"
#include "windowtestutil.h"

using Json = nlohmann::json;

namespace {

const char* const kInner = "VELMORA_KIT_KEYS_UNDER_XVFB";
const char* const kTitle = "velmora kit keys";

// The game notes every key its stage hears.
const char* const kScript = R"(
application:setBackgroundColor(0x000000)
local function note(...)
  local f = io.open('|D|keys.txt', 'a')
  f:write(table.concat({...}, ' '), '\n')
  f:close()
end
stage:addEventListener(Event.KEY_DOWN, function(e) note('down', e.keyCode) end)
stage:addEventListener(Event.KEY_UP, function(e) note('up', e.keyCode) end)
)";

const Json kSignedIn = {{"errorCode", 0}, {"result", {{"qsSN", 77}, {"qsToken", "t"}}}};

// Real key presses through the X server, as a person's keyboard gives them
// to the focused window.
bool xdotool(const std::string& arguments)
{
    const std::string command = "xdotool " + arguments + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

// A player in a window with the kit talking to the local test server; the
// window's events go to its dialogs, then through the shell's mapper, as in
// the player. The server answers the kit's commands from the table and any
// other path with the page of that path.
class KitKeys : public KitExchange
{
protected:
    void SetUp() override
    {
        if (!std::getenv(kInner))
            return;
        if (!xdotool("version"))
            GTEST_SKIP() << "xdotool is not installed";
        KitExchange::SetUp();
        QSAPrefCtl::setLoginType(-1);
        account->userInfoViewCheck = false;
        project.write("luafiles.txt", "main.lua\n");
        project.write("main.lua", kScript);
        player.start(kTitle, project, documents, temp, true);
        ASSERT_NE(player.host, nullptr);
        shell.surface = player.surface.get();
        mapper.setWindowSize(320, 480, 1);
        sdl_followKeyFocus();
        server->setHandler([this](const KitServer::Received& r, int) {
            if (const auto delay = delays.find(r.path); delay != delays.end())
                std::this_thread::sleep_for(std::chrono::milliseconds(delay->second));
            {
                std::unique_lock<std::mutex> lock(holdMutex);
                letGoChanged.wait_for(lock, std::chrono::seconds(60), [&] { return held.count(r.path) == 0; });
            }
            if (const auto page = pages.find(r.path); page != pages.end())
                return KitServer::Answer{200, page->second, KitServer::Answer::Normal, {{"Content-Type", "text/html"}}};
            const auto it = answers.find(r.path);
            if (it == answers.end())
                return KitServer::Answer{200, kitEncipher(QSKeyKind::Common, Json{{"errorCode", 9}}.dump())};
            return KitServer::Answer{200, kitEncipher(it->second.first, it->second.second.dump())};
        });
        QSConfigValues config = QSConfig::get();
        config.globalWebBase = server->url("/");
        config.makerWebHosts = server->host();
        QSConfig::set(config);
        // The window takes the X keyboard focus, as a click on it would give.
        ASSERT_TRUE(xdotool(std::string("search --name '^") + kTitle + "$' windowfocus %1"));
        SDL_Window* window = player.surface->window();
        ASSERT_TRUE(until([&] { return SDL_GetKeyboardFocus() == window; }, 10));
    }

    void TearDown() override
    {
        if (!std::getenv(kInner))
            return;
        {
            std::lock_guard<std::mutex> lock(holdMutex);
            held.clear();
        }
        letGoChanged.notify_all();
        kitui::webEngineShutdown();
        kitui::setKeyFocusObserver(nullptr);
        kitui::setClipboardReader(nullptr);
        KitExchange::TearDown();
    }

public:
    // The flows play through the fixture.
    using KitExchange::account;
    using KitExchange::answers;
    using KitExchange::collect;
    using KitExchange::results;
    using KitExchange::server;

    void frame()
    {
        sdl_ibusForwardedKeys().pump();
        SDL_Event event;
        while (SDL_PollEvent(&event)) {
            repeats += event.type == SDL_KEYDOWN && event.key.repeat;
            if (!player.dialogs->handleEvent(event))
                mapper.handle(event, &shell);
        }
        host_drawFrame();
        player.host->waitForDrawing();
    }

    // Frames with the window's events until the condition holds.
    bool until(const std::function<bool()>& done, double seconds = 20)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < end) {
            frame();
            if (done())
                return true;
        }
        return false;
    }

    // Frames for a while: animations end, keys sent meanwhile arrive.
    void frames(int milliseconds = 500)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
        until([&] { return std::chrono::steady_clock::now() > end && !kitui::animationsRunning(); });
    }

    // Keys by their X names ("Tab", "shift+Tab", "Return", "Escape", "space").
    void keys(const std::string& names)
    {
        ASSERT_TRUE(xdotool("key --delay 40 " + names));
        frames(300);
    }
    void type(const std::string& text)
    {
        ASSERT_TRUE(xdotool("type --delay 40 '" + text + "'"));
        frames(300);
    }
    // A key held down for a while, as a person holds it: the X server
    // repeats it meanwhile (counted in repeats).
    void hold(const std::string& name, int milliseconds)
    {
        ASSERT_TRUE(xdotool("keydown " + name));
        frames(milliseconds);
        ASSERT_TRUE(xdotool("keyup " + name));
        frames(300);
    }
    bool alertShown() { return player.dialogs->overlay().visible; }

    // The e-mail sign-in of an address the server knows, up to its password
    // screen with the password field typing.
    void openEmailPassword()
    {
        answers["/sdk/isRegisteredQSAA.qv"] = {QSKeyKind::Common, {{"errorCode", 0}, {"result", {{"isRegistered", 1}}}}};
        account->loginWithType(QSLoginType::LoginEmail, root(), collect());
        ASSERT_TRUE(until([&] { return hasKeyboard("emailTextView"); }));
        type("player@example.com");
        keys("Return");
        ASSERT_TRUE(until([&] { return topAs<QSEmailLoginViewController>() && hasKeyboard("passwdTextField"); }));
    }

    // What the game's stage heard since last asked.
    std::string gameHeard()
    {
        std::string text = documents.exists("keys.txt") ? documents.read("keys.txt") : std::string();
        std::remove((documents.path() + "/keys.txt").c_str());
        return text;
    }

    kitui::ViewController* root() { return getRootViewController().get(); }
    // The screen on top of the presented flows.
    kitui::ViewController* topScreen()
    {
        kitui::ViewController* top = root()->presentedViewController();
        while (top && top->presentedViewController())
            top = top->presentedViewController();
        if (auto* nav = dynamic_cast<kitui::NavigationController*>(top))
            return nav->topViewController();
        return top;
    }
    template <class T>
    T* topAs()
    {
        return dynamic_cast<T*>(topScreen());
    }
    // Shown by kit presentation, as the account shows it.
    void show(const qsscreens::Screen& screen, QSCompleteBlock complete = nullptr)
    {
        qsModal(*root(), QSNavigationController::initWithRootViewController(screen, std::move(complete)), true);
        frames();
    }
    kitui::TextField* field(const char* name) { return topScreen()->outlet<kitui::TextField>(name); }
    bool hasKeyboard(const char* name)
    {
        auto* f = topScreen() ? field(name) : nullptr;
        return f && kitui::keyFocus() == f;
    }
    // Tab until the view has the key focus; false when it never does.
    bool tabTo(const kitui::View* view)
    {
        for (int i = 0; i < 12 && kitui::keyFocus() != view; ++i)
            keys("Tab");
        return kitui::keyFocus() == view;
    }
    int sent(const std::string& path)
    {
        int n = 0;
        for (const auto& r : server->received())
            n += r.path == path;
        return n;
    }
    Json lastSent(const std::string& path, QSKeyKind kind)
    {
        Json body;
        for (const auto& r : server->received())
            if (r.path == path)
                body = Json::parse(kitDecipher(kind, r.body), nullptr, false);
        return body;
    }
    // The focus mark's blue in the view's box.
    int focusMarkIn(const kitui::View* view)
    {
        const GLImage shown = captureWindowFrame(player.host);
        const kitui::Point at = view->convertToWindow({0, 0});
        int blue = 0;
        for (int y = static_cast<int>(at.y); y < static_cast<int>(at.y + view->frame().height); ++y)
            for (int x = static_cast<int>(at.x); x < static_cast<int>(at.x + view->frame().width); ++x) {
                const uint8_t* p = shown.pixel(x, y);
                blue += p[2] > 220 && p[0] < 80 && p[1] > 100 && p[1] < 160;
            }
        return blue;
    }

    // The page's answer to the script ("<none>" without one).
    std::string script(kitui::WebView* web, const std::string& code)
    {
        std::optional<std::string> result;
        bool answered = false;
        web->evaluateJavaScript(code, [&](std::optional<std::string> r) {
            result = std::move(r);
            answered = true;
        });
        until([&] { return answered; }, 5);
        return result.value_or("<none>");
    }

    std::map<std::string, std::string> pages;
    std::map<std::string, int> delays;
    // SDL's auto-repeats of held keys, seen in the window's events.
    int repeats = 0;

    // The answers to these paths wait until let go.
    void hold(std::set<std::string> paths)
    {
        std::lock_guard<std::mutex> lock(holdMutex);
        held = std::move(paths);
    }
    void letGo(const std::string& path)
    {
        {
            std::lock_guard<std::mutex> lock(holdMutex);
            held.erase(path);
        }
        letGoChanged.notify_all();
    }
    bool loadingShown() { return kitui::mainWindow()->viewWithTag(QSAccount::kLoadingViewTag) != nullptr; }

private:
    std::mutex holdMutex;
    std::condition_variable letGoChanged;
    std::set<std::string> held;

public:

protected:
    TempDir project, documents, temp;
    WindowPlayer player;
    WindowShell shell;
    SdlEventMapper mapper;
};

// One kit flow played by a player's keys alone; it ends with the kit's
// screens gone.
struct Flow
{
    const char* name;
    void (*play)(KitKeys& t);
};

const Flow kFlows[] = {
    // The icon grid: Tab to the e-mail icon, Return opens the e-mail form
    // with its field typing, Escape closes the whole flow as cancelled.
    {"LoginChoice",
     [](KitKeys& t) {
         t.show(qsscreens::loginATypeSelect({"QuarnCom", "Email", "Guest"}, nullptr), t.collect());
         kitui::View* email = t.topScreen()->view()->viewWithTag(1);
         ASSERT_NE(email, nullptr);
         ASSERT_TRUE(t.tabTo(email));
         EXPECT_GT(t.focusMarkIn(email), 20);
         t.keys("Return");
         ASSERT_TRUE(t.until([&] { return t.topAs<QSEmailLoginCheckViewController>() != nullptr; }));
         ASSERT_TRUE(t.until([&] { return t.hasKeyboard("emailTextView"); }));
         t.keys("Escape");
         ASSERT_TRUE(t.until([&] { return !t.results.empty(); }));
         EXPECT_EQ(t.results[0]->errorCode, QSCode::UserCancel);
     }},
    // Address, Return, password, Return: signed in.
    {"EmailSignIn",
     [](KitKeys& t) {
         t.answers["/sdk/signIn.qv"] = {QSKeyKind::Common, kSignedIn};
         t.openEmailPassword();
         t.type("secret1");
         t.keys("Return");
         ASSERT_TRUE(t.until([&] { return !t.results.empty(); }));
         EXPECT_EQ(t.results[0]->errorCode, 0) << t.results[0]->errorText.value_or("");
         const Json body = t.lastSent("/sdk/signIn.qv", QSKeyKind::Common);
         EXPECT_EQ(body.value("userID", ""), "player@example.com");
         EXPECT_EQ(body.value("passwd", ""), "secret1");
     }},
    // Tab from the password reaches "Forgot?" (shown once the field is
    // left); Return opens the reset screen with its field typing.
    {"EmailForgotPassword",
     [](KitKeys& t) {
         t.openEmailPassword();
         kitui::Button* forgot = t.topAs<QSEmailLoginViewController>()->forgotButton();
         t.keys("Tab");
         ASSERT_EQ(kitui::keyFocus(), forgot);
         EXPECT_GT(t.focusMarkIn(forgot), 20);
         t.keys("Return");
         ASSERT_TRUE(t.until([&] { return t.topAs<QSEmailResetPasswordViewController>() && t.hasKeyboard("emailTextView"); }));
         t.keys("Escape");
         ASSERT_TRUE(t.until([&] { return !t.results.empty(); }));
         EXPECT_EQ(t.results[0]->errorCode, QSCode::UserCancel);
     }},
    // A new address: the sign-up form takes the password, Return joins.
    {"EmailJoin",
     [](KitKeys& t) {
         t.answers["/sdk/isRegisteredQSAA.qv"] = {QSKeyKind::Common, {{"errorCode", 0}, {"result", {{"isRegistered", 0}}}}};
         t.answers["/sdk/signUpQSAA.qv"] = {QSKeyKind::Common, kSignedIn};
         t.account->loginWithType(QSLoginType::LoginEmail, t.root(), t.collect());
         ASSERT_TRUE(t.until([&] { return t.hasKeyboard("emailTextView"); }));
         t.type("new@example.com");
         t.keys("Return");
         ASSERT_TRUE(t.until([&] { return t.topAs<QSEmailSignUpViewController>() && t.hasKeyboard("passwdTextField"); }));
         t.type("secret1");
         t.keys("Return");
         ASSERT_TRUE(t.until([&] { return !t.results.empty(); }));
         EXPECT_EQ(t.results[0]->errorCode, 0) << t.results[0]->errorText.value_or("");
         EXPECT_EQ(t.sent("/sdk/signUpQSAA.qv"), 1);
     }},
    // The maker-account form: ID, Return to the password, Return signs in.
    {"MakerAccount",
     [](KitKeys& t) {
         t.answers["/sdk/signIn.qv"] = {QSKeyKind::Common, kSignedIn};
         t.account->loginWithType(QSLoginType::LoginQuarnCom, t.root(), t.collect());
         ASSERT_TRUE(t.until([&] { return t.hasKeyboard("tfID"); }));
         t.type("maker01");
         t.keys("Return");
         ASSERT_TRUE(t.until([&] { return t.hasKeyboard("tfPW"); }));
         t.type("s3cret");
         t.keys("Return");
         ASSERT_TRUE(t.until([&] { return !t.results.empty(); }));
         EXPECT_EQ(t.results[0]->errorCode, 0) << t.results[0]->errorText.value_or("");
         EXPECT_EQ(t.lastSent("/sdk/signIn.qv", QSKeyKind::Common).value("userID", ""), "maker01");
     }},
    // The terms: Tab to the check box, Space ticks it, Tab to Agree, Return.
    {"Terms",
     [](KitKeys& t) {
         auto terms = std::make_shared<QSTermArray>();
         auto term = QSObject::qsobjectFromDictionary<QSTerm>({{"termID", 1}, {"title", "Terms"}, {"isAgree", 0}});
         terms->addObject(term);
         t.show(qsscreens::termsAgree(terms, true, t.collect()));
         auto* row = dynamic_cast<QSTermItemView*>(t.topScreen()->outlet("contentView")->subviews().back().get());
         ASSERT_NE(row, nullptr);
         ASSERT_TRUE(t.tabTo(row->btnCheck.get()));
         t.keys("space");
         EXPECT_EQ(term->isAgree, 1);
         ASSERT_TRUE(t.tabTo(t.topScreen()->outlet("btnAgree")));
         t.keys("Return");
         ASSERT_TRUE(t.until([&] { return !t.results.empty(); }));
         EXPECT_EQ(t.results[0]->errorCode, 0);
     }},
    // The coupon field has the keyboard; Return redeems.
    {"Coupon",
     [](KitKeys& t) {
         t.answers["/sdk/putCouponPin.qv"] = {QSKeyKind::Private, kitCouponTaken};
         t.account->showInputCoupon(t.root(), t.collect());
         ASSERT_TRUE(t.until([&] { return t.hasKeyboard("tfCoupon"); }));
         t.type("GIFT-2026");
         t.keys("Return");
         ASSERT_TRUE(t.until([&] { return !t.results.empty(); }));
         EXPECT_EQ(t.results[0]->errorCode, 0);
         EXPECT_EQ(t.lastSent("/sdk/putCouponPin.qv", QSKeyKind::Private).value("cpPin", ""), "GIFT-2026");
     }},
    // The code typed into box A on, Return asks the server; under the
    // confirmation neither typing nor Return reaches the code or asks again.
    // Escape steps back, then closes the restore screen.
    {"RestoreByCode",
     [](KitKeys& t) {
         t.answers["/sdk/validateMGToken.qv"] = {QSKeyKind::Common, {{"errorCode", 0}}};
         t.account->showDataRestore(t.root(), std::nullopt, t.collect());
         ASSERT_TRUE(t.until([&] { return t.hasKeyboard("backupCodeA"); }));
         kitui::ViewController* restore = t.topScreen();
         t.type("abcdefghijklmnop");
         t.keys("Return");
         ASSERT_TRUE(t.until([&] { return t.topAs<QSDataRestoreMessageViewController>() != nullptr; }));
         kitui::ViewController* confirmation = t.topScreen();
         t.type("zz");
         t.keys("Return BackSpace Return");
         EXPECT_EQ(restore->outlet<kitui::TextField>("backupCodeD")->text(), "MNOP");
         EXPECT_EQ(t.sent("/sdk/validateMGToken.qv"), 1);
         EXPECT_EQ(t.topScreen(), confirmation);
         t.keys("Escape");
         ASSERT_TRUE(t.until([&] { return t.topScreen() == restore; }));
         EXPECT_EQ(restore->outlet<kitui::TextField>("backupCodeA")->text(), "ABCD");
         t.keys("Escape");
         ASSERT_TRUE(t.until([&] { return !t.results.empty(); }));
         EXPECT_EQ(t.results[0]->errorCode, QSCode::RestoreClosed);
     }},
    // The board's page has the keyboard once loaded; Escape closes it.
    {"Board",
     [](KitKeys& t) {
         t.pages["/faq"] = "<html><head><title>FAQ</title></head><body><a href=\"#a\">one</a></body></html>";
         t.show(qsscreens::boardGlobal(2, t.server->url("/faq"), true));
         auto* page = t.topScreen()->outlet<kitui::WebView>("webView");
         ASSERT_NE(page, nullptr);
         ASSERT_TRUE(t.until([&] { return t.script(page, "document.title") == "FAQ"; }, 30));
         ASSERT_TRUE(t.until([&] { return kitui::mainWindow()->viewWithTag(QSAccount::kLoadingViewTag) == nullptr; }));
         EXPECT_EQ(kitui::keyFocus(), page);
         t.keys("Escape");
     }},
    // Two banners: Escape shows the next, then closes the screen; Tab
    // reaches the buttons, not the picture's page.
    {"Banner",
     [](KitKeys& t) {
         auto banners = std::make_shared<QSBannerArray>();
         for (int i = 0; i < 2; ++i) {
             auto banner = std::make_shared<QSBanner>();
             banner->sn = i + 1;
             banner->imgURL = t.server->url("/banner.png");
             banners->addObject(banner);
         }
         qsModal(*t.root(), qsscreens::fullBanner(banners), true);
         t.frames();
         auto* screen = t.topAs<QSFullBannerViewController>();
         ASSERT_NE(screen, nullptr);
         ASSERT_TRUE(t.tabTo(screen->outlet("btnToggle")));
         t.keys("space");
         EXPECT_TRUE(screen->toggle());
         t.keys("Escape");
         EXPECT_EQ(screen->currentBannerIdx(), 1u);
         EXPECT_FALSE(screen->toggle());
         t.keys("Escape");
     }},
    // The plate: Tab marks its first item; Escape closes it.
    {"Plate",
     [](KitKeys& t) {
         t.show(qsscreens::plate(QSObject::qsobjectFromDictionary<QSGetPlateInfoResult>(
                                     {{"result",
                                       {{"title", "Plate"},
                                        {"items", {{{"code", "nothing"}, {"title", "One"}}, {{"code", "none"}, {"title", "Two"}}}}}}}),
                                 std::nullopt));
         kitui::View* list = t.topScreen()->outlet("itemsList");
         ASSERT_TRUE(list && !list->subviews().empty());
         kitui::View* first = list->subviews()[0].get();
         ASSERT_TRUE(t.tabTo(first));
         EXPECT_GT(t.focusMarkIn(first), 20);
         t.keys("Tab");
         EXPECT_EQ(t.focusMarkIn(first), 0);
         t.keys("Escape");
     }},
    // The share sheet closes by Escape and reports nothing.
    {"Share",
     [](KitKeys& t) {
         bool reported = false;
         t.show(qsscreens::share("Game", "Play", "https://example.com/", [&](int) { reported = true; }));
         t.keys("Tab Tab");
         EXPECT_NE(kitui::keyFocus(), nullptr);
         t.keys("Escape");
         t.frames();
         EXPECT_FALSE(reported);
     }},
    // Game and account information close by Escape.
    {"AccountInformation",
     [](KitKeys& t) {
         t.show(qsscreens::userInfo(101, "Me"));
         t.keys("Escape");
         t.show(qsscreens::gameInfo(QSObject::qsobjectFromDictionary<QSGetGameInfoResult>({{"result", {{"company", "Co"}}}})));
         t.keys("Escape");
     }},
    // The web page screen: its page has the keyboard once shown, as a
    // browser's tab: Tab walks its links and field (the page notes each
    // focus in its title), typing lands in the field, Return follows the
    // focused link, Escape closes the screen as its close button does.
    {"WebPage",
     [](KitKeys& t) {
         t.pages["/faq"] = R"(<html><head><title>FAQ</title></head><body>
<a id="one" href="/one">one</a> <a id="two" href="/two">two</a> <input id="f">
<script>
var seen = [];
document.addEventListener('focusin', function (e) { seen.push(e.target.id); document.title = seen.join(','); });
</script></body></html>)";
         t.pages["/two"] = "<html><head><title>Two</title></head><body><p>second</p></body></html>";
         auto screen = QSWebViewController::initWithUrl(t.server->url("/faq"), "Page", 0, std::nullopt);
         qsModal(*t.root(), QSNavigationController::initWithRootViewController(screen), true);
         kitui::WebView* web = screen->webView();
         ASSERT_TRUE(t.until([&] { return t.script(web, "document.title") == "FAQ"; }, 30));
         ASSERT_TRUE(t.until([&] { return kitui::mainWindow()->viewWithTag(QSAccount::kLoadingViewTag) == nullptr; }));
         EXPECT_EQ(kitui::keyFocus(), web);
         EXPECT_EQ(t.script(web, "String(document.hasFocus())"), "true");
         const char* const walk[] = {"one", "one,two", "one,two,f"};
         for (const char* seen : walk) {
             t.keys("Tab");
             EXPECT_TRUE(t.until([&] { return web->title() == seen; }, 5)) << web->title();
         }
         t.type("abc");
         EXPECT_EQ(t.script(web, "document.getElementById('f').value"), "abc");
         t.keys("shift+Tab");
         EXPECT_TRUE(t.until([&] { return web->title() == "one,two,f,two"; }, 5)) << web->title();
         t.keys("Return");
         EXPECT_TRUE(t.until([&] { return web->title() == "Two"; }, 10)) << web->title();
         EXPECT_EQ(t.sent("/one"), 0);
         EXPECT_EQ(t.sent("/two"), 1);
         t.keys("Escape");
     }},
};

class KitKeysFlows : public KitKeys, public ::testing::WithParamInterface<Flow>
{
};

// Each flow finished or closed without the mouse; meanwhile the game heard
// no key, and once the kit's screens are gone it hears them again.
TEST_P(KitKeysFlows, PlayedByKeysAlone)
{
    if (!runsInWindow(kInner))
        return;
    GetParam().play(*this);
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(until([&] { return root()->presentedViewController() == nullptr; }, 10)) << "a screen is left";
    frames();
    EXPECT_EQ(gameHeard(), "");
    keys("Left");
    std::string heard;
    until([&] {
        heard += gameHeard();
        return heard.size() >= 16;
    }, 10);
    EXPECT_EQ(heard, "down 37\nup 37\n");
}

INSTANTIATE_TEST_SUITE_P(Kit, KitKeysFlows, ::testing::ValuesIn(kFlows),
                         [](const ::testing::TestParamInfo<Flow>& info) { return std::string(info.param.name); });

// Return three times while the coupon's answer is slow: the server gets one
// request, the script one answer.
TEST_F(KitKeys, CouponSentOnceForThreeReturns)
{
    if (!runsInWindow(kInner))
        return;
    answers["/sdk/putCouponPin.qv"] = {QSKeyKind::Private, kitCouponTaken};
    delays["/sdk/putCouponPin.qv"] = 1500;
    account->showInputCoupon(root(), collect());
    ASSERT_TRUE(until([&] { return hasKeyboard("tfCoupon"); }));
    type("GIFT-2026");
    ASSERT_TRUE(xdotool("key --delay 60 Return Return Return"));
    ASSERT_TRUE(until([&] { return !results.empty(); }));
    frames(1000);
    EXPECT_EQ(sent("/sdk/putCouponPin.qv"), 1);
    EXPECT_EQ(results.size(), 1u);
    EXPECT_EQ(root()->presentedViewController(), nullptr);
    EXPECT_EQ(gameHeard(), "");
}

// A screen asked while another shows waits for it: the coupon and the
// restore asked in one frame, the coupon shows (the restore not yet), Escape
// closes it and the restore comes on with its first box typing, Escape
// closes that too. Each answers once; the window shows the game again.
TEST_F(KitKeys, AScreenAskedOverAnotherComesOnWhenItCloses)
{
    if (!runsInWindow(kInner))
        return;
    account->showInputCoupon(root(), collect());
    account->showDataRestore(root(), std::nullopt, collect());
    ASSERT_TRUE(until([&] { return hasKeyboard("tfCoupon"); }));
    frames();
    EXPECT_EQ(topAs<QSDataRestoreViewController>(), nullptr);
    keys("Escape");
    ASSERT_TRUE(until([&] { return topAs<QSDataRestoreViewController>() && hasKeyboard("backupCodeA"); }));
    frames();
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0]->errorCode, QSCode::CouponCancelled);
    // The restore panel is drawn where the game's black was.
    const auto shownAt = [&](kitui::Point at) {
        const GLImage shown = captureWindowFrame(player.host);
        const uint8_t* p = shown.pixel(static_cast<int>(at.x), static_cast<int>(at.y));
        return std::max({p[0], p[1], p[2]});
    };
    const kitui::View* box = field("backupCodeA");
    const kitui::Point centre = box->convertToWindow({box->frame().width / 2, box->frame().height / 2});
    EXPECT_GT(shownAt(centre), 60);
    keys("Escape");
    ASSERT_TRUE(until([&] { return root()->presentedViewController() == nullptr; }));
    frames();
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[1]->errorCode, QSCode::RestoreClosed);
    EXPECT_LT(shownAt(centre), 20);
    EXPECT_EQ(gameHeard(), "");
}

// Return held 2 s where it sends a request the server refuses, the X server
// repeating it meanwhile: the e-mail password (refused under the field),
// the terms' Agree and the coupon (refused in an alert, which the repeats
// leave open). One request each.
TEST_F(KitKeys, HeldReturnSendsOneRequest)
{
    if (!runsInWindow(kInner))
        return;
    const Json refused = {{"errorCode", 9}, {"errorText", "Refused"}};
    answers["/sdk/signIn.qv"] = {QSKeyKind::Common, {{"errorCode", QSCode::WrongPassword}, {"errorText", "Wrong"}}};
    answers["/sdk/agreeTerms.qv"] = {QSKeyKind::TempPrivate, refused};
    answers["/sdk/putCouponPin.qv"] = {QSKeyKind::Private, refused};
    const struct
    {
        const char* path;
        void (*open)(KitKeys& t);
    } cases[] = {
        {"/sdk/signIn.qv",
         [](KitKeys& t) {
             t.openEmailPassword();
             t.type("wrong1");
         }},
        {"/sdk/agreeTerms.qv",
         [](KitKeys& t) {
             auto terms = std::make_shared<QSTermArray>();
             terms->addObject(QSObject::qsobjectFromDictionary<QSTerm>({{"termID", 1}, {"title", "Terms"}, {"isAgree", 0}}));
             t.show(qsscreens::termsAgree(terms, false, t.collect()));
             auto* row = dynamic_cast<QSTermItemView*>(t.topScreen()->outlet("contentView")->subviews().back().get());
             ASSERT_NE(row, nullptr);
             ASSERT_TRUE(t.tabTo(row->btnCheck.get()));
             t.keys("space");
             ASSERT_TRUE(t.tabTo(t.topScreen()->outlet("btnAgree")));
         }},
        {"/sdk/putCouponPin.qv",
         [](KitKeys& t) {
             t.account->showInputCoupon(t.root(), t.collect());
             ASSERT_TRUE(t.until([&] { return t.hasKeyboard("tfCoupon"); }));
             t.type("GIFT-2026");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        c.open(*this);
        if (HasFatalFailure())
            return;
        const int before = repeats;
        hold("Return", 2000);
        EXPECT_GT(repeats - before, 5) << "the key was not repeated";
        const auto refusalShown = [&] {
            kitui::View* message = topScreen() ? topScreen()->outlet("messageArea") : nullptr;
            return alertShown() || (message && !message->hidden());
        };
        ASSERT_TRUE(until(refusalShown, 60));
        frames(1000);
        EXPECT_EQ(sent(c.path), 1);
        // The alert, then the screen, close by Escape.
        if (alertShown())
            keys("Escape");
        ASSERT_TRUE(until([&] { return !alertShown(); }));
        keys("Escape");
        ASSERT_TRUE(until([&] { return root()->presentedViewController() == nullptr; }));
    }
    EXPECT_EQ(gameHeard(), "");
}

// The kit's alerts take Escape: a refused coupon's alert closes by it and a
// second Escape cancels the coupon; the maker account's "No / Yes" answers
// No and leaves the form as it was. After each alert the field that had
// the keyboard has it again: letters typed land there.
TEST_F(KitKeys, AlertsTakeEscapeAndGiveTheKeyboardBack)
{
    if (!runsInWindow(kInner))
        return;
    answers["/sdk/putCouponPin.qv"] = {QSKeyKind::Private, {{"errorCode", 9}, {"errorText", "Refused"}}};
    account->showInputCoupon(root(), collect());
    ASSERT_TRUE(until([&] { return hasKeyboard("tfCoupon"); }));
    type("GIFT-2026");
    keys("Return");
    ASSERT_TRUE(until([&] { return alertShown(); }, 60));
    keys("Escape");
    ASSERT_TRUE(until([&] { return !alertShown() && hasKeyboard("tfCoupon"); }));
    type("X");
    EXPECT_EQ(field("tfCoupon")->text(), "GIFT-2026X");
    keys("Escape");
    ASSERT_TRUE(until([&] { return !results.empty(); }));
    EXPECT_EQ(results[0]->errorCode, QSCode::CouponCancelled);
    EXPECT_EQ(sent("/sdk/putCouponPin.qv"), 1);
    ASSERT_TRUE(until([&] { return root()->presentedViewController() == nullptr; }));

    answers["/sdk/signIn.qv"] = {QSKeyKind::Common, {{"errorCode", QSCode::NeedConfirmUser}, {"errorText", "Confirm"}}};
    account->loginWithType(QSLoginType::LoginQuarnCom, root(), collect());
    ASSERT_TRUE(until([&] { return hasKeyboard("tfID"); }));
    type("maker01");
    keys("Return");
    ASSERT_TRUE(until([&] { return hasKeyboard("tfPW"); }));
    type("s3cret");
    keys("Return");
    ASSERT_TRUE(until([&] { return alertShown(); }, 60));
    EXPECT_EQ(player.dialogs->overlay().content.buttons, (std::vector<std::string>{"No", "Yes"}));
    keys("Escape");
    ASSERT_TRUE(until([&] { return !alertShown() && hasKeyboard("tfPW"); }));
    type("9");
    EXPECT_EQ(field("tfPW")->text(), "s3cret9");
    EXPECT_EQ(field("tfID")->text(), "maker01");
    EXPECT_EQ(results.size(), 1u) << "No leaves the form open";
    EXPECT_EQ(sent("/sdk/signIn.qv"), 1);
    keys("Escape");
    ASSERT_TRUE(until([&] { return results.size() == 2; }));
    EXPECT_EQ(results[1]->errorCode, QSCode::UserCancel);
    EXPECT_EQ(gameHeard(), "");
}

// A guest's restore by code, each request held by the server: the screen
// waits under the loading view, where neither typing, Return nor Escape
// acts; the guest's session stays in the store until the migration is
// stored. The flow reports once, and no screen comes after it.
TEST_F(KitKeys, RestoreWaitsUnderTheLoadingView)
{
    if (!runsInWindow(kInner))
        return;
    const std::string check = "/sdk/validateMGToken.qv", logout = "/sdk/logoutSVC.qv", migration = "/sdk/migration.qv";
    QSAPrefCtl::setLoginType(QSLoginType::LoginGuest);
    answers[check] = {QSKeyKind::Common, {{"errorCode", 0}}};
    answers[logout] = {QSKeyKind::Private, {{"errorCode", 0}}};
    answers[migration] = {QSKeyKind::Common, {{"errorCode", 0}, {"result", {{"qssn", 88}, {"qsToken", "moved"}}}}};
    hold({check, logout, migration});
    account->showDataRestore(root(), std::nullopt, collect());
    ASSERT_TRUE(until([&] { return hasKeyboard("backupCodeA"); }));
    kitui::ViewController* restore = topScreen();
    type("abcdefghijklmnop");
    keys("Return");
    ASSERT_TRUE(until([&] { return sent(check) == 1 && loadingShown(); }));
    type("zz");
    keys("BackSpace Return Escape");
    EXPECT_TRUE(loadingShown());
    EXPECT_EQ(topScreen(), restore);
    EXPECT_EQ(restore->outlet<kitui::TextField>("backupCodeD")->text(), "MNOP");
    letGo(check);
    ASSERT_TRUE(until([&] { return topAs<QSDataRestoreMessageViewController>() && !loadingShown(); }));
    kitui::ViewController* confirmation = topScreen();
    ASSERT_TRUE(tabTo(confirmation->outlet("rightBtnText")));
    keys("Return");
    ASSERT_TRUE(until([&] { return sent(logout) == 1; }));
    keys("Escape");
    letGo(logout);
    ASSERT_TRUE(until([&] { return sent(migration) == 1; }));
    keys("Escape Escape");
    EXPECT_TRUE(loadingShown());
    EXPECT_EQ(topScreen(), confirmation);
    EXPECT_TRUE(results.empty());
    EXPECT_TRUE(UserDefaults::standardUserDefaults().hasKey("sessionAside"));
    letGo(migration);
    ASSERT_TRUE(until([&] {
        auto* page = topAs<QSDataRestoreMessageViewController>();
        return page && page->messageType() == QSDataRestoreMessage::Restored && !loadingShown();
    }));
    EXPECT_EQ(QSAPrefCtl::qssn(), 88);
    EXPECT_EQ(QSAPrefCtl::loginType(), QSLoginType::LoginGuest);
    EXPECT_FALSE(UserDefaults::standardUserDefaults().hasKey("sessionAside"));
    keys("Escape");
    ASSERT_TRUE(until([&] { return !results.empty(); }));
    frames(1500);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0]->errorCode, 0);
    EXPECT_EQ(root()->presentedViewController(), nullptr);
    EXPECT_EQ(sent(check), 1);
    EXPECT_EQ(sent(migration), 1);
    EXPECT_EQ(gameHeard(), "");
}

// Text pasted from the window's clipboard with Ctrl+V, copied with its
// line's end as a player copies a code: the coupon and the password send
// their one line; a guest's restore code pasted into box A fills the four
// boxes.
TEST_F(KitKeys, PastedTextIsTakenAsOneLine)
{
    if (!runsInWindow(kInner))
        return;
    const auto paste = [&](const char* text) {
        ASSERT_EQ(SDL_SetClipboardText(text), 0) << SDL_GetError();
        keys("ctrl+v");
    };
    answers["/sdk/putCouponPin.qv"] = {QSKeyKind::Private, kitCouponTaken};
    account->showInputCoupon(root(), collect());
    ASSERT_TRUE(until([&] { return hasKeyboard("tfCoupon"); }));
    paste("ABCD-1234\n");
    EXPECT_EQ(field("tfCoupon")->text(), "ABCD-1234");
    keys("Return");
    ASSERT_TRUE(until([&] { return results.size() == 1; }));
    EXPECT_EQ(lastSent("/sdk/putCouponPin.qv", QSKeyKind::Private).value("cpPin", ""), "ABCD-1234");
    ASSERT_TRUE(until([&] { return root()->presentedViewController() == nullptr; }));

    answers["/sdk/validateMGToken.qv"] = {QSKeyKind::Common, {{"errorCode", 0}}};
    account->showDataRestore(root(), std::nullopt, collect());
    ASSERT_TRUE(until([&] { return hasKeyboard("backupCodeA"); }));
    kitui::ViewController* restore = topScreen();
    paste("abcd efgh ijkl mnop\n");
    std::string boxes;
    for (const char* name : {"backupCodeA", "backupCodeB", "backupCodeC", "backupCodeD"})
        boxes += restore->outlet<kitui::TextField>(name)->text() + " ";
    EXPECT_EQ(boxes, "ABCD EFGH IJKL MNOP ");
    EXPECT_TRUE(hasKeyboard("backupCodeD"));
    keys("Return");
    ASSERT_TRUE(until([&] { return topAs<QSDataRestoreMessageViewController>() != nullptr; }));
    EXPECT_EQ(lastSent("/sdk/validateMGToken.qv", QSKeyKind::Common).value("mgToken", ""), "ABCDEFGHIJKLMNOP");
    keys("Escape");
    ASSERT_TRUE(until([&] { return topScreen() == restore; }));
    keys("Escape");
    ASSERT_TRUE(until([&] { return results.size() == 2; }));
    ASSERT_TRUE(until([&] { return root()->presentedViewController() == nullptr; }));

    answers["/sdk/signIn.qv"] = {QSKeyKind::Common, kSignedIn};
    openEmailPassword();
    paste("secret1\r\n");
    keys("Return");
    ASSERT_TRUE(until([&] { return results.size() == 3; }));
    EXPECT_EQ(results[2]->errorCode, 0) << results[2]->errorText.value_or("");
    EXPECT_EQ(lastSent("/sdk/signIn.qv", QSKeyKind::Common).value("passwd", ""), "secret1");
    ASSERT_TRUE(until([&] { return root()->presentedViewController() == nullptr; }));
    EXPECT_EQ(gameHeard(), "");
}

// A real input method: ibus with its Hangul engine, on a session bus and
// in a home folder of the test's own, as a Korean player types.
class KitKeysHangul : public KitKeys
{
protected:
    void SetUp() override
    {
        if (!std::getenv(kInner))
            return;
        for (const char* tool : {"/usr/bin/ibus-daemon", "/usr/bin/ibus", "/usr/libexec/ibus-engine-hangul",
                                 "/usr/bin/dbus-daemon"}) {
            if (access(tool, X_OK) != 0)
                GTEST_SKIP() << tool << " is missing: Debian's ibus and ibus-hangul are not installed";
        }
        setenv("HOME", home.path().c_str(), 1);
        setenv("XDG_CONFIG_HOME", home.file("config").c_str(), 1);
        setenv("XDG_CACHE_HOME", home.file("cache").c_str(), 1);
        unsetenv("IBUS_ADDRESS");
        unsetenv("XMODIFIERS");
        setenv("SDL_IM_MODULE", "ibus", 1);
        FILE* bus = popen("dbus-daemon --session --fork --print-address=1 --print-pid=1", "r");
        ASSERT_NE(bus, nullptr);
        char address[512] = {}, pid[32] = {};
        const bool read = std::fgets(address, sizeof address, bus) && std::fgets(pid, sizeof pid, bus);
        pclose(bus);
        ASSERT_TRUE(read) << "no session bus";
        address[std::strcspn(address, "\n")] = 0;
        busPid = std::atoi(pid);
        setenv("DBUS_SESSION_BUS_ADDRESS", address, 1);
        ASSERT_EQ(std::system("ibus-daemon -d -r --panel=disable --emoji-extension=disable >/dev/null 2>&1"), 0);
        bool hangul = false;
        for (int i = 0; i < 100 && !hangul; ++i) {
            hangul = std::system("ibus engine hangul >/dev/null 2>&1") == 0;
            if (!hangul)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        ASSERT_TRUE(hangul) << "ibus did not take its Hangul engine";
        KitKeys::SetUp();
    }

    void TearDown() override
    {
        KitKeys::TearDown();
        if (!std::getenv(kInner))
            return;
        std::system("ibus exit >/dev/null 2>&1");
        if (busPid > 0)
            kill(busPid, SIGTERM);
    }

    // Shift+Space, the engine's switch between Latin and Hangul.
    void switchInput() { keys("shift+space"); }
    // "gks" on a Korean keyboard composes 한.
    void typeHan() { type("gks"); }

    TempDir home;
    int busPid = 0;
};

const char* const kHan = "\xed\x95\x9c";

// Return ends the composition and then acts: in the maker-account form the
// ID's Return goes to the password, the password's signs in; a text
// dialog's Return confirms. Each syllable is there once, each action runs
// once.
TEST_F(KitKeysHangul, ReturnCommitsTheSyllableOnceAndActsOnce)
{
    if (!runsInWindow(kInner))
        return;
    answers["/sdk/signIn.qv"] = {QSKeyKind::Common, kSignedIn};
    account->loginWithType(QSLoginType::LoginQuarnCom, root(), collect());
    ASSERT_TRUE(until([&] { return hasKeyboard("tfID"); }));
    switchInput();
    typeHan();
    EXPECT_EQ(field("tfID")->markedText(), kHan);
    keys("Return");
    ASSERT_TRUE(until([&] { return hasKeyboard("tfPW"); }, 5));
    typeHan();
    keys("Return");
    ASSERT_TRUE(until([&] { return !results.empty(); }));
    frames(1000);
    EXPECT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0]->errorCode, 0) << results[0]->errorText.value_or("");
    EXPECT_EQ(sent("/sdk/signIn.qv"), 1);
    const Json body = lastSent("/sdk/signIn.qv", QSKeyKind::Common);
    EXPECT_EQ(body.value("userID", ""), kHan);
    EXPECT_EQ(body.value("passwd", ""), kHan);

    std::vector<std::pair<int, std::string>> answered;
    DialogContent content;
    content.buttons = {"Cancel", "OK"};
    content.textInput = true;
    player.dialogs->show(5, content, [&](int button, const std::string& text) { answered.push_back({button, text}); });
    frames();
    typeHan();
    keys("Return");
    frames(1000);
    ASSERT_EQ(answered.size(), 1u);
    EXPECT_EQ(answered[0], (std::pair<int, std::string>{1, kHan}));
    EXPECT_EQ(gameHeard(), "");
}

// Hangul typed while the coupon waits under the loading view reaches
// nothing: not the field once the refusal's alert closed (where the next
// Return would send it), nor the game's text dialog shown after the screen
// closed.
TEST_F(KitKeysHangul, CompositionUnderTheLoadingViewReachesNothing)
{
    if (!runsInWindow(kInner))
        return;
    const std::string coupon = "/sdk/putCouponPin.qv";
    answers[coupon] = {QSKeyKind::Private, {{"errorCode", 9}, {"errorText", "Refused"}}};
    hold({coupon});
    account->showInputCoupon(root(), collect());
    ASSERT_TRUE(until([&] { return hasKeyboard("tfCoupon"); }));
    type("ABCD-1234");
    switchInput();
    keys("Return");
    ASSERT_TRUE(until([&] { return loadingShown(); }));
    typeHan();
    letGo(coupon);
    ASSERT_TRUE(until([&] { return alertShown(); }, 60));
    keys("Escape");
    ASSERT_TRUE(until([&] { return !alertShown() && hasKeyboard("tfCoupon"); }));
    frames(1000);
    EXPECT_EQ(field("tfCoupon")->text(), "ABCD-1234");
    EXPECT_EQ(field("tfCoupon")->markedText(), "");

    answers[coupon] = {QSKeyKind::Private, kitCouponTaken};
    hold({coupon});
    keys("Return");
    ASSERT_TRUE(until([&] { return loadingShown(); }));
    typeHan();
    letGo(coupon);
    ASSERT_TRUE(until([&] { return results.size() == 1 && root()->presentedViewController() == nullptr; }));
    EXPECT_EQ(results[0]->errorCode, 0);
    EXPECT_EQ(lastSent(coupon, QSKeyKind::Private).value("cpPin", ""), "ABCD-1234");
    std::vector<std::pair<int, std::string>> answered;
    DialogContent content;
    content.buttons = {"Cancel", "OK"};
    content.textInput = true;
    player.dialogs->show(6, content, [&](int button, const std::string& text) { answered.push_back({button, text}); });
    frames(1000);
    keys("Escape");
    ASSERT_EQ(answered.size(), 1u);
    EXPECT_EQ(answered[0], (std::pair<int, std::string>{0, ""}));
    EXPECT_EQ(gameHeard(), "");
}

} // namespace
