#include "playerhost.h"

#include <SDL2/SDL.h>
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>

#include "fixtures/images/imagefixtures.h"
#include "hosttestutil.h"
#include "kitserver.h"
#include "pasteboard.h"
#include "rawserver.h"
#include "xwindow.h"
#include "qsaccount.h"
#include "qsaprefctl.h"
#include "qsboardviewcontroller.h"
#include "qsconfig.h"
#include "qsloadingview.h"
#include "qsnavigationcontroller.h"
#include "qsviewcontrolleraddition.h"
#include "qswebviewcontroller.h"
#include "sdleventmapper.h"
#include "uiclock.h"
#include "uiwebview.h"
#include "uiwindow.h"
#include "userdefaults.h"
#include "windowtestutil.h"

namespace {

const char* const kInner = "VELMORA_WEB_VIEW_UNDER_XVFB";

const char* const kPage =
    "<html><head><title>Kit page</title><style>"
    "body{margin:0;background:#fff;font:20px sans-serif}"
    "#pic{position:absolute;left:0;top:0;width:40px;height:40px}"
    "#next{position:absolute;left:0;top:60px;width:200px;height:40px;background:#00f;color:#fff}"
    "#field{position:absolute;left:0;top:120px;width:180px;height:30px}"
    "</style></head><body><img id=\"pic\" src=\"/red.png\"><a id=\"next\" href=\"/next\">Next page</a>"
    "<form><input id=\"field\" name=\"q\"></form></body></html>";

// A game that only paints its background, in the colour given.
void writeBackgroundGame(TempDir& project, const std::string& colour)
{
    project.write("luafiles.txt", "main.lua\n");
    project.write("main.lua", "application:setBackgroundColor(" + colour + ")\n");
}

// The kit's settings with the server's pages its own, signed by its CA.
void useKitServer(const KitServer& server, const std::string& ca)
{
    QSConfigValues config;
    config.caFile = ca;
    config.makerWebHosts = server.host();
    QSConfig::set(config);
}

// The kit's web page screen in a window on a virtual X server: a page of
// the local HTTPS server drawn, typed into and left by a link, all through
// SDL events.
void showPageInAWindow()
{
    TempDir project, documents, temp;
    writeBackgroundGame(project, "0x000000");
    const std::string ca = temp.file("ca.pem");
    KitServer server(ca);
    std::vector<uint8_t> red(4 * 4 * 3, 0);
    for (size_t i = 0; i < red.size(); i += 3)
        red[i] = 255;
    ASSERT_TRUE(imagefixtures::writeRgbPng(temp.file("red.png"), 4, 4, red));
    const std::string png = temp.read("red.png");
    server.setHandler([&](const KitServer::Received& r, int) {
        const std::vector<std::pair<std::string, std::string>> html = {{"Content-Type", "text/html"}};
        if (r.path == "/red.png")
            return KitServer::Answer{200, png, KitServer::Answer::Normal, {{"Content-Type", "image/png"}}};
        if (r.path == "/next")
            return KitServer::Answer{200, "<title>Next</title><body style=\"background:#0f0\"></body>",
                                     KitServer::Answer::Normal, html};
        return KitServer::Answer{200, kPage, KitServer::Answer::Normal, html};
    });
    useKitServer(server, ca);
    QSConfigValues config = QSConfig::get();
    config.globalWebBase = server.url("/");
    QSConfig::set(config);

    WindowPlayer player;
    player.start("web", project, documents, temp);
    PlayerHost* host = player.host;
    ASSERT_NE(host, nullptr);
    SdlEventMapper mapper;
    mapper.setWindowSize(320, 480, 1);
    // As the player's shell: the window's focus is the page's.
    struct : WindowShell {
        void resignActive() override { kitui::webEngineSetWindowActive(false); }
        void becomeActive() override { kitui::webEngineSetWindowActive(true); }
    } shell;
    // Frames until done, within a bound generous enough for a loaded
    // machine, where the web engine's processes start and draw slowly.
    auto frames = [&](const std::function<bool(const GLImage&)>& done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (std::chrono::steady_clock::now() < end) {
            SDL_Event event;
            while (SDL_PollEvent(&event))
                mapper.handle(event, &shell);
            const GLImage frame = captureWindowFrame(host);
            if (done(frame))
                return true;
        }
        return false;
    };
    auto script = [&](kitui::WebView* web, const std::string& code) {
        std::optional<std::string> result;
        bool answered = false;
        web->evaluateJavaScript(code, [&](std::optional<std::string> r) {
            result = std::move(r);
            answered = true;
        });
        frames([&](const GLImage&) { return answered; });
        return result.value_or("<none>");
    };

    auto screen = QSWebViewController::initWithUrl(server.url("/"), "Kit", 1, std::nullopt);
    qsModal(*getRootViewController(), screen, false);
    kitui::WebView* web = screen->webView();
    ASSERT_NE(web, nullptr);
    const kitui::Point origin = web->convertToWindow({0, 0});
    const int ox = static_cast<int>(origin.x), oy = static_cast<int>(origin.y);
    // The page in, as the web engine reports it; then the picture and the
    // link's box in the window.
    ASSERT_TRUE(frames([&](const GLImage&) { return web->title() == "Kit page" && !web->isLoading(); }))
        << "the page never loaded";
    ASSERT_TRUE(frames([&](const GLImage& f) {
        return f.rgbaAt(ox + 20, oy + 20) == 0xff0000ffu && f.rgbaAt(ox + 198, oy + 62) == 0x0000ffffu;
    }));
    bool text = false;
    const GLImage page = captureWindowFrame(host);
    for (int y = oy + 60; y < oy + 100; ++y)
        for (int x = ox; x < ox + 120; ++x)
            text = text || page.rgbaAt(x, y) != 0x0000ffffu;
    EXPECT_TRUE(text) << "the link's text";
    // The maker's page got the script object.
    EXPECT_NE(script(web, "JSON.stringify(qsaInfo.getAcceptLanguage())").find("\"language\""), std::string::npos);

    // A click in the field, then typing: SDL's text, and a key typing nothing.
    pushClick(ox + 90, oy + 135);
    frames([&](const GLImage&) { return kitui::keyFocus() == web; });
    EXPECT_TRUE(frames([&](const GLImage&) { return script(web, "document.activeElement.id") == "field"; }));
    pushText("abc");
    pushKey(SDLK_BACKSPACE);
    EXPECT_TRUE(frames([&](const GLImage&) { return script(web, "document.getElementById('field').value") == "ab"; }));

    // The window loses the system's focus: the page does too, and takes it
    // back, its field still focused, with the window.
    ASSERT_TRUE(xwindow_focus(nullptr));
    EXPECT_TRUE(frames([&](const GLImage&) { return script(web, "document.hasFocus()") == "false"; }));
    ASSERT_TRUE(xwindow_focus("web"));
    EXPECT_TRUE(frames([&](const GLImage&) { return script(web, "document.hasFocus()") == "true"; }));
    pushText("c");
    EXPECT_TRUE(frames([&](const GLImage&) { return script(web, "document.getElementById('field').value") == "abc"; }));

    // A click on the link shows the next page.
    pushClick(ox + 100, oy + 80);
    EXPECT_TRUE(frames([&](const GLImage& f) { return f.rgbaAt(ox + 100, oy + 80) == 0x00ff00ffu; }));
    EXPECT_EQ(web->url(), server.url("/next"));
    EXPECT_FALSE(screen->outlet("btnBack")->hidden());

    screen->close();
    captureWindowFrame(host);
    kitui::webEngineShutdown();
}

TEST(WebViewWindow, KitPageDrawnTypedIntoAndFollowed)
{
    runInWindow(kInner, showPageInAWindow);
}

// A port of this machine on which nothing listens: a load there fails at
// once, as one to a host that is down does.
int closedPort()
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    const bool bound = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                       getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0;
    close(fd);
    return bound ? ntohs(address.sin_port) : 0;
}

