#include "kitserver.h"
#include "scriptedwebfetcher.h"
#include "uialert.h"
#include "uiclock.h"
#include "uitestdriver.h"
#include "uiviewcontroller.h"
#include "uiwebview.h"
#include "uiwindow.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

namespace kitui {
namespace {

struct Recorder : WebViewDelegate
{
    std::vector<std::string> log;
    std::string refuse; // addresses containing it are refused
    bool webViewShouldStart(WebView*, const WebRequest& r, WebNavigationType type) override
    {
        log.push_back("should " + r.url + (type == WebNavigationType::LinkClicked ? " link" : ""));
        return refuse.empty() || r.url.find(refuse) == std::string::npos;
    }
    void webViewDidStartLoad(WebView*) override { log.push_back("start"); }
    void webViewDidFinishLoad(WebView* v) override { log.push_back("finish " + v->url()); }
    void webViewDidFailLoad(WebView*, int code, const std::string&) override
    {
        log.push_back("fail " + std::to_string(code));
    }
};

// Trusts the hosts given; records what goes to the browser.
struct Trust
{
    explicit Trust(std::vector<std::string> prefixes, std::string caFile = {})
    {
        WebTrust trust;
        trust.trusted = [prefixes](const std::string& url) {
            for (const auto& p : prefixes)
                if (url.rfind(p, 0) == 0)
                    return true;
            return false;
        };
        trust.openExternally = [this](const std::string& url) { opened.push_back(url); };
        trust.caFile = std::move(caFile);
        setWebTrust(std::move(trust));
    }
    ~Trust() { setWebTrust({}); }
    std::vector<std::string> opened;
};

TEST(UiWebView, EveryHopReachesTheDelegateAndOnlyTrustedPagesLoad)
{
    ScriptedWebFetcher net;
    Trust trust({"https://a.test/"});
    net.redirect("https://a.test/1", "https://a.test/2");
    net.redirect("https://a.test/2", "https://b.test/3");
    net.page("https://a.test/ok", "<title>OK</title>");
    Recorder r;
    WebView web({0, 0, 100, 100});
    web.setDelegate(&r);

    // A redirect out of the trusted hosts: the browser gets it, the load fails.
    web.loadRequest({"https://a.test/1"});
    net.deliver();
    EXPECT_EQ(r.log, (std::vector<std::string>{"should https://a.test/1", "start", "should https://a.test/2",
                                               "should https://b.test/3", "fail 102"}));
    EXPECT_EQ(trust.opened, std::vector<std::string>{"https://b.test/3"});

    // A custom scheme reaches only the delegate: never fetched, never opened.
    r.log.clear();
    trust.opened.clear();
    net.requests.clear();
    web.navigate({"myapp://cb?t=1"});
    net.deliver();
    EXPECT_EQ(r.log, std::vector<std::string>{"should myapp://cb?t=1 link"});
    EXPECT_TRUE(net.requests.empty());
    EXPECT_TRUE(trust.opened.empty());

    // The view's own load of such an address, or of a foreign page, fails
    // at the next clock step; the foreign page opens in the browser.
    const struct
    {
        const char* url;
        const char* failure;
        size_t opened;
    } own[] = {{"myapp://x", "fail -1002", 0}, {"https://b.test/p", "fail 102", 1}, {"about:blank", "", 0}};
    for (const auto& c : own) {
        r.log.clear();
        trust.opened.clear();
        web.loadRequest({c.url});
        clock().advance(0.01);
        EXPECT_EQ(r.log.back(), *c.failure ? c.failure : "start") << c.url;
        EXPECT_EQ(trust.opened.size(), c.opened) << c.url;
    }

    // A hop the delegate refuses interrupts the load.
    r.log.clear();
    r.refuse = "/2";
    web.loadRequest({"https://a.test/1"});
    net.deliver();
    EXPECT_EQ(r.log.back(), "fail 102");
    r.refuse.clear();
    web.loadRequest({"https://a.test/ok"});
    net.deliver();
    EXPECT_EQ(r.log.back(), "finish https://a.test/ok");
    EXPECT_EQ(web.title(), "OK");
}

// Counts the frames a page was told it may draw again.
struct FramePage : ScriptedWebFetcher::Page
{
    using Page::Page;
    void frameDone() override { ++done; }
    int done = 0;
};

TEST(UiWebView, FramesAreAcknowledgedOncePresentedOrWhenNothingDrawsThem)
{
    ScriptedWebFetcher net;
    FramePage* page = nullptr;
    WebPageClient* client = nullptr;
    setWebPageFactory([&](WebPageClient& c, int, int, std::string*) {
        auto p = std::make_unique<FramePage>(net, c);
        page = p.get();
        client = &c;
        return p;
    });
    WebView web({0, 0, 10, 10});
    web.loadHTMLString("<p>x</p>", "");
    ASSERT_TRUE(page && client);
    auto frame = std::make_shared<PixelBuffer>();

    // Nothing draws it (headless): taken as shown at the next tick.
    client->pageFrame(frame);
    EXPECT_EQ(web.pixels(), frame);
    EXPECT_EQ(page->done, 0);
    webEngineTick();
    EXPECT_EQ(page->done, 1);

    // Placed for drawing: acknowledged once presented, not before.
    client->pageFrame(frame);
    web.frameTaken(web.pixelsVersion());
    webEngineTick();
    EXPECT_EQ(page->done, 1);
    web.framePresented(web.pixelsVersion() + 1); // another frame's present
    EXPECT_EQ(page->done, 1);
    web.framePresented(web.pixelsVersion());
    EXPECT_EQ(page->done, 2);
    webEngineTick();
    EXPECT_EQ(page->done, 2);

    // Placed, but never presented (the screen went): a few ticks at most.
    client->pageFrame(frame);
    web.frameTaken(web.pixelsVersion());
    for (int i = 0; i < 10; ++i)
        webEngineTick();
    EXPECT_EQ(page->done, 3);
}

// Records what reaches the page from the window's keyboard.
struct KeyboardPage : ScriptedWebFetcher::Page
{
    using Page::Page;
    void text(const std::string& typed) override { log.push_back("text " + typed); }
    void key(const KeyPress& key) override
    {
        if (key.pressed)
            log.push_back(key.key == Key::Return ? "Return" : key.key == Key::Escape ? "Escape" : "key");
    }
    void compose(const std::string& composed) override { log.push_back("compose " + composed); }
    void setFocused(bool focused) override { log.push_back(focused ? "focus" : "blur"); }
    std::vector<std::string> log;
};

struct PageScreen : ViewController
{
    PageScreen() : ViewController("page") {}
    bool keyEscape() override
    {
        ++escapes;
        return true;
    }
    int escapes = 0;
};

// The page has the keyboard while its view is where the window's keys go:
// blurred under a loading view or a dialog, while the game's window has not
// the system's focus, and once out of the window.
// Return ends an input method's composition in the page before the page
// sees it, and the input method's own late commit types nothing twice;
// Escape while composing is the input method's, not the screen's.
TEST(UiWebView, APageIsFocusedWhileItHasTheKeyboard)
{
    TestDriver driver;
    ScriptedWebFetcher net;
    KeyboardPage* page = nullptr;
    setWebPageFactory([&](WebPageClient& c, int, int, std::string*) {
        auto p = std::make_unique<KeyboardPage>(net, c);
        page = p.get();
        return p;
    });
    auto screen = std::make_shared<PageScreen>();
    auto web = std::make_shared<WebView>(Rect{0, 40, 320, 440});
    screen->view()->addSubview(web);
    driver.root()->presentViewController(screen, false, nullptr);
    driver.advance(0);
    EXPECT_EQ(keyFocus(), web.get());
    web->loadHTMLString("<a href=\"#\">one</a>", "");
    ASSERT_NE(page, nullptr);
    webEngineTick();
    EXPECT_EQ(page->log, std::vector<std::string>{"focus"});

    page->log.clear();
    auto loading = std::make_shared<View>(driver.window().bounds());
    driver.window().addSubview(loading);
    webEngineTick();
    sendKeyText("a");
    loading->removeFromSuperview();
    webEngineTick();
    auto alert = std::make_shared<AlertView>("Notice", "Failed", std::vector<std::string>{"OK"});
    alert->show({});
    webEngineTick();
    driver.pressAlertButton(0);
    webEngineTick();
    EXPECT_EQ(page->log, (std::vector<std::string>{"blur", "focus", "blur", "focus"}));

    // The game's window loses the system's focus and gets it back.
    page->log.clear();
    webEngineSetWindowActive(false);
    webEngineTick();
    webEngineSetWindowActive(true);
    webEngineTick();
    EXPECT_EQ(page->log, (std::vector<std::string>{"blur", "focus"}));

    page->log.clear();
    sendKeyComposition("\xed\x95\x9c");
    sendKeyPress({Key::Escape, 0, true});
    EXPECT_EQ(screen->escapes, 0);
    sendKeyPress({Key::Return, 0, true});
    sendKeyText("\xed\x95\x9c");
    sendKeyText("b");
    sendKeyPress({Key::Escape, 0, true});
    EXPECT_EQ(screen->escapes, 1);
    EXPECT_EQ(page->log, (std::vector<std::string>{"compose \xed\x95\x9c", "Escape", "text \xed\x95\x9c",
                                                   "Return", "text b"}));

    page->log.clear();
    web->removeFromSuperview();
    webEngineTick();
    EXPECT_EQ(page->log, std::vector<std::string>{"blur"});
    screen->dismissViewController(false, nullptr);
    driver.advance(0);
}

// A server that never answers: the load fails as timed out at the
// time-out and is stopped; loads that end in time, or that the delegate
// refuses, never time out.
TEST(UiWebView, ALoadWithoutAnAnswerTimesOut)
{
    ScriptedWebFetcher net;
    Trust trust({"https://a.test/"});
    net.page("https://a.test/ok", "<title>OK</title>");
    const double saved = webLoadTimeout();
    setWebLoadTimeout(30);
    Recorder r;
    WebView web({0, 0, 100, 100});
    web.setDelegate(&r);
    web.loadRequest({"https://a.test/silent"});
    clock().advance(29.9);
    EXPECT_EQ(r.log, (std::vector<std::string>{"should https://a.test/silent", "start"}));
    EXPECT_TRUE(web.isLoading());
    clock().advance(0.2);
    EXPECT_EQ(r.log.back(), "fail -1001");
    EXPECT_FALSE(web.isLoading());
    EXPECT_TRUE(net.pagesPending.empty()) << "the load is stopped";

    r.log.clear();
    web.loadRequest({"https://a.test/ok"});
    net.deliver();
    r.refuse = "refused";
    web.loadRequest({"https://a.test/refused"});
    clock().advance(60);
    EXPECT_EQ(r.log, (std::vector<std::string>{"should https://a.test/ok", "start", "finish https://a.test/ok",
                                               "should https://a.test/refused"}));
    setWebLoadTimeout(saved);
}

// From the kit's start on, a page made ahead waits for each next view: made
// again once a view took the last one and no view is loading.
TEST(UiWebView, EachViewTakesAPageMadeAhead)
{
    ScriptedWebFetcher net;
    Trust trust({"https://a.test/"});
    net.page("https://a.test/p", "<p>x</p>");
    std::vector<WebPage*> made;
    setWebPageFactory([&](WebPageClient& c, int, int, std::string*) {
        auto page = std::make_unique<ScriptedWebFetcher::Page>(net, c);
        made.push_back(page.get());
        return page;
    });
    webEngineTick();
    EXPECT_TRUE(made.empty()) << "none before the kit starts";
    webEngineWarmUp();
    webEngineTick();
    ASSERT_EQ(made.size(), 1u);

    auto first = std::make_unique<WebView>(Rect{0, 0, 100, 100});
    first->loadRequest({"https://a.test/p"});
    EXPECT_EQ(first->page(), made[0]);
    webEngineTick();
    EXPECT_EQ(made.size(), 1u) << "none while the first page loads";
    net.deliver();
    webEngineTick();
    webEngineTick();
    ASSERT_EQ(made.size(), 2u);

    WebView second({0, 0, 100, 100});
    second.loadRequest({"https://a.test/p"});
    EXPECT_EQ(second.page(), made[1]);
    net.deliver();
    first.reset();
    webEngineTick();
    EXPECT_EQ(made.size(), 3u);

    // Ended: nothing is made ahead any more.
    webEngineCoolDown();
    WebView third({0, 0, 100, 100});
    third.loadRequest({"https://a.test/p"});
    net.deliver();
    webEngineTick();
    EXPECT_EQ(made.size(), 4u);
    EXPECT_EQ(third.page(), made[3]);
}

// The engine itself, headless, against a local HTTPS server with the kit's
// test CA.

// A 4x4 red picture, as a BMP file.
std::string redBmp()
{
    std::string bmp = "BM";
    auto put32 = [&bmp](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            bmp += static_cast<char>((v >> (8 * i)) & 0xff);
    };
    auto put16 = [&bmp](uint16_t v) {
        bmp += static_cast<char>(v & 0xff);
        bmp += static_cast<char>(v >> 8);
    };
    put32(54 + 48);
    put32(0);
    put32(54);
    put32(40);
    put32(4);
    put32(4);
    put16(1);
    put16(24);
    put32(0);
    put32(48);
    put32(2835);
    put32(2835);
    put32(0);
    put32(0);
    for (int i = 0; i < 16; ++i)
        bmp += std::string("\x00\x00\xff", 3); // blue, green, red
    return bmp;
}

struct Folder
{
    Folder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "webviewXXXXXX").string();
        path = mkdtemp(pattern.data()) ? pattern : std::string();
    }
    ~Folder()
    {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    std::string file(const std::string& name) const { return path + "/" + name; }
    std::string read(const std::string& name) const
    {
        std::ifstream in(file(name), std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    std::string path;
};

bool pumpUntil(const std::function<bool()>& done, double seconds = 30)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        webEngineTick();
        clock().advance(0.01);
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return done();
}

std::optional<std::string> runScript(WebView& web, const std::string& script)
{
    bool answered = false;
    std::optional<std::string> result;
    web.evaluateJavaScript(script, [&](std::optional<std::string> r) {
        result = std::move(r);
        answered = true;
    });
    if (!pumpUntil([&] { return answered; }, 10))
        return std::string("<no answer>");
    return result;
}

// BGRA, premultiplied, as 0xRRGGBB.
uint32_t rgbAt(const WebView& web, int x, int y)
{
    const auto& p = web.pixels();
    if (!p || x >= p->width || y >= p->height)
        return 0xdeadbeef;
    const uint8_t* q = &p->rgba[(static_cast<size_t>(y) * p->width + x) * 4];
    return (uint32_t(q[2]) << 16) | (uint32_t(q[1]) << 8) | q[0];
}

std::vector<pid_t> webProcesses()
{
    std::vector<pid_t> out;
    DIR* proc = opendir("/proc");
    while (dirent* e = proc ? readdir(proc) : nullptr) {
        const pid_t pid = static_cast<pid_t>(std::atoi(e->d_name));
        if (pid <= 0)
            continue;
        std::ifstream stat("/proc/" + std::string(e->d_name) + "/stat");
        std::string line;
        std::getline(stat, line);
        const auto close = line.rfind(')');
        const auto open = line.find('(');
        if (close == std::string::npos || open == std::string::npos)
            continue;
        const std::string name = line.substr(open + 1, close - open - 1);
        const pid_t parent = static_cast<pid_t>(std::atoi(line.c_str() + close + 4));
        const char state = line.size() > close + 2 ? line[close + 2] : 'Z';
        if (parent == getpid() && name.rfind("WPE", 0) == 0 && state != 'Z')
            out.push_back(pid);
    }
    if (proc)
        closedir(proc);
    return out;
}

std::vector<pid_t> pageProcesses()
{
    std::vector<pid_t> out;
    for (const pid_t pid : webProcesses()) {
        std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
        std::string name;
        std::getline(comm, name);
        if (name == "WPEWebProcess")
            out.push_back(pid);
    }
    return out;
}

// Standard error (the process's and the engine's children's) into a file
// while it lives.
struct StderrToFile
{
    explicit StderrToFile(const std::string& path) : saved(dup(2))
    {
        std::fflush(stderr);
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(fd, 2);
        close(fd);
    }
    ~StderrToFile()
    {
        std::fflush(stderr);
        dup2(saved, 2);
        close(saved);
    }
    int saved;
};

const char* const kPage =
    "<html><head><title>Kit page</title><style>"
    "body{margin:0;background:#fff;font:20px sans-serif}"
    "#pic{position:absolute;left:0;top:0;width:40px;height:40px}"
    "#next{position:absolute;left:0;top:60px;width:200px;height:40px;background:#00f;color:#fff}"
    "#field{position:absolute;left:0;top:120px;width:180px;height:30px}"
    "#away{position:absolute;left:0;top:160px;width:200px;height:30px}"
    "</style></head><body><img id=\"pic\" src=\"/red.bmp\"><a id=\"next\" href=\"/next\">Next page</a>"
    "<form><input id=\"field\" name=\"q\"></form><a id=\"away\" href=\"https://foreign.test/p\">away</a>"
    "<script>document.title = 'Scripted ' + (1 + 1);</script></body></html>";

TEST(UiWebViewEngine, DrawsTrustedPagesTakesInputAndRefusesTheRest)
{
    Folder temp;
    const std::string ca = temp.file("ca.pem");
    KitServer server(ca);
    const std::string picture = redBmp();
    server.setHandler([&](const KitServer::Received& r, int) {
        const std::vector<std::pair<std::string, std::string>> html = {{"Content-Type", "text/html"}};
        if (r.path == "/red.bmp")
            return KitServer::Answer{200, picture, KitServer::Answer::Normal, {{"Content-Type", "image/bmp"}}};
        if (r.path == "/next")
            return KitServer::Answer{200, "<title>Next</title><p>second</p>", KitServer::Answer::Normal, html};
        return KitServer::Answer{200, kPage, KitServer::Answer::Normal, html};
    });
    Trust trust({server.url("/")}, ca);
    Recorder r;
    auto window = std::make_shared<Window>(Rect{0, 0, 320, 480});
    setMainWindow(window);
    auto web = std::make_shared<WebView>(Rect{0, 0, 200, 200});
    window->addSubview(web);
    web->setDelegate(&r);

    // A page made ahead (the kit's start) is the one the first view takes,
    // its load waiting for the engine's start; the engine's start prints
    // nothing on the error output.
    std::optional<StderrToFile> errors(temp.file("stderr.txt"));
    webEngineWarmUp();
    webEngineTick();
    for (int i = 0; i < 1000 && webProcesses().empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_FALSE(webProcesses().empty());

    // The page, its picture, its link's text and its script.
    web->loadRequest({server.url("/")});
    // The picture may be drawn before the load reports its end. At the end,
    // one page process: the view's is the one made ahead (the next one made
    // ahead waits for the end).
    size_t processesAtTheEnd = 0;
    ASSERT_TRUE(pumpUntil([&] {
        const bool ended = !r.log.empty() && r.log.back().rfind("finish ", 0) == 0;
        if (ended && processesAtTheEnd == 0)
            processesAtTheEnd = pageProcesses().size();
        return rgbAt(*web, 20, 20) == 0xff0000 && ended;
    })) << testing::PrintToString(r.log);
    errors.reset();
    EXPECT_EQ(processesAtTheEnd, 1u);
    EXPECT_EQ(temp.read("stderr.txt").find("accessibility bus"), std::string::npos) << temp.read("stderr.txt");
    EXPECT_EQ(r.log.front(), "should " + server.url("/"));
    EXPECT_EQ(r.log.back(), "finish " + server.url("/"));
    EXPECT_FALSE(web->canGoBack());
    EXPECT_EQ(web->pixels()->width, 200);
    EXPECT_EQ(rgbAt(*web, 100, 20), 0xffffffu);
    EXPECT_EQ(rgbAt(*web, 198, 62), 0x0000ffu);
    int textPixels = 0;
    for (int y = 60; y < 100; ++y)
        for (int x = 0; x < 120; ++x)
            textPixels += rgbAt(*web, x, y) != 0x0000ff;
    EXPECT_GT(textPixels, 20) << "the link's text";
    // The title reaches the view by its own notification, which may come
    // after the load's end on a busy machine.
    EXPECT_TRUE(pumpUntil([&] { return web->title() == "Scripted 2"; }, 10)) << web->title();
    EXPECT_EQ(runScript(*web, "document.title"), "Scripted 2");

    // The page's document has the focus while the view has the keyboard,
    // and not while a dialog is over it.
    auto hasFocus = [&] { return runScript(*web, "String(document.hasFocus())").value_or(""); };
    EXPECT_EQ(hasFocus(), "false");
    // Typed text reaches the field tapped, one key a character; keys that
    // type nothing edit it.
    web->touch(TouchPhase::Began, {90, 135});
    web->touch(TouchPhase::Ended, {90, 135});
    EXPECT_EQ(keyFocus(), web.get());
    EXPECT_TRUE(pumpUntil([&] { return hasFocus() == "true"; }, 10)) << hasFocus();
    {
        auto alert = std::make_shared<AlertView>("Notice", "Failed", std::vector<std::string>{"OK"});
        alert->show({});
        EXPECT_TRUE(pumpUntil([&] { return hasFocus() == "false"; }, 10)) << hasFocus();
        alert->dismiss();
    }
    EXPECT_TRUE(pumpUntil([&] { return hasFocus() == "true"; }, 10)) << hasFocus();
    pumpUntil([&] { return runScript(*web, "document.activeElement.id") == "field"; }, 10);
    sendKeyText("héllo 한");
    sendKeyPress({Key::Backspace, 0, true});
    sendKeyPress({Key::Backspace, 0, false});
    EXPECT_TRUE(pumpUntil([&] { return runScript(*web, "document.getElementById('field').value") == "héllo "; }, 10));

    // An input method's composition shows in the field until it is
    // dropped, or replaced by the text typed.
    auto field = [&] { return runScript(*web, "document.getElementById('field').value + '|' + window.composed"); };
    runScript(*web, "document.getElementById('field').addEventListener('compositionend', function (e) {"
                    " window.composed = e.data; })");
    sendKeyComposition("ㅎ");
    sendKeyComposition("하");
    EXPECT_TRUE(pumpUntil([&] { return field() == "héllo 하|undefined"; }, 10)) << *field();
    sendKeyComposition("");
    EXPECT_TRUE(pumpUntil([&] { return field() == "héllo |"; }, 10)) << *field();
    sendKeyComposition("한");
    sendKeyText("한");
    EXPECT_TRUE(pumpUntil([&] { return field() == "héllo 한|한"; }, 10)) << *field();

    // A custom scheme the page asks for reaches the delegate, unloaded.
    r.log.clear();
    runScript(*web, "location.href = 'myapp://done?code=7'");
    pumpUntil([&] { return !r.log.empty(); }, 10);
    EXPECT_EQ(r.log, std::vector<std::string>{"should myapp://done?code=7"});

    // A link to a foreign page goes to the browser; the view stays.
    web->touch(TouchPhase::Began, {100, 175});
    web->touch(TouchPhase::Ended, {100, 175});
    EXPECT_TRUE(pumpUntil([&] { return !trust.opened.empty(); }, 10));
    EXPECT_EQ(trust.opened, std::vector<std::string>{"https://foreign.test/p"});

    // A tap on the link navigates.
    r.log.clear();
    web->touch(TouchPhase::Began, {100, 80});
    web->touch(TouchPhase::Ended, {100, 80});
    ASSERT_TRUE(pumpUntil([&] { return !r.log.empty() && r.log.back() == "finish " + server.url("/next"); }))
        << testing::PrintToString(r.log);
    EXPECT_EQ(r.log.front(), "should " + server.url("/next") + " link");
    EXPECT_TRUE(web->canGoBack());

    // The page's process ends: reported, and the view loads again.
    const auto processes = webProcesses();
    ASSERT_FALSE(processes.empty());
    r.log.clear();
    for (const pid_t pid : processes) {
        std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
        std::string name;
        std::getline(comm, name);
        if (name == "WPEWebProcess")
            kill(pid, SIGKILL);
    }
    EXPECT_TRUE(pumpUntil([&] { return !r.log.empty(); }, 10));
    EXPECT_EQ(r.log, std::vector<std::string>{"fail -1"});
    web->loadRequest({server.url("/next")});
    EXPECT_TRUE(pumpUntil([&] { return !r.log.empty() && r.log.back() == "finish " + server.url("/next"); }));

    // A certificate the kit's CA did not sign fails.
    KitServer other(temp.file("other.pem"));
    other.setHandler([](const KitServer::Received&, int) {
        return KitServer::Answer{200, "<p>x</p>", KitServer::Answer::Normal, {{"Content-Type", "text/html"}}};
    });
    Trust both({server.url("/"), other.url("/")}, ca);
    r.log.clear();
    web->loadRequest({other.url("/")});
    EXPECT_TRUE(pumpUntil([&] { return !r.log.empty() && r.log.back().rfind("fail", 0) == 0; }));
    EXPECT_EQ(r.log.back(), "fail -1202");
    EXPECT_TRUE(other.received().empty());

    // The engine's processes end with it.
    webEngineShutdown();
    EXPECT_TRUE(webProcesses().empty());
    setMainWindow(nullptr);
}

} // namespace
} // namespace kitui
