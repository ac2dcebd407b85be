/*
 * Window tests that present kit screens on a virtual X server and judge them by the pixels of
 * captured 320 x 480 frames. Each draw function starts a WindowPlayer and returns without failing
 * when it has no host. It then presents a screen with qsModal or qsPresentKitFlow and captures
 * frames until the screen has drawn. It compares pixel colours against outlet rectangles taken
 * from convertToWindow and frame(), and dismisses the screen. Tests with animations pin the engine
 * clock with clockSetManualTime before presenting and call clockClearManualTime at their end.
 * Every TEST hands its draw function to runInWindow under the same kInner name.
 */
#include "playerhost.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>
#include <string>

#include "appdelegate.h"
#include "gclock.h"
#include "glsurface.h"
#include "hosttestutil.h"
#include "fixtures/images/imagefixtures.h"
#include "qsboardviewcontroller.h"
#include "qsconfig.h"
#include "qsaccountscreens.h"
#include "qscustomerserviceviewcontroller.h"
#include "qsgameinfoviewcontroller.h"
#include "qsscreenfactory.h"
#include "qstermsviewcontroller.h"
#include "qstwitterauthwebviewcontroller.h"
#include "qswebviewcontroller.h"
#include "testutil/scriptedwebfetcher.h"
#include "qsviewcontrolleraddition.h"
#include "uitextmeasure.h"
#include "sdlwindowsurface.h"
#include "uiclock.h"
#include "uiwindow.h"
#include "windowtestutil.h"