// Pages that cannot load, opened as the game's script opens them (the
// kit's showWeb and notice board) one after another in one run: a host that
// is down, a port the web engine refuses, a server that takes the request
// and never answers, a listener that never says a word. Each screen hides
// the loading view and says so in the window's alert, with no back button.
void failedPagesSaySo()
{
    TempDir project, documents, temp;
    writeBackgroundGame(project, "0x000000");
    UserDefaults::setStorageFolder(temp.file("config"));
    Pasteboard::setStorageFolder(temp.file("pasteboards"));
    const int port = closedPort();
    ASSERT_NE(port, 0);
    const std::string down = "127.0.0.1:" + std::to_string(port);
    // And a server that takes the connection but never answers.
    const std::string ca = temp.file("ca.pem");
    KitServer silent(ca);
    silent.setHandler([](const KitServer::Received&, int) {
        return KitServer::Answer{200, "", KitServer::Answer::Hold};
    });
    // A listener that takes the connection and never says a word, not even
    // its side of the TLS handshake, as an address routed into a black hole.
    RawServer blackHole([](const std::string&, int) { return RawServer::Answer{}; });
    const std::string hole = "127.0.0.1:" + std::to_string(blackHole.port());
    QSConfigValues config;
    config.globalWebBase = "https://" + down + "/";
    // Port 1 is one the web engine refuses to connect to at all.
    config.makerWebHosts = down + "," + silent.host() + "," + hole + ",127.0.0.1:1";
    config.domesticHost = down;
    config.caFile = ca;
    QSConfig::set(config);

    WindowPlayer player;
    player.start("web failure", project, documents, temp, true);
    PlayerHost* host = player.host;
    ASSERT_NE(host, nullptr);
    WindowInput input(player.dialogs.get());
    QSAccount* account = QSAccount::getInstance(std::string("1234"));
    QSAPrefCtl::setIsGlobal(false);
    const std::shared_ptr<kitui::ViewController> root = getRootViewController();
    // Generous for a loaded machine, where the web engine is slow to start.
    auto until = [&](const std::function<bool()>& done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (std::chrono::steady_clock::now() < end) {
            input.pump();
            captureWindowFrame(host);
            if (done())
                return true;
        }
        return false;
    };
    // The screen the kit shows, inside its navigation controller.
    auto shown = [&]() -> kitui::ViewController* {
        auto* nav = dynamic_cast<kitui::NavigationController*>(root->presentedViewController());
        return nav ? nav->topViewController() : root->presentedViewController();
    };
    const std::string page = "https://" + down + "/notice";
    const struct
    {
        const char* what;
        std::function<void()> open;
        const char *title, *message, *button;
        bool stays; // the web page screen stays; the board closes at once
    } screens[] = {
        {"showWeb", [&] { account->showWeb(root.get(), "Notice", page); }, "Notification",
         "Request failed. Please check your network settings.", "OK", true},
        {"showWeb again", [&] { account->showWeb(root.get(), "Notice", page); }, "Notification",
         "Request failed. Please check your network settings.", "OK", true},
        {"notice board", [&] { account->showNotice(root.get(), nullptr); }, "알림",
         "네트워크가 원활하지 않습니다.", "확인",
         false},
        {"showWeb after the board", [&] { account->showWeb(root.get(), "Notice", page); }, "Notification",
         "Request failed. Please check your network settings.", "OK", true},
        // Refused before it starts: failed at once, long before the kit's
        // time-out (a minute).
        {"showWeb of a port the engine refuses",
         [&] { account->showWeb(root.get(), "Notice", "https://127.0.0.1:1/x"); }, "Notification",
         "Request failed. Please check your network settings.", "OK", true},
        {"showWeb of a server that never answers",
         [&] {
             // No time-out until the engine has reached the server, which a
             // loaded machine makes slow; then the kit's clock runs to it.
             config.timeoutMilliseconds = 600 * 1000;
             QSConfig::set(config);
             account->showWeb(root.get(), "Notice", silent.url("/notice"));
             EXPECT_TRUE(until([&] {
                 auto* screen = dynamic_cast<QSWebViewController*>(shown());
                 return !silent.received().empty() && screen && screen->webView()->isLoading();
             })) << "the server never had the request";
             kitui::clock().advance(600);
         },
         "Notification",
         "Request failed. Please check your network settings.", "OK", true},
        {"showWeb of a black hole",
         [&] {
             // The kit's request time-out, short for the test.
             config.timeoutMilliseconds = 2000;
             QSConfig::set(config);
             account->showWeb(root.get(), "Notice", "https://" + hole + "/x");
         },
         "Notification", "Request failed. Please check your network settings.", "OK", true},
    };
    for (const auto& s : screens) {
        SCOPED_TRACE(s.what);
        s.open();
        ASSERT_TRUE(until([&] { return player.dialogs->overlay().visible; })) << "no alert";
        const SdlDialogPresenter::Overlay alert = player.dialogs->overlay();
        EXPECT_EQ(alert.content.title, s.title);
        EXPECT_EQ(alert.content.message, s.message);
        EXPECT_EQ(alert.content.buttons, std::vector<std::string>{s.button});
        EXPECT_EQ(account->loadingView()->superview(), nullptr) << "the loading view is hidden";
        // Drawn over the white screen: the window around the alert's box is
        // dimmed.
        const GLImage frame = captureWindowFrame(host);
        EXPECT_NE(frame.rgbaAt(160, 470), 0xffffffffu);
        EXPECT_LT(frame.rgbaAt(160, 470) >> 24, 0xf0u);
        // Return presses OK.
        pushKey(SDLK_RETURN);
        ASSERT_TRUE(until([&] { return !player.dialogs->overlay().visible; }));
        if (s.stays) {
            kitui::ViewController* screen = shown();
            ASSERT_NE(screen, nullptr) << "the page screen stays after its alert";
            EXPECT_TRUE(screen->outlet("btnBack")->hidden()) << "no page to go back to";
            kitui::View* close = screen->outlet("btnClose");
            ASSERT_NE(close, nullptr);
            const kitui::Point at = close->convertToWindow({22, 22});
            pushClick(static_cast<int>(at.x), static_cast<int>(at.y));
        }
        ASSERT_TRUE(until([&] { return root->presentedViewController() == nullptr; }));
    }
    EXPECT_FALSE(silent.received().empty());
    silent.releaseHeld();
    kitui::webEngineShutdown();
}

