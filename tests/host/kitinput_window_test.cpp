#include "playerhost.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>

#include "QVMobilePlatform/kitexchange.h"
#include "qscouponinputviewcontroller.h"
#include "qsdatabackupviewcontroller.h"
#include "qsemailloginviewcontroller.h"
#include "qslogintype.h"
#include "qsloginselectviewcontroller.h"
#include "qsloginviewcontroller.h"
#include "qsnavigationcontroller.h"
#include "qstermsviewcontroller.h"
#include "qswebviewcontroller.h"
#include "qsviewcontrolleraddition.h"
#include "sdleventmapper.h"
#include "uiscrollview.h"
#include "uitextinput.h"
#include "uiwebview.h"
#include "uiwindow.h"
#include "windowtestutil.h"

using Json = nlohmann::json;

namespace {

const char* const kInner = "VELMORA_KIT_INPUT_UNDER_XVFB";
const Json kSignedIn = {{"errorCode", 0}, {"result", {{"qsSN", 77}, {"qsToken", "t"}}}};

void pushClick(kitui::Point at)
{
    ::pushClick(static_cast<int>(at.x), static_cast<int>(at.y));
}

void pushWheelDown(kitui::Point at)
{
    ::pushWheelDown(static_cast<int>(at.x), static_cast<int>(at.y));
}

void push(SDL_Event event)
{
    SDL_PushEvent(&event);
}

kitui::Point centreOf(const kitui::View* view)
{
    const kitui::Point origin = view->convertToWindow({0, 0});
    return {origin.x + view->frame().width / 2, origin.y + view->frame().height / 2};
}

// Pixels of the box that differ from the colour there at its corner.
int marksIn(const GLImage& frame, kitui::Rect box)
{
    const uint32_t ground = frame.rgbaAt(static_cast<int>(box.x) + 1, static_cast<int>(box.y) + 1);
    int marks = 0;
    for (int y = static_cast<int>(box.y); y < static_cast<int>(box.y + box.height); ++y)
        for (int x = static_cast<int>(box.x); x < static_cast<int>(box.x + box.width); ++x)
            marks += frame.rgbaAt(x, y) != ground;
    return marks;
}

// A player in a window with the kit talking to the local test server; the
// window's events go through the shell's mapper, as in the player.
class KitInputWindow : public KitExchange
{
protected:
    void SetUp() override
    {
        if (!std::getenv(kInner))
            return;
        KitExchange::SetUp();
        QSAPrefCtl::setLoginType(-1);
        account->userInfoViewCheck = false;
        project.write("luafiles.txt", "main.lua\n");
        project.write("main.lua", "application:setBackgroundColor(0x000000)\n");
        // A landscape project that turns with the device, so the window's
        // turn is one for the host and the kit alike.
        std::string properties;
        for (const int32_t field : {0, 320, 480, 0, 1, 60, 0, 1, 1, 1, 0})
            for (int i = 0; i < 4; ++i)
                properties.push_back(static_cast<char>(static_cast<uint32_t>(field) >> (8 * i)));
        project.write("properties.bin", properties);
        player.start("kit input", project, documents, temp);
        ASSERT_NE(player.host, nullptr);
        shell.surface = player.surface.get();
        sdl_followKeyFocus();
        answerFromTable();
    }

    void TearDown() override
    {
        if (!std::getenv(kInner))
            return;
        kitui::setKeyFocusObserver(nullptr);
        kitui::setClipboardReader(nullptr);
        KitExchange::TearDown();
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

    void frame()
    {
        SDL_Event event;
        while (SDL_PollEvent(&event))
            mapper.handle(event, &shell);
        host_drawFrame();
        player.host->waitForDrawing();
    }

    // A few frames: animations of 0.3 s end.
    void settleScreens()
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
        until([&] { return std::chrono::steady_clock::now() > end && !kitui::animationsRunning(); });
    }

    kitui::ViewController* root() { return getRootViewController().get(); }

    // The screen on top of the presented flow.
    kitui::ViewController* topScreen()
    {
        kitui::ViewController* top = root()->presentedViewController();
        if (auto* nav = dynamic_cast<kitui::NavigationController*>(top))
            return nav->topViewController();
        return top;
    }

    // Clicks the field and waits until it has the keyboard.
    void focus(kitui::TextField* field)
    {
        ASSERT_NE(field, nullptr);
        pushClick(centreOf(field));
        ASSERT_TRUE(until([&] { return field->isFirstResponder(); }));
        EXPECT_TRUE(SDL_IsTextInputActive());
    }