namespace {

// The name every TEST in this file passes to runInWindow with its draw function.
const char* const kInner = "VELMORA_KIT_SCREENS_UNDER_XVFB";

// Captures the host window's current frame into an image the test can read pixel by pixel.
GLImage capture(PlayerHost* host)
{
    return captureWindowFrame(host);
}

// The customer-service screen of a game rated 15, drawn in a window on a
// virtual X server and kept as "customerservice.png" in the working folder;
// then a banner's fetched picture.
void drawCustomerServiceInAWindow()
{
    WindowPlayer player;
    // A black game behind the screens, so anything not black in a frame was drawn by the kit.
    player.startColoured("kit", "0x000000");
    if (!player.host)
        return;
    PlayerHost* host = player.host;

    // A customer-service answer built by hand: rating 15, two rating fields, and three rows of
    // type "sdk".
    auto info = std::make_shared<QSGetSvcInfoForCSResult>();
    info->result = std::make_shared<QSGetSvcInfoForCSResultSet>();
    info->result->grbRating = 15;
    info->result->grbField = std::vector<std::string>{"폭력성", "사행성"};
    info->result->title = "벨모라";
    info->result->company = "Quarn";
    info->result->companyNo = "2026-15";
    info->result->tel = "1588-0000";
    info->result->items = std::make_shared<QSCSMetaItemArray>();
    for (const char* title : {"공지사항", "FAQ", "1:1 문의"}) {
        auto item = std::make_shared<QSCSMetaItem>();
        item->type = "sdk";
        item->title = title;
        info->result->items->addObject(item);
    }
    auto screen = QSCustomerServiceViewController::initWithGetSvcInfoForCSResult(info);
    qsModal(*getRootViewController(), screen, false);
    capture(host);
    // The first capture is discarded; only the second frame, drawn after the screen has been
    // through one frame, is checked and saved.
    const GLImage frame = capture(host);
    std::string error;
    // The file goes to the working folder; on failure gl_writePng's error text is printed with the
    // assertion.
    EXPECT_TRUE(gl_writePng("customerservice.png", frame, &error)) << error;

    // The information table is amber, its separators darker; the page white.
    EXPECT_EQ(frame.rgbaAt(13, 150), 0xffcc00ffu);
    // The separator colour is the amber scaled by 0.8 per channel: 0xff becomes 0xcc and 0xcc
    // becomes 0xa3.
    EXPECT_EQ(frame.rgbaAt(160, 161), 0xcca300ffu);
    EXPECT_EQ(frame.rgbaAt(5, 300), 0xffffffffu);
    // The grade's text is drawn on the table.
    bool gradeSeen = false;
    // Scans the grade's box, x 116 to 299 and y 186 to 210; any pixel that is not plain amber
    // counts as drawn text.
    for (int y = 186; y < 211; ++y)
        for (int x = 116; x < 300; ++x)
            gradeSeen = gradeSeen || frame.rgbaAt(x, y) != 0xffcc00ffu;
    EXPECT_TRUE(gradeSeen);

    screen->dismissViewController(false, nullptr);
    // One frame drawn after dismissal, before the banner screen is presented.
    capture(host);

    // A banner's picture, fetched and decoded by the engine, shows over its
    // page: a red image fitted to the picture's area.
    ScriptedWebFetcher net;
    // A 4 x 2 RGB image is 24 bytes, all zero; setting every third byte from index 0 fills the red
    // channel, giving pure red pixels.
    auto red = std::vector<uint8_t>(4 * 2 * 3, 0);
    for (size_t i = 0; i < red.size(); i += 3)
        red[i] = 255;
    // The PNG is written into the player's game temp folder, and the fetcher is given its bytes
    // from there.
    ASSERT_TRUE(imagefixtures::writeRgbPng(player.gameTemp.file("red.png"), 4, 2, red));
    // The scripted fetcher answers this URL with the PNG; deliver is called only after the screen
    // has drawn once, and two captures follow it.
    net.page("https://img.test/red.png", player.gameTemp.read("red.png"));
    auto banners = std::make_shared<QSBannerArray>();
    auto banner = std::make_shared<QSBanner>();
    banner->imgURL = "https://img.test/red.png";
    banners->addObject(banner);
    auto bannerScreen = QSFullBannerViewController::initWithBannerList(banners);
    qsModal(*getRootViewController(), bannerScreen, false);
    capture(host);
    net.deliver();
    capture(host);
    const GLImage shown = capture(host);
    // The window's horizontal centre, x 160, in the picture's area at y 232, must be opaque red.
    EXPECT_EQ(shown.rgbaAt(160, 232), 0xff0000ffu);
    bannerScreen->dismissViewController(false, nullptr);
    capture(host);

    // A picture taller than its frame stays inside it: nothing red above or
    // below the frame, the frame's middle red.
    std::vector<uint8_t> tallRed(2 * 8 * 3, 0);
    // A 2 x 8 image, four times taller than wide, so fitting it into a wide frame would overflow
    // vertically if it were not clipped.
    for (size_t i = 0; i < tallRed.size(); i += 3)
        tallRed[i] = 255;
    ASSERT_TRUE(imagefixtures::writeRgbPng(player.gameTemp.file("tall.png"), 2, 8, tallRed));
    net.page("https://img.test/tall.png", player.gameTemp.read("tall.png"));
    // The same banner object and array are reused with a new URL, and a fresh controller is built
    // from them.
    banner->imgURL = "https://img.test/tall.png";
    bannerScreen = QSFullBannerViewController::initWithBannerList(banners);
    qsModal(*getRootViewController(), bannerScreen, false);
    capture(host);
    net.deliver();
    capture(host);
    const GLImage tall = capture(host);
    // The picture view's rectangle in window coordinates gives the rows the red may occupy.
    const kitui::View* picture = bannerScreen->outlet("ivBanner");
    ASSERT_NE(picture, nullptr);
    const kitui::Point at = picture->convertToWindow({0, 0});
    // Top and bottom are truncated to whole pixels, so bottom is the first row below the frame.
    const int top = static_cast<int>(at.y), bottom = static_cast<int>(at.y + picture->frame().height);
    EXPECT_EQ(tall.rgbaAt(160, (top + bottom) / 2), 0xff0000ffu);
    int outside = 0;
    // Counts pure red pixels across the full width in every row outside top to bottom; only
    // vertical spill is measured.
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 320; ++x)
            outside += (y < top || y >= bottom) && tall.rgbaAt(x, y) == 0xff0000ffu;
    EXPECT_EQ(outside, 0);
    bannerScreen->dismissViewController(false, nullptr);
    capture(host);

}