// A full-screen banner of the kit's server with a 300 x 380 picture, as a
// player sees it in a window: the picture inside its frame, the page that
// the web engine draws for it out of sight, the game not showing through.
void showBannerInAWindow()
{
    TempDir project, documents, temp;
    // A game that shows through anything not opaque: bright green.
    writeBackgroundGame(project, "0x00ff00");
    const std::string ca = temp.file("ca.pem");
    KitServer server(ca);
    // Red, with a blue band along its bottom rows.
    const int w = 300, h = 380;
    std::vector<uint8_t> picture(static_cast<size_t>(w) * h * 3, 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            picture[(static_cast<size_t>(y) * w + x) * 3 + (y >= h - 20 ? 2 : 0)] = 255;
    ASSERT_TRUE(imagefixtures::writeRgbPng(temp.file("banner.png"), w, h, picture));
    const std::string png = temp.read("banner.png");
    server.setHandler([&](const KitServer::Received&, int) {
        return KitServer::Answer{200, png, KitServer::Answer::Normal, {{"Content-Type", "image/png"}}};
    });
    useKitServer(server, ca);

    WindowPlayer player;
    player.start("banner", project, documents, temp);
    PlayerHost* host = player.host;
    ASSERT_NE(host, nullptr);
    auto banners = std::make_shared<QSBannerArray>();
    auto banner = std::make_shared<QSBanner>();
    banner->imgURL = server.url("/banner.png");
    banner->buttonText = "Go";
    banners->addObject(banner);
    auto screen = QSFullBannerViewController::initWithBannerList(banners);
    qsPresentKitFlow(*getRootViewController(), screen);
    // The picture in, the page loaded and the screen at rest.
    GLImage frame;
    kitui::WebView* web = screen->outlet<kitui::WebView>("wvBanner");
    ASSERT_NE(web, nullptr);
    for (int i = 0; i < 3000; ++i) {
        frame = captureWindowFrame(host);
        if (i > 60 && frame.rgbaAt(160, 240) == 0xff0000ffu && web->pixels() && !web->isLoading())
            break;
    }
    for (int i = 0; i < 30; ++i)
        frame = captureWindowFrame(host);
    keepScreenshot("banner", frame);
    // The picture whole inside its frame, its bottom band too; nothing of
    // it, of the page's own drawing or of the game around it.
    const kitui::View* box = screen->outlet("ivBanner");
    ASSERT_NE(box, nullptr);
    const kitui::Point at = box->convertToWindow({0, 0});
    const int top = static_cast<int>(at.y), bottom = static_cast<int>(at.y + box->frame().height);
    // The go button's white arrow aside.
    const kitui::View* go = screen->outlet("ivGoBg");
    ASSERT_NE(go, nullptr);
    const kitui::Point goAt = go->convertToWindow({0, 0});
    auto onGo = [&](int x, int y) {
        return x >= goAt.x && x < goAt.x + go->frame().width && y >= goAt.y && y < goAt.y + go->frame().height;
    };
    int outside = 0, band = 0, game = 0, white = 0;
    for (int y = 0; y < 480; ++y) {
        for (int x = 0; x < 320; ++x) {
            const uint8_t* p = frame.pixel(x, y);
            const bool picture = frame.rgbaAt(x, y) == 0xff0000ffu || frame.rgbaAt(x, y) == 0x0000ffffu;
            outside += picture && (y < top || y >= bottom);
            band += frame.rgbaAt(x, y) == 0x0000ffffu;
            game += p[1] > p[0] + 24 && p[1] > p[2] + 24;
            white += frame.rgbaAt(x, y) == 0xffffffffu && y >= top && y < bottom && !onGo(x, y);
        }
    }
    EXPECT_EQ(outside, 0);
    EXPECT_GT(band, 20 * 200) << "the picture's bottom rows";
    EXPECT_EQ(game, 0) << "the game shows through";
    EXPECT_EQ(white, 0) << "the page's own box";
    screen->dismissViewController(false, nullptr);
    captureWindowFrame(host);
    kitui::webEngineShutdown();
}

} // namespace

TEST(WebViewWindow, ABannerStaysInItsFrame)
{
    runInWindow(kInner, showBannerInAWindow);
}

TEST(WebViewWindow, PagesThatCannotLoadSaySo)
{
    runInWindow(kInner, failedPagesSaySo);
}