    // The coupon form, its number to be taken by the server.
    QSCouponInputViewController* openCoupon()
    {
        answers["/sdk/putCouponPin.qv"] = {QSKeyKind::Private, kitCouponTaken};
        account->showInputCoupon(root(), collect());
        settleScreens();
        return dynamic_cast<QSCouponInputViewController*>(topScreen());
    }

    // The body of the last request to the path, deciphered.
    Json lastSent(const std::string& path, QSKeyKind kind)
    {
        Json body;
        for (const auto& r : server->received())
            if (r.path == path)
                body = Json::parse(kitDecipher(kind, r.body), nullptr, false);
        return body;
    }

    TempDir project, documents, temp;
    WindowPlayer player;
    WindowShell shell;
    SdlEventMapper mapper;
};

// Sign-in by e-mail as a player does it: the address typed and corrected,
// Return to go on, the password partly composed by an input method, Return
// to sign in; the server gets both as typed.
TEST_F(KitInputWindow, EmailSignIn)
{
    if (!runsInWindow(kInner))
        return;
    answers["/sdk/isRegisteredQSAA.qv"] = {QSKeyKind::Common, {{"errorCode", 0}, {"result", {{"isRegistered", 1}}}}};
    answers["/sdk/signIn.qv"] = {QSKeyKind::Common, kSignedIn};
    EXPECT_FALSE(SDL_IsTextInputActive());
    account->loginWithType(QSLoginType::LoginEmail, root(), collect());
    settleScreens();
    auto* check = topScreen();
    ASSERT_NE(check, nullptr);
    auto* address = check->outlet<kitui::TextField>("emailTextView");
    focus(address);
    pushText("player@example.comm");
    pushKey(SDLK_BACKSPACE);
    ASSERT_TRUE(until([&] { return address->text() == "player@example.com"; })) << address->text();
    const GLImage typed = captureWindowFrame(player.host);
    const kitui::Point at = address->convertToWindow({0, 0});
    EXPECT_GT(marksIn(typed, {at.x + 2, at.y + 2, address->frame().width - 4, address->frame().height - 4}), 20);
    pushKey(SDLK_RETURN);
    ASSERT_TRUE(until([&] { return dynamic_cast<QSEmailLoginViewController*>(topScreen()) != nullptr; }));
    settleScreens();

    auto* password = topScreen()->outlet<kitui::TextField>("passwdTextField");
    focus(password);
    pushText("pw");
    pushComposition("\xe3\x85\x8e");
    pushComposition("\xed\x95\x98");
    ASSERT_TRUE(until([&] { return password->markedText() == "\xed\x95\x98"; }));
    EXPECT_EQ(password->text(), "pw");
    pushComposition("");
    pushText("\xed\x95\x9c");
    pushText("1");
    ASSERT_TRUE(until([&] { return password->text() == "pw\xed\x95\x9c" "1"; })) << password->text();
    EXPECT_EQ(password->markedText(), "");
    pushKey(SDLK_RETURN);
    ASSERT_TRUE(until([&] { return !results.empty(); }));
    EXPECT_EQ(results[0]->errorCode, 0) << results[0]->errorText.value_or("");
    const Json sent = lastSent("/sdk/signIn.qv", QSKeyKind::Common);
    EXPECT_EQ(sent.value("userID", ""), "player@example.com");
    EXPECT_EQ(sent.value("passwd", ""), "pw\xed\x95\x9c" "1");
    EXPECT_EQ(lastSent("/sdk/isRegisteredQSAA.qv", QSKeyKind::Common).value("userID", ""), "player@example.com");
    settleScreens();
    EXPECT_EQ(root()->presentedViewController(), nullptr);
    EXPECT_FALSE(SDL_IsTextInputActive());
}

// The maker-account form: Tab from the ID to the password, a password
// pasted from the clipboard, Return signs in with both.
TEST_F(KitInputWindow, MakerAccountSignIn)
{
    if (!runsInWindow(kInner))
        return;
    answers["/sdk/signIn.qv"] = {QSKeyKind::Common, kSignedIn};
    account->loginWithType(QSLoginType::LoginQuarnCom, root(), collect());
    settleScreens();
    auto* form = dynamic_cast<QSLoginViewController*>(topScreen());
    ASSERT_NE(form, nullptr);
    auto* id = form->outlet<kitui::TextField>("tfID");
    auto* pw = form->outlet<kitui::TextField>("tfPW");
    focus(id);
    pushText("maker01");
    pushKey(SDLK_TAB);
    ASSERT_TRUE(until([&] { return pw->isFirstResponder(); }));
    ASSERT_EQ(SDL_SetClipboardText("s3cret"), 0) << SDL_GetError();
    pushKey(SDLK_v, KMOD_LCTRL);
    ASSERT_TRUE(until([&] { return pw->text() == "s3cret"; })) << pw->text();
    EXPECT_TRUE(pw->secureTextEntry());
    pushKey(SDLK_RETURN);
    ASSERT_TRUE(until([&] { return !results.empty(); }));
    EXPECT_EQ(results[0]->errorCode, 0) << results[0]->errorText.value_or("");
    const Json sent = lastSent("/sdk/signIn.qv", QSKeyKind::Common);
    EXPECT_EQ(sent.value("userID", ""), "maker01");
    EXPECT_EQ(sent.value("passwd", ""), "s3cret");
}

// A coupon typed, edited with the arrows, Delete and Home, and confirmed
// by a click: the server gets the number as typed and the screen closes
// with its answer.
TEST_F(KitInputWindow, CouponRedeemed)
{
    if (!runsInWindow(kInner))
        return;
    QSCouponInputViewController* screen = openCoupon();
    ASSERT_NE(screen, nullptr);
    auto* coupon = screen->outlet<kitui::TextField>("tfCoupon");
    focus(coupon);
    pushText("BCD-1234x");
    pushKey(SDLK_LEFT);
    pushKey(SDLK_DELETE);
    pushKey(SDLK_HOME);
    pushText("A");
    ASSERT_TRUE(until([&] { return coupon->text() == "ABCD-1234"; })) << coupon->text();
    pushClick(centreOf(screen->outlet("btnConfirm")));
    ASSERT_TRUE(until([&] { return !results.empty(); }));
    EXPECT_EQ(results[0]->errorCode, 0) << results[0]->errorText.value_or("");
    EXPECT_EQ(lastSent("/sdk/putCouponPin.qv", QSKeyKind::Private).value("cpPin", ""), "ABCD-1234");
}

// A restore code typed into its four boxes, lower case, each box handing
// the keyboard on when full; the server is asked about the whole code.
TEST_F(KitInputWindow, RestoreCodeEntered)
{
    if (!runsInWindow(kInner))
        return;
    answers["/sdk/validateMGToken.qv"] = {QSKeyKind::Common, {{"errorCode", 0}}};
    account->showDataRestore(root(), std::nullopt, collect());
    settleScreens();
    kitui::ViewController* screen = topScreen();
    ASSERT_NE(screen, nullptr);
    focus(screen->outlet<kitui::TextField>("backupCodeA"));
    for (const char* part : {"abcd", "efgh", "ijkl", "mnop"}) {
        pushText(part);
        frame();
    }
    auto* last = screen->outlet<kitui::TextField>("backupCodeD");
    ASSERT_TRUE(until([&] { return last->text() == "MNOP"; })) << last->text();
    EXPECT_EQ(screen->outlet<kitui::TextField>("backupCodeB")->text(), "EFGH");
    pushClick(centreOf(screen->outlet("codeRestoreBtn")));
    ASSERT_TRUE(until([&] {
        for (const auto& r : server->received())
            if (r.path == "/sdk/validateMGToken.qv")
                return true;
        return false;
    }));
    EXPECT_NE(lastSent("/sdk/validateMGToken.qv", QSKeyKind::Common).dump().find("ABCDEFGHIJKLMNOP"),
              std::string::npos);
}

// The coupon form confirmed by Return: the number goes to the server as
// typed and the screen closes with the answer.
TEST_F(KitInputWindow, CouponRedeemedByReturn)
{
    if (!runsInWindow(kInner))
        return;
    QSCouponInputViewController* screen = openCoupon();
    ASSERT_NE(screen, nullptr);
    focus(screen->outlet<kitui::TextField>("tfCoupon"));
    pushText("GIFT-2026");
    pushKey(SDLK_RETURN);
    ASSERT_TRUE(until([&] { return !results.empty(); }));
    EXPECT_EQ(results[0]->errorCode, 0) << results[0]->errorText.value_or("");
    EXPECT_EQ(lastSent("/sdk/putCouponPin.qv", QSKeyKind::Private).value("cpPin", ""), "GIFT-2026");
    settleScreens();
    EXPECT_EQ(root()->presentedViewController(), nullptr);
}

// A restore code typed in one go, key after key, in mixed case and digits:
// each box takes four characters in upper case and hands the keyboard on;
// only the box with the keyboard shows a caret; Tab goes to the next box;
// Return restores with the whole code.
TEST_F(KitInputWindow, RestoreCodeTypedInOneGoAndRestoredByReturn)
{
    if (!runsInWindow(kInner))
        return;
    answers["/sdk/validateMGToken.qv"] = {QSKeyKind::Common, {{"errorCode", 0}}};
    account->showDataRestore(root(), std::nullopt, collect());
    settleScreens();
    kitui::ViewController* screen = topScreen();
    ASSERT_NE(screen, nullptr);
    kitui::TextField* boxes[4];
    for (int i = 0; i < 4; ++i) {
        boxes[i] = screen->outlet<kitui::TextField>(std::string("backupCode") + static_cast<char>('A' + i));
        ASSERT_NE(boxes[i], nullptr);
    }
    focus(boxes[0]);
    for (const char c : std::string("ab12CD34efGH56ij7")) {
        const char typed[2] = {c, 0};
        pushText(typed);
    }
    ASSERT_TRUE(until([&] { return boxes[3]->text() == "56IJ"; })) << boxes[3]->text();
    EXPECT_EQ(boxes[0]->text(), "AB12");
    EXPECT_EQ(boxes[1]->text(), "CD34");
    EXPECT_EQ(boxes[2]->text(), "EFGH");
    EXPECT_TRUE(boxes[3]->isFirstResponder());

    // The caret's blue, over a second of frames: in the last box only.
    auto caretsIn = [](const GLImage& shown, const kitui::TextField* box) {
        const kitui::Point at = box->convertToWindow({0, 0});
        int blue = 0;
        for (int y = static_cast<int>(at.y); y < static_cast<int>(at.y + box->frame().height); ++y)
            for (int x = static_cast<int>(at.x); x < static_cast<int>(at.x + box->frame().width); ++x) {
                const uint8_t* p = shown.pixel(x, y);
                blue += p[2] > 200 && p[0] < 120 && p[1] < 160;
            }
        return blue;
    };
    settleScreens();
    int seen[4] = {};
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(1200);
    while (std::chrono::steady_clock::now() < end) {
        const GLImage shown = captureWindowFrame(player.host);
        for (int i = 0; i < 4; ++i)
            seen[i] += caretsIn(shown, boxes[i]);
    }
    EXPECT_EQ(seen[0] + seen[1] + seen[2], 0);
    EXPECT_GT(seen[3], 0);

    pushClick(centreOf(boxes[1]));
    ASSERT_TRUE(until([&] { return boxes[1]->isFirstResponder(); }));
    pushKey(SDLK_TAB);
    ASSERT_TRUE(until([&] { return !boxes[1]->isFirstResponder(); }));
    EXPECT_TRUE(boxes[2]->isFirstResponder());

    pushKey(SDLK_RETURN);
    ASSERT_TRUE(until([&] {
        for (const auto& r : server->received())
            if (r.path == "/sdk/validateMGToken.qv")
                return true;
        return false;
    }));
    EXPECT_NE(lastSent("/sdk/validateMGToken.qv", QSKeyKind::Common).dump().find("AB12CD34EFGH56IJ"),
              std::string::npos);
}

// Ten terms from the server: the list scrolls by the wheel to its last
// term, shown whole below the title, and a drag takes it back to the top.
TEST_F(KitInputWindow, TermsListScrolledToItsLastItem)
{
    if (!runsInWindow(kInner))
        return;
    Json terms = Json::array();
    for (int i = 1; i <= 10; ++i)
        terms.push_back({{"termID", i}, {"title", "Term " + std::to_string(i)}});
    answers["/sdk/getTermsList.qv"] = {QSKeyKind::Common, {{"errorCode", 0}, {"result", {{"terms", terms}}}}};
    account->showTermsList(root(), "Terms");
    ASSERT_TRUE(until([&] { return dynamic_cast<QSTermsListViewController*>(topScreen()) != nullptr; }));
    settleScreens();
    auto* screen = topScreen();
    auto* list = screen->outlet("termsList");
    ASSERT_NE(list, nullptr);
    auto* scroll = dynamic_cast<kitui::ScrollView*>(list->superview());
    ASSERT_NE(scroll, nullptr);
    kitui::View* last = list->viewWithTag(9);
    ASSERT_NE(last, nullptr);
    EXPECT_GT(last->convertToWindow({0, 0}).y, 480);
    for (int i = 0; i < 20; ++i)
        pushWheelDown(centreOf(scroll));
    ASSERT_TRUE(until([&] { return scroll->contentOffset().y == scroll->maximumContentOffset().y; }));
    const kitui::Point at = last->convertToWindow({0, 0});
    EXPECT_GE(at.y, 40);
    EXPECT_LE(at.y + last->frame().height, 480);
    const GLImage shown = captureWindowFrame(player.host);
    EXPECT_GT(marksIn(shown, {at.x + 60, at.y + 10, last->frame().width - 120, last->frame().height - 20}), 20);
    // A term cut by the list's top edge: its plate shows below the title
    // bar, none of it over the bar.
    auto platePixels = [&](int y0, int y1) {
        int plate = 0;
        const kitui::Point left = scroll->convertToWindow({0, 0});
        for (int y = y0; y < y1; ++y)
            for (int x = static_cast<int>(left.x); x < static_cast<int>(left.x + scroll->frame().width); ++x) {
                const uint8_t* p = shown.pixel(x, y);
                plate += p[0] < 90 && p[2] >= p[0] + 5;
            }
        return plate;
    };
    const int barBottom = static_cast<int>(scroll->convertToWindow({0, 0}).y);
    EXPECT_EQ(platePixels(0, barBottom), 0);
    int cut = 0;
    for (const auto& term : list->subviews()) {
        const float top = term->convertToWindow({0, 0}).y, bottom = top + term->frame().height;
        if (top < static_cast<float>(barBottom) && bottom > static_cast<float>(barBottom) + 4) {
            ++cut;
            EXPECT_GT(platePixels(barBottom, barBottom + 4), 100);
        }
    }
    EXPECT_EQ(cut, 1);
    // The scroll indicator shows at the right edge while the list moves.
    const kitui::Point bar = scroll->convertToWindow({scroll->frame().width - 4, scroll->frame().height - 5});
    EXPECT_NE(shown.rgbaAt(static_cast<int>(bar.x), static_cast<int>(bar.y)), 0xffffffffu);

    // A drag that starts on a term scrolls and opens nothing.
    const kitui::Point from = centreOf(last);
    for (const Uint32 type : {SDL_MOUSEBUTTONDOWN, SDL_MOUSEMOTION, SDL_MOUSEBUTTONUP}) {
        SDL_Event event{};
        event.type = type;
        event.button.button = SDL_BUTTON_LEFT;
        if (type == SDL_MOUSEMOTION) {
            event.motion.state = SDL_BUTTON_LMASK;
            event.motion.x = static_cast<int>(from.x);
            event.motion.y = 470;
        } else {
            event.button.x = static_cast<int>(from.x);
            event.button.y = type == SDL_MOUSEBUTTONDOWN ? static_cast<int>(from.y) : 470;
        }
        push(event);
    }
    ASSERT_TRUE(until([&] { return scroll->contentOffset().y < scroll->maximumContentOffset().y; }));
    settleScreens();
    EXPECT_EQ(topScreen(), screen);
}

// A page of 80 lines in the kit's web page screen: the wheel over it
// scrolls the page (the page scrolls itself) to its last line.
TEST_F(KitInputWindow, EightyLinePageScrolledToItsEnd)
{
    if (!runsInWindow(kInner))
        return;
    std::string page = "<html><body style=\"margin:0;font:16px sans-serif\">";
    for (int i = 1; i < 80; ++i)
        page += "<div style=\"height:20px\">line " + std::to_string(i) + "</div>";
    page += "<div style=\"height:20px;background:#f00\">line 80</div></body></html>";
    server->setHandler([page](const KitServer::Received&, int) {
        return KitServer::Answer{200, page, KitServer::Answer::Normal, {{"Content-Type", "text/html"}}};
    });
    QSConfigValues config = QSConfig::get();
    config.globalWebBase = server->url("/");
    config.makerWebHosts = server->host();
    QSConfig::set(config);
    auto screen = QSWebViewController::initWithUrl(server->url("/notice"), "Notice", 0, std::nullopt);
    qsModal(*root(), screen, false);
    kitui::WebView* web = screen->webView();
    ASSERT_NE(web, nullptr);
    const kitui::Point origin = web->convertToWindow({0, 0});
    const int ox = static_cast<int>(origin.x) + 10, oy = static_cast<int>(origin.y);
    const int bottom = oy + static_cast<int>(web->frame().height);
    auto redShown = [&] {
        const GLImage f = captureWindowFrame(player.host);
        for (int y = oy; y < bottom; ++y)
            if (f.rgbaAt(ox, y) == 0xff0000ffu)
                return true;
        return false;
    };
    // Loaded: the first line's text shows; the last line is far below.
    ASSERT_TRUE(until([&] {
        const GLImage f = captureWindowFrame(player.host);
        return marksIn(f, {static_cast<float>(ox), static_cast<float>(oy), 60, 20}) > 10;
    }));
    EXPECT_FALSE(redShown());
    EXPECT_TRUE(until([&] {
        for (int i = 0; i < 5; ++i)
            pushWheelDown({static_cast<float>(ox + 100), static_cast<float>(oy + 100)});
        return redShown();
    }));
    screen->close();
    captureWindowFrame(player.host);
    kitui::webEngineShutdown();
}

// The login grid turned with the window: icons in one row, title and close
// along the new top edge, on screen.
TEST_F(KitInputWindow, LoginGridAfterTheWindowTurns)
{
    if (!runsInWindow(kInner))
        return;
    auto grid = QSLoginATypeSelectViewController::initWithNibName(
        "QSLoginATypeSelectViewController", {"FaceBook", "GooglePlus", "Twitter", "QuarnCom", "Naver", "Email", "Guest"},
        nullptr);
    qsModal(*root(), QSNavigationController::initWithRootViewController(grid), false);
    settleScreens();
    SDL_SetWindowSize(player.surface->window(), 480, 320);
    ASSERT_TRUE(until([&] { return kitui::mainWindow()->bounds().width == 480; }));
    settleScreens();
    EXPECT_TRUE(grid->isCurrentLandScape());
    auto* title = grid->outlet<kitui::Label>("titleLabel");
    auto* close = grid->outlet("btnClose");
    const kitui::Point t = title->convertToWindow({0, 0}), c = close->convertToWindow({0, 0});
    EXPECT_EQ(t.y, 0);
    EXPECT_LE(t.x + title->frame().width, 480);
    EXPECT_EQ(c.x + close->frame().width, 480);
    EXPECT_EQ(c.y, 0);
    EXPECT_EQ(grid->accounTypeIconLayout()->frame().height, 70);
    const GLImage shown = captureWindowFrame(player.host);
    ASSERT_EQ(shown.width, 480);
    // The title's text and the close mark are drawn where they now are.
    EXPECT_GT(marksIn(shown, {t.x, t.y + 2, title->frame().width, title->frame().height - 4}), 20);
    EXPECT_GT(marksIn(shown, {c.x + 2, c.y + 2, close->frame().width - 4, close->frame().height - 4}), 5);
}

// The restore panel, shown with box A typing while the window turns from
// 320x480 to 480x320, is laid out again as one opened at that size: as wide
// as the landscape panel, its heading and close button drawn inside the
// window, the code typed kept, box A still typing.
TEST_F(KitInputWindow, RestorePanelLaidOutAgainWhenTheWindowTurns)
{
    if (!runsInWindow(kInner))
        return;
    auto restore = QSDataRestoreViewController::initWithDataRestore("Data Restore");
    qsPresentKitFlow(*root(), restore);
    settleScreens();
    auto* boxA = restore->outlet<kitui::TextField>("backupCodeA");
    ASSERT_EQ(kitui::keyFocus(), boxA);
    pushText("ab");
    settleScreens();
    SDL_SetWindowSize(player.surface->window(), 480, 320);
    ASSERT_TRUE(until([&] { return kitui::mainWindow()->bounds().width == 480; }));
    settleScreens();
    const kitui::View* panel = boxA->superview();
    const kitui::Point at = panel->convertToWindow({0, 0});
    EXPECT_EQ(panel->frame().width, 440);
    EXPECT_GE(at.y, 0);
    EXPECT_LE(at.y + panel->frame().height, 320);
    EXPECT_EQ(boxA->text(), "AB");
    EXPECT_EQ(kitui::keyFocus(), boxA);
    const GLImage shown = captureWindowFrame(player.host);
    ASSERT_EQ(shown.width, 480);
    for (const char* name : {"titleLabel", "closeBtn"}) {
        const kitui::View* view = restore->outlet(name);
        const kitui::Point p = view->convertToWindow({0, 0});
        EXPECT_GE(p.y, 0) << name;
        EXPECT_GT(marksIn(shown, {p.x + 2, p.y + 2, view->frame().width - 4, view->frame().height - 4}), 5) << name;
    }
    restore->dismissViewController(false, nullptr);
}

} // namespace