template <class T>
std::shared_ptr<T> fromJson(const nlohmann::json& json)
{
    // Builds a kit object of type T from a JSON dictionary.
    return QSObject::qsobjectFromDictionary<T>(json);
}

// Pixels of the control's frame that differ from the colour just beside it
// (the screen behind it), left of it or, at the left edge, right of it.
int pixelsOffBackground(const GLImage& frame, const kitui::View& view)
{
    // The view's window rectangle, with its origin and size truncated to whole pixels.
    const kitui::Point origin = view.convertToWindow({0, 0});
    const int x0 = static_cast<int>(origin.x), y0 = static_cast<int>(origin.y);
    const int x1 = x0 + static_cast<int>(view.frame().width), y1 = y0 + static_cast<int>(view.frame().height);
    // The background is sampled at the middle row, one pixel left of the view, or at x1 when x0 is
    // 0 or less; for a view at x0 0 and 40 wide, x 40 is sampled.
    const uint32_t background = frame.rgbaAt(x0 > 0 ? x0 - 1 : x1, (y0 + y1) / 2);
    int off = 0;
    // The scan is clamped to the 320 x 480 window, so parts of the view off screen are not read.
    for (int y = std::max(0, y0); y < std::min(480, y1); ++y)
        for (int x = std::max(0, x0); x < std::min(320, x1); ++x)
            off += frame.rgbaAt(x, y) != background;
    return off;
}

// Pixels of the view's frame light enough to read on a dark plate.
int lightPixels(const GLImage& frame, const kitui::View& view)
{
    const kitui::Point origin = view.convertToWindow({0, 0});
    const int x0 = static_cast<int>(origin.x), y0 = static_cast<int>(origin.y);
    const int x1 = x0 + static_cast<int>(view.frame().width), y1 = y0 + static_cast<int>(view.frame().height);
    int light = 0;
    for (int y = std::max(0, y0); y < std::min(480, y1); ++y)
        for (int x = std::max(0, x0); x < std::min(320, x1); ++x) {
            const uint8_t* c = frame.pixel(x, y);
            // Light means all three of R, G and B above 200; alpha is ignored.
            light += c[0] > 200 && c[1] > 200 && c[2] > 200;
        }
    return light;
}

double relativeLuminance(const uint8_t* p)
{
    // Converts an sRGB channel to linear light, as in the WCAG relative luminance formula: white
    // 255 gives 1.0 and black gives 0.
    auto linear = [](uint8_t c) {
        const double v = c / 255.0;
        return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(p[0]) + 0.7152 * linear(p[1]) + 0.0722 * linear(p[2]);
}

// The contrast of a button's title with its background: the lightest pixel
// of its middle against the pixel just inside its left edge.
double titleContrast(const GLImage& frame, const kitui::View& button)
{
    const kitui::Point origin = button.convertToWindow({0, 0});
    const int y = static_cast<int>(origin.y + button.frame().height / 2);
    // The ground is sampled 10 pixels inside the button's left edge on its middle row.
    const double ground = relativeLuminance(frame.pixel(static_cast<int>(origin.x) + 10, y));
    double lightest = 0;
    // Looks over 13 rows around the middle row and all columns more than 20 pixels inside either
    // edge for the lightest pixel.
    for (int dy = -6; dy <= 6; ++dy)
        for (int x = static_cast<int>(origin.x) + 20; x < static_cast<int>(origin.x + button.frame().width) - 20; ++x)
            lightest = std::max(lightest, relativeLuminance(frame.pixel(x, y + dy)));
    // WCAG contrast ratio, lighter over darker each plus 0.05: white on black gives 1.05 / 0.05 =
    // 21, and equal colours give 1.
    return (std::max(lightest, ground) + 0.05) / (std::min(lightest, ground) + 0.05);
}

// Each white screen's close, back and main buttons stand out from the
// screen: their titles are not drawn white on white.
void drawWhiteScreensInAWindow()
{
    WindowPlayer player;
    player.startColoured("kit", "0x000000");
    if (!player.host)
        return;
    ScriptedWebFetcher net;
    // The pages' host is one of the kit's own: they stay loading.
    QSConfigValues config = QSConfig::get();
    config.makerWebHosts = "a.test";
    QSConfig::set(config);
    // Shared by the term text and terms agreement entries, whose factories capture it by
    // reference.
    auto term = fromJson<QSTerm>({{"termID", 1}, {"title", "Terms"}, {"contents", "text"}});
    // Each entry names a screen, builds it, and lists the outlets that must stand out from the
    // screen behind them.
    const struct
    {
        const char* name;
        std::function<std::shared_ptr<kitui::ViewController>()> make;
        std::vector<std::string> controls;
    } screens[] = {
        {"web page", [] { return QSWebViewController::initWithUrl("https://a.test/", "Page", 0, std::nullopt); },
         {"btnClose"}},
        {"help centre", [] { return QSWebViewController::initWithUrl("https://a.test/", "Help", 1, std::nullopt); },
         {"btnClose"}},
        {"board", [] { return qsscreens::board(1, "https://a.test/"); }, {"btnClose"}},
        {"twitter", [] { return std::make_shared<QSTwitterAuthWebViewController>(nullptr, "cb://", nullptr); },
         {"btnClose"}},
        {"login choice", [] { return qsscreens::loginSelect({"Facebook", "Guest"}, nullptr); }, {"btnClose"}},
        {"e-mail login", [] { return qsscreens::emailLoginCheck(nullptr); }, {"closeBtn"}},
        {"maker login", [] { return qsscreens::login(nullptr); }, {"btnClose", "btnLogin"}},
        {"plate",
         [] {
             // A plate with two items, so its titles can be checked against their buttons by the
             // itemsList check below.
             return qsscreens::plate(
                 fromJson<QSGetPlateInfoResult>(
                     {{"result",
                       {{"title", "Plate"},
                        {"items", {{{"code", "notice"}, {"title", "Notice"}}, {{"code", "faq"}, {"title", "FAQ"}}}}}}}),
                 std::nullopt);
         },
         {"btnClose"}},
        {"terms list",
         [] { return qsscreens::termsList(fromJson<QSGetTermResult>({{"result", {{"terms", {{{"termID", 1}}}}}}}), "T"); },
         {"btnClose"}},
        {"term text", [&] { return std::make_shared<QSTermContentViewController>(term); }, {"btnClose"}},
        {"terms agreement",
         [&] {
             auto terms = std::make_shared<QSTermArray>();
             terms->addObject(term);
             return qsscreens::termsAgree(terms, false, nullptr);
         },
         {"btnAgree", "btnDisagree"}},
        {"customer service",
         [] {
             return qsscreens::customerService(fromJson<QSGetSvcInfoForCSResult>({{"result", {{"title", "CS"}}}}),
                                               std::nullopt);
         },
         {"btnClose"}},
        {"game information",
         [] { return qsscreens::gameInfo(fromJson<QSGetGameInfoResult>({{"result", {{"company", "Co"}}}})); },
         {"btnClose"}},
        {"account information", [] { return qsscreens::userInfo(101, "Me"); }, {"btnClose"}},
        {"coupon", [] { return qsscreens::couponInput(nullptr); }, {"btnCancle", "btnConfirm"}},
        {"share", [] { return qsscreens::share("Velmora", "Play with me", "https://a.test/", nullptr); },
         {"btnClose"}},
        {"restore", [] { return qsscreens::dataRestore("Restore"); }, {"codeRestoreBtn", "emailRestore"}},
    };
    // Animations end between two frames half a second apart.
    double now = 1000;
    // The clock is pinned before the first screen so every animation starts at a known time.
    clockSetManualTime(now);
    // Three half-second steps, each drawn, then one more capture: the returned frame comes 1.5
    // seconds after the screen was presented.
    auto settled = [&] {
        for (int i = 0; i < 3; ++i) {
            clockSetManualTime(now += 0.5);
            capture(player.host);
        }
        return capture(player.host);
    };
    for (const auto& screen : screens) {
        auto shown = screen.make();
        qsModal(*getRootViewController(), shown, false);
        // Stops the test if the modal did not become the root's presented controller, since every
        // outlet lookup below depends on it.
        ASSERT_EQ(getRootViewController()->presentedViewController(), shown.get()) << screen.name;
        const GLImage frame = settled();
        keepScreenshot(screen.name, frame);
        for (const std::string& name : screen.controls) {
            const kitui::View* control = shown->outlet(name);
            ASSERT_NE(control, nullptr) << screen.name << " " << name;
            // More than 20 pixels of the control must differ from the colour just beside it, or
            // the control has vanished into the screen.
            EXPECT_GT(pixelsOffBackground(frame, *control), 20) << screen.name << " " << name;
        }
        // The sign-in kind is written on a dark plate.
        if (const kitui::View* label = shown->outlet("loginText")) {
            EXPECT_GT(lightPixels(frame, *label), 20) << screen.name;
        }
        // The plate's grey titles read on its dark buttons.
        if (const kitui::View* list = shown->outlet("itemsList")) {
            // An itemsList with no buttons fails, rather than passing with nothing checked.
            ASSERT_FALSE(list->subviews().empty());
            for (const auto& button : list->subviews())
                EXPECT_GE(titleContrast(frame, *button), 4.5) << screen.name;
        }
        shown->dismissViewController(false, nullptr);
        // The dismissal is animated to rest, so the next screen is presented over the bare root.
        settled();
    }
    clockClearManualTime();
}

TEST(KitScreensWindow, ButtonsStandOutOnWhiteScreens)
{
    runInWindow(kInner, drawWhiteScreensInAWindow);
}

// The account's side of the agreement: it takes the terms and answers.
struct AgreeingAccount : QSAccountScreens
{
    // Records the terms it was sent and calls completeBlock at once with errorCode 0.
    void agree(const std::shared_ptr<QSTermArray>& terms, QSCompleteBlock completeBlock) override
    {
        sent = terms;
        auto answer = std::make_shared<QSResult>();
        answer->errorCode = 0;
        completeBlock(answer);
    }
    std::shared_ptr<QSTermArray> sent;
};

// The agreement a first sign-in shows, answered by clicks: the unchecked
// term first, then "Agree"; the flow ends with the agreement's answer.
void agreeToTheTermsByClicks()
{
    WindowPlayer player;
    player.startColoured("kit", "0x000000");
    if (!player.host)
        return;
    AgreeingAccount account;
    struct Installed
    {
        // Installs the account for this test and removes it on every way out, including a failed
        // ASSERT.
        explicit Installed(QSAccountScreens* a) { qsui_setAccount(a); }
        ~Installed() { qsui_setAccount(nullptr); }
    } installed(&account);
    WindowInput input;
    auto terms = std::make_shared<QSTermArray>();
    // The first term arrives already agreed and the second unchecked, so one click completes the
    // set.
    terms->addObject(fromJson<QSTerm>({{"termID", 1}, {"title", "Service"}, {"isAgree", 1}}));
    terms->addObject(fromJson<QSTerm>({{"termID", 2}, {"title", "Privacy"}}));
    std::vector<int> outcome;
    // The cast relies on termsAgree returning a QSTermsViewController; the callback records the
    // errorCode of each answer.
    auto screen = std::static_pointer_cast<QSTermsViewController>(
        qsscreens::termsAgree(terms, false, [&](std::shared_ptr<QSResult> r) { outcome.push_back(r->errorCode); }));
    qsPresentKitFlow(*getRootViewController(), screen);
    // A twentieth of a second a frame, by the engine clock.
    double now = 1000;
    // Each frame moves the clock 0.05 seconds, pumps queued input and captures; thirty frames span
    // 1.5 seconds.
    auto frames = [&](int n) {
        GLImage last;
        for (int i = 0; i < n; ++i) {
            clockSetManualTime(now += 0.05);
            input.pump();
            last = capture(player.host);
        }
        return last;
    };
    auto clickOn = [&](const kitui::View& view) {
        // Clicks the view's centre in window coordinates, then draws two frames so the click is
        // handled.
        const kitui::Point p = view.convertToWindow({view.frame().width / 2, view.frame().height / 2});
        WindowInput::pushClick(static_cast<int>(p.x), static_cast<int>(p.y));
        frames(2);
    };
    // Slid in and at rest: the rows, "Agree" and "Cancel" drawn.
    const GLImage shown = frames(30);
    keepScreenshot("terms agreement", shown);
    ASSERT_EQ(screen->rows().size(), 2u);
    EXPECT_GT(pixelsOffBackground(shown, *screen->outlet("btnAgree")), 20);
    // Row 1 is the unchecked Privacy term; its check button must set isAgree on the same term
    // object the array holds.
    clickOn(*screen->rows()[1]->btnCheck);
    EXPECT_EQ(terms->itemAtIndex(1)->isAgree, 1);
    clickOn(*screen->outlet("btnAgree"));
    frames(30);
    // After Agree the callback ran exactly once with 0, the account was sent the very same array,
    // and nothing is left presented.
    EXPECT_EQ(outcome, std::vector<int>{0});
    EXPECT_EQ(account.sent, terms);
    EXPECT_EQ(getRootViewController()->presentedViewController(), nullptr);
    clockClearManualTime();
}

TEST(KitScreensWindow, TermsAgreedByClicks)
{
    runInWindow(kInner, agreeToTheTermsByClicks);
}

// Term rows whose titles are too long for them, Latin and Hangul: each is
// cut where it stops fitting and ends in "…" (three dots on the baseline),
// with nothing drawn past it.
void drawLongTermTitles()
{
    WindowPlayer player;
    player.startColoured("kit", "0x000000");
    if (!player.host)
        return;
    auto terms = std::make_shared<QSTermArray>();
    terms->addObject(fromJson<QSTerm>({{"termID", 1}, {"title", "Term number 1 with a fairly long title"}}));
    terms->addObject(
        fromJson<QSTerm>({{"termID", 2}, {"title", "Privacy Policy (개인정보 처리방침) of the service"}}));
    auto screen = std::static_pointer_cast<QSTermsViewController>(qsscreens::termsAgree(terms, false, nullptr));
    qsPresentKitFlow(*getRootViewController(), screen);
    double now = 1000;
    GLImage shown;
    // Thirty frames of 0.05 seconds let the screen slide in and come to rest before pixels are
    // read.
    for (int i = 0; i < 30; ++i) {
        clockSetManualTime(now += 0.05);
        shown = capture(player.host);
    }
    ASSERT_EQ(screen->rows().size(), 2u);
    for (const auto& row : screen->rows()) {
        const kitui::Label& title = *row->lblTitle;
        SCOPED_TRACE(title.text());
        const kitui::Rect box = title.frame();
        // Lays the title out as the label would, at most one line in its own size; a single line
        // ending in kEllipsis shows the cut.
        const auto lines = kitui::layoutLabelText(title.text(), title.font(), box.size(), 1, title.lineBreakMode());
        ASSERT_EQ(lines.size(), 1u);
        const std::string ellipsis = kitui::kEllipsis;
        // Guards the substr below against a line shorter than the ellipsis.
        ASSERT_GE(lines[0].text.size(), ellipsis.size());
        EXPECT_EQ(lines[0].text.substr(lines[0].text.size() - ellipsis.size()), ellipsis);
        // Left aligned and centred in the row's height.
        const kitui::Point origin = title.convertToWindow({0, 0});
        const float lineHeight = kitui::measurer().lineHeight(title.font());
        const int top = static_cast<int>(origin.y + (box.height - lineHeight) / 2);
        const int bottom = top + static_cast<int>(lineHeight);
        // The line's right end in window x, and the ellipsis's width, bound where the dots are
        // drawn.
        const int end = static_cast<int>(origin.x + lines[0].width);
        const int dots = static_cast<int>(kitui::measureText(ellipsis, title.font()).width);
        auto ink = [&](int x, int y) {
            const uint8_t* p = shown.pixel(x, y);
            // Ink is any pixel whose R, G and B sum below 360, far darker than white's 765.
            return p[0] + p[1] + p[2] < 360;
        };
        int onBaseline = 0, higher = 0, past = 0;
        for (int y = top; y < bottom; ++y) {
            // Skips the first two columns of the ellipsis span; ink in the upper 55 percent of the
            // line counts as higher, where dots on the baseline never reach.
            for (int x = end - dots + 2; x < end; ++x) {
                if (ink(x, y))
                    ++(y < top + lineHeight * 0.55f ? higher : onBaseline);
            }
            // From two pixels past the line's end to the label's right edge nothing may be drawn.
            for (int x = end + 2; x < static_cast<int>(origin.x + box.width); ++x)
                past += ink(x, y);
        }
        EXPECT_GT(onBaseline, 0);
        EXPECT_EQ(higher, 0);
        EXPECT_EQ(past, 0);
    }
    screen->dismissViewController(false, nullptr);
    capture(player.host);
    clockClearManualTime();
}

// The list-form sign-in panel over a white game: opaque, and as high as its
// two rows make it. Its own grey under the last row, the game below the
// panel.
void drawLoginListOverAWhiteGame()
{
    WindowPlayer player;
    // A white game behind the panel, so a see-through panel would show white.
    player.startColoured("kit", "0xffffff");
    if (!player.host)
        return;
    auto screen = qsscreens::loginSelect({"QuarnCom", "Guest"}, nullptr);
    qsModal(*getRootViewController(), screen, false);
    capture(player.host);
    const GLImage frame = capture(player.host);
    const kitui::View* content = screen->outlet("contentView");
    const kitui::View* table = screen->outlet("loginSelectTable");
    ASSERT_TRUE(content && table);
    const kitui::Point panel = content->convertToWindow({0, 0});
    const float rowsEnd = table->convertToWindow({0, 0}).y + table->frame().height;
    const float panelEnd = panel.y + content->frame().height;
    // The panel must reach more than 4 pixels below the table's last row, leaving room to sample
    // the panel's own colour.
    ASSERT_LT(rowsEnd + 4, panelEnd);
    const int x = static_cast<int>(panel.x + content->frame().width / 2);
    // Samples the panel's horizontal middle halfway between the rows' end and the panel's end.
    const uint8_t* under = frame.pixel(x, static_cast<int>((rowsEnd + panelEnd) / 2));
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(under[c], 0.16 * 255, 1) << c;
    // Four pixels below the panel the white game shows through unchanged.
    EXPECT_EQ(frame.rgbaAt(x, static_cast<int>(panelEnd) + 4), 0xffffffffu);
    screen->dismissViewController(false, nullptr);
    capture(player.host);
}

TEST(KitScreensWindow, LoginListPanelIsOpaque)
{
    runInWindow(kInner, drawLoginListOverAWhiteGame);
}

TEST(KitScreensWindow, LongTermTitlesEndInAnEllipsis)
{
    runInWindow(kInner, drawLongTermTitles);
}

TEST(KitScreensWindow, CustomerServiceRated15AndABannerPicture)
{
    runInWindow(kInner, drawCustomerServiceInAWindow);
}

} // namespace
