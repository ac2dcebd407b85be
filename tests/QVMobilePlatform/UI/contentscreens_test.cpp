/*
 * Exercises the SDK's content screens (boards, full-screen banners, the plate menu, customer
 * service, game and account information, coupon entry and sharing) through a test UI driver whose
 * clock moves only on advance. ScriptedAccount registers itself as the account the screens call,
 * logs each call as a string and keeps the latest completion block in answer, so a test replies to
 * a request when it chooses; net holds pages that reach screens only on deliver. The fixture sets
 * configuration whose hosts and strings reappear in expected URLs, and present lets each
 * presentation finish before checks.
 */
#include "kittest.h"
#include "scriptedwebfetcher.h"

#include "fixtures/images/imagefixtures.h"
#include "gdevice.h"
#include "qsaccountscreens.h"
#include "qsaprefctl.h"
#include "qsboardviewcontroller.h"
#include "qscouponinputviewcontroller.h"
#include "qscustomerserviceviewcontroller.h"
#include "qsgameinfoviewcontroller.h"
#include "qsplateviewcontroller.h"
#include "qsresource.h"
#include "qsshareviewcontroller.h"
#include "qstermsviewcontroller.h"
#include "qsuiutil.h"
#include "qsviewcontrolleraddition.h"
#include "qswebviewcontroller.h"
#include "qvutildatetime.h"
#include "uiscrollview.h"
#include "uitestdriver.h"

namespace {

// The account operations the screens call, recorded; answers wait in
// blocks for the test to give.
struct ScriptedAccount : QSAccountScreens
{
    // Registered on construction and cleared on destruction, so screens made during a test call
    // this object and none call it once the fixture is gone.
    ScriptedAccount() { qsui_setAccount(this); }
    ~ScriptedAccount() override { qsui_setAccount(nullptr); }

    void showLoading() override { log.push_back("show"); }
    void hideLoading() override { log.push_back("hide"); }
    void showWebWithParentViewController(const std::shared_ptr<kitui::ViewController>&, const std::string& title,
                                         const std::string& url) override
    {
        log.push_back("web " + title + " " + url);
    }
    void showNoticeWithParentViewController(const std::shared_ptr<kitui::ViewController>&) override
    {
        log.push_back("notice");
    }
    void showFAQWithParentViewController(const std::shared_ptr<kitui::ViewController>&) override
    {
        log.push_back("faq");
    }
    void dismissBoard(const std::shared_ptr<kitui::ViewController>& board, int32_t errorCode,
                      const std::string& errorText) override
    {
        // Logs the error code, then lets the base class dismiss the board, which tests see as the
        // screen leaving.
        log.push_back("dismissBoard " + std::to_string(errorCode));
        QSAccountScreens::dismissBoard(board, errorCode, errorText);
    }
    void setNotShowDateForBannerWithBannerSN(int32_t sn, const std::string& date) override
    {
        log.push_back("notShow " + std::to_string(sn) + " " + date);
    }
    void clickBanner(const std::shared_ptr<kitui::ViewController>&, const std::shared_ptr<QSBanner>& banner,
                     int type) override
    {
        // The entry carries the banner's sn and the click type, e.g. "click 5 1" for the go button
        // of banner 5.
        log.push_back("click " + std::to_string(banner->sn) + " " + std::to_string(type));
    }
    void dismissBanner(const std::shared_ptr<kitui::ViewController>& screen) override
    {
        log.push_back("dismissBanner");
        // Calls through to the base so the banner screen really closes.
        QSAccountScreens::dismissBanner(screen);
    }
    void showTermsListWithParentViewController(const std::shared_ptr<kitui::ViewController>&,
                                               const std::string& title) override
    {
        log.push_back("terms " + title);
    }
    void showGameInfoWithParentViewController(const std::shared_ptr<kitui::ViewController>&) override
    {
        log.push_back("gameinfo");
    }
    void showMyAccountWithParentViewController(const std::shared_ptr<kitui::ViewController>&,
                                               const std::string& title) override
    {
        log.push_back("account " + title);
    }
    void showHelpCenterWithParentViewController(const std::shared_ptr<kitui::ViewController>&,
                                                const nlohmann::json& params) override
    {
        log.push_back("cc " + params.dump());
    }
    void showForumWithParentViewController(const std::shared_ptr<kitui::ViewController>&, int forumId) override
    {
        log.push_back("forum " + std::to_string(forumId));
    }
    void onPlateActionPerformedResultBlock(const std::shared_ptr<kitui::ViewController>&,
                                           const std::shared_ptr<QSResult>& result) override
    {
        log.push_back("plateAction " + std::to_string(result->errorCode));
        // Kept so a test can read the result's tag and fields after the call.
        plateResults.push_back(result);
    }
    void showDataBackup(const std::shared_ptr<kitui::ViewController>&, QSCompleteBlock completeBlock) override
    {
        // Each of the three request methods below stores its block in answer, replacing any
        // earlier one, so a test's answer call completes only the latest request.
        log.push_back("backup");
        answer = std::move(completeBlock);
    }
    void getTerm(int termID, QSCompleteBlock completeBlock) override
    {
        log.push_back("term " + std::to_string(termID));
        answer = std::move(completeBlock);
    }
    void putCouponWithPin(const std::string& pin, QSCompleteBlock completeBlock) override
    {
        log.push_back("coupon [" + pin + "]");
        answer = std::move(completeBlock);
    }

    // Every account call in order, as strings the tests compare whole.
    std::vector<std::string> log;
    std::vector<std::shared_ptr<QSResult>> plateResults;
    // Completion block of the latest backup, term or coupon request.
    QSCompleteBlock answer;
};

class ContentScreens : public KitTest
{
protected:
    void SetUp() override
    {
        KitTest::SetUp();
        // Set before the driver exists so every screen reads it. supportHost decides which page
        // addresses get device and question parameters, and deviceModel reappears percent-encoded
        // as P1, its space and hyphen as %20 and %2D.
        QSConfigValues config;
        config.supportHost = "cs.test";
        config.deviceModel = "iPhone 6-s";
        config.bandStoreURL = "https://store.test/band";
        config.lineStoreURL = "https://store.test/line";
        config.facebookStoreURL = "https://store.test/facebook";
        config.twitterShareHost = "tw.test";
        config.globalWebBase = "https://b.test/";
        config.makerWebHosts = "h"; // the help centre's pages
        QSConfig::set(config);
        // Opened external URLs are recorded and cleared so each test sees only its own.
        gdevice_setRecordOpenedUrls(true);
        gdevice_clearOpenedUrls();
        driver = std::make_unique<kitui::TestDriver>();
    }
    void TearDown() override
    {
        // The driver goes first, while net and account, declared after it, still exist for any
        // screen torn down with it.
        driver.reset();
        gdevice_clearOpenedUrls();
        KitTest::TearDown();
    }
    // Rebuilds the driver with a 480 by 320 window; screens created afterwards start in landscape,
    // while the tests' sums elsewhere assume a portrait window 320 wide.
    void landscape()
    {
        driver.reset();
        driver = std::make_unique<kitui::TestDriver>(kitui::Size{480, 320});
    }
    // advance(1) lets the presentation animation end so outlets and frames are final before any
    // check.
    void present(const std::shared_ptr<kitui::ViewController>& screen)
    {
        qsPresentKitFlow(*driver->root(), screen);
        driver->advance(1);
    }
    bool onScreen() const { return driver->root()->presentedViewController() != nullptr; }
    // Only direct subviews that are image views, in subview order, so a comparison checks both
    // which icons appear and their order.
    static std::vector<std::string> images(kitui::View* parent)
    {
        std::vector<std::string> out;
        for (const auto& v : parent->subviews())
            if (auto* image = dynamic_cast<kitui::ImageView*>(v.get()))
                out.push_back(image->image());
        return out;
    }
    static std::vector<kitui::Rect> frames(kitui::View* parent)
    {
        std::vector<kitui::Rect> out;
        for (const auto& v : parent->subviews())
            out.push_back(v->frame());
        return out;
    }

    std::unique_ptr<kitui::TestDriver> driver;
    ScriptedWebFetcher net;
    ScriptedAccount account;
};

// Boards.

TEST_F(ContentScreens, BoardHeadingFollowsThePageTitle)
{
    // Only the part after the colon, "abc", is sent in the client id header.
    QSAPrefCtl::setClientID("svc:abc");
    net.page("https://b.test/notice", "<title>Notices</title><p>x</p>");
    auto board = QSBoardViewController::initWithType(1, "https://b.test/notice");
    present(board);
    EXPECT_EQ(board->nibName(), "QSBoardViewController");
    // Until the page arrives, the loading text is both boardtitle and the title label's text.
    EXPECT_EQ(board->boardtitle(), "Data loading");
    EXPECT_EQ(board->outlet<kitui::Label>("lblTitle")->text(), "Data loading");
    ASSERT_EQ(net.requests.size(), 1u);
    EXPECT_EQ(net.requests[0].headers, (kitui::WebHeaders{{"x-toy-locale", "en-US"}, {"x-toy-client-id", "abc"}}));
    EXPECT_FALSE(board->webView()->opaque());
    // Delivering the page sets the heading from its title element and hides the loading indicator
    // shown when the request began.
    net.deliver();
    EXPECT_EQ(board->boardtitle(), "Notices");
    EXPECT_EQ(account.log, (std::vector<std::string>{"show", "hide"}));
    // The heading is centred: text 7 x 0.6 x 17 wide, the logo 24, 4 between.
    auto* heading = board->outlet("titleView");
    // Worked: 7 × 0.6 × 17 = 71.4, plus 4 and 24 gives 99.4, truncated to 99; x is (320 − 99) / 2
    // = 110.5.
    const float g = std::trunc(7 * 0.6f * 17 + 4 + 24);
    EXPECT_EQ(heading->frame().width, g);
    EXPECT_EQ(heading->frame().x, (320 - g) / 2);
    // The label starts after the 24-wide logo and the 4 gap.
    EXPECT_EQ(board->outlet("lblTitle")->frame().x, 28);

    // The notice board closes through the account, which reports it.
    EXPECT_TRUE(driver->tap("btnClose"));
    driver->advance(1);
    EXPECT_EQ(account.log.back(), "dismissBoard 0");
    EXPECT_FALSE(onScreen());
}

TEST_F(ContentScreens, GlobalBoardBackButtonFollowsHistoryAndFaqClosesSilently)
{
    net.page("https://b.test/faq", "<title>FAQ</title>");
    net.page("https://b.test/faq/2", "<title>Two</title>");
    // The third argument true selects the common web layout; its back button shows only while the
    // web view has a page to go back to.
    auto board = QSBoardViewController::initWithType(2, "https://b.test/faq", true);
    present(board);
    EXPECT_EQ(board->nibName(), "QSCommonWebViewController");
    net.deliver();
    auto* back = board->outlet("btnBack");
    EXPECT_TRUE(back->hidden());
    // In this layout the heading stays empty even after a page with a title loads.
    EXPECT_EQ(board->boardtitle(), "");
    board->webView()->navigate({"https://b.test/faq/2"});
    net.deliver();
    EXPECT_FALSE(back->hidden());
    board->historyBack();
    net.deliver();
    EXPECT_TRUE(back->hidden());
    EXPECT_EQ(board->webView()->url(), "https://b.test/faq");

    account.log.clear();
    board->close();
    driver->advance(1);
    EXPECT_FALSE(onScreen());
    EXPECT_TRUE(account.log.empty());
}

TEST_F(ContentScreens, BoardThatFailsToLoadAlertsAndCloses)
{
    auto board = QSBoardViewController::initWithType(1, "https://b.test/missing");
    present(board);
    net.deliver();
    const auto alerts = driver->alerts();
    // The failure alert stays up while the board closes behind it.
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].content.title, "알림");
    EXPECT_EQ(alerts[0].content.message, "네트워크가 원활하지 않습니다.");
    EXPECT_EQ(alerts[0].content.buttons, std::vector<std::string>{"확인"});
    driver->advance(1);
    EXPECT_FALSE(onScreen()) << "closed without waiting for the alert";
    // The notice board's caller hears why it closed; another board's has nothing to hear.
    EXPECT_EQ(account.log, (std::vector<std::string>{"show", "hide", "dismissBoard 10004"}));

    // Alerts pile up in the driver, so they are pressed away before the second board is checked.
    while (!driver->alerts().empty())
        driver->pressAlertButton(0);
    account.log.clear();
    // A type 2 board fails the same way but logs no dismissBoard.
    present(QSBoardViewController::initWithType(2, "https://b.test/missing"));
    net.deliver();
    driver->advance(1);
    EXPECT_FALSE(onScreen());
    EXPECT_EQ(account.log, (std::vector<std::string>{"show", "hide"}));
}

// Banners.

std::shared_ptr<QSBannerArray> makeBanners(std::vector<std::pair<int, std::string>> banners)
{
    auto list = std::make_shared<QSBannerArray>();
    for (const auto& [sn, text] : banners) {
        auto banner = std::make_shared<QSBanner>();
        banner->sn = sn;
        banner->buttonText = text;
        banner->imgURL = "https://img.test/" + std::to_string(sn) + ".png";
        list->addObject(banner);
    }
    return list;
}

TEST_F(ContentScreens, BannerClicksGoButtonAndToggle)
{
    // Banner 5 has no button text, so its go art is hidden; banner 6 has "Go".
    auto screen = QSFullBannerViewController::initWithBannerList(makeBanners({{5, ""}, {6, "Go"}}));
    present(screen);
    EXPECT_EQ(screen->outlet<kitui::Label>("lblNotShowToday")->text(), "Do not show today");
    for (const char* art : {"ivGoBg", "ivGoIcon", "lblGoText"})
        EXPECT_TRUE(screen->outlet(art)->hidden()) << art;
    auto* web = screen->outlet<kitui::WebView>("wvBanner");
    const std::string html = ScriptedWebFetcher::pageOf(web)->html();
    EXPECT_NE(html.find("src=\"https://img.test/5.png\""), std::string::npos);
    EXPECT_NE(html.find("document.location=\"qsbanner://clickimg\""), std::string::npos);

    // The page's tap on the image: counted as type 0, never loaded.
    net.requests.clear();
    // Navigating to the banner scheme is intercepted: no request is made and the click is reported
    // with type 0.
    web->navigate({"qsbanner://clickimg"});
    EXPECT_TRUE(net.requests.empty());
    // The image button also reports type 0; the go button reports type 1.
    driver->tap("btnBannerImage");
    driver->tap("btnGo");
    EXPECT_EQ(account.log, (std::vector<std::string>{"click 5 0", "click 5 0", "click 5 1"}));

    // The toggle stores today, then the empty date; the label fades.
    account.log.clear();
    auto* toggle = screen->outlet<kitui::Button>("btnToggle");
    auto* label = screen->outlet("lblNotShowToday");
    EXPECT_EQ(toggle->image(), "toggle_bg_n_");
    driver->tap(toggle);
    EXPECT_TRUE(screen->toggle());
    EXPECT_EQ(toggle->image(), "toggle_bg_t_");
    // Today's date in yyyyMMdd, eight characters as the next line checks.
    EXPECT_EQ(account.log.back(), "notShow 5 " + QVUtilDateTime::getFormatString("yyyyMMdd"));
    EXPECT_EQ(QVUtilDateTime::getFormatString("yyyyMMdd").size(), 8u);
    // The label stays fully visible through 0.9 s, is partly faded at 1.25 s and gone by 1.55 s.
    driver->advance(0.9);
    EXPECT_FLOAT_EQ(label->presentationAlpha(), 1);
    driver->advance(0.35);
    EXPECT_GT(label->presentationAlpha(), 0);
    EXPECT_LT(label->presentationAlpha(), 1);
    driver->advance(0.3);
    EXPECT_FLOAT_EQ(label->presentationAlpha(), 0);
    driver->tap(toggle);
    // Turning the toggle off stores an empty date for the same sn.
    EXPECT_EQ(account.log.back(), "notShow 5 ");
    EXPECT_EQ(toggle->image(), "toggle_bg_n_");

    // Close: the second banner, toggle reset; close again: one dismissal.
    driver->tap(toggle);
    // While a banner remains, close moves to it instead of dismissing.
    driver->tap("btnClose");
    EXPECT_EQ(screen->currentBannerIdx(), 1u);
    EXPECT_FALSE(screen->toggle());
    EXPECT_EQ(toggle->image(), "toggle_bg_n_");
    EXPECT_FALSE(screen->outlet("ivGoBg")->hidden());
    EXPECT_EQ(screen->outlet<kitui::Label>("lblGoText")->text(), "Go");
    account.log.clear();
    // On the last banner close dismisses the screen, reported once.
    driver->tap("btnClose");
    driver->advance(1);
    EXPECT_EQ(account.log, std::vector<std::string>{"dismissBanner"});
    EXPECT_FALSE(onScreen());
}

TEST_F(ContentScreens, BannerImageAddressStaysInItsAttribute)
{
    // Quote, angle brackets, apostrophe and ampersand become entities, so the address cannot end
    // the src attribute or add markup.
    const std::string html = QSFullBannerViewController::formatHTML("x\"><b>y</b>'&");
    EXPECT_NE(html.find("src=\"x&quot;&gt;&lt;b&gt;y&lt;/b&gt;&#39;&amp;\">"), std::string::npos) << html;
    EXPECT_EQ(html.find("<b>"), std::string::npos);
}

TEST_F(ContentScreens, BannerImageIsFetchedOverHttpOnlyAndDecoded)
{
    // The engine's decoders read through the file layer, as in the player.
    imagefixtures::Drives drives("banner");
    const std::string file = drives.documents("b.png");
    // A 2 by 1 image: one red pixel and one blue pixel, given as RGB.
    ASSERT_TRUE(imagefixtures::writeRgbPng(file, 2, 1, {255, 0, 0, 0, 0, 255}));
    const auto bytes = imagefixtures::readFile(file);
    net.page("https://img.test/5.png", std::string(bytes.begin(), bytes.end()));
    net.page("https://img.test/6.png", "<html>not an image</html>");
    auto list = makeBanners({{5, ""}, {6, ""}, {7, ""}});
    // The third banner points at a local file, which must never be requested.
    list->itemAtIndex(2)->imgURL = "file:///etc/passwd";
    auto screen = QSFullBannerViewController::initWithBannerList(list);
    present(screen);
    auto* picture = screen->outlet<kitui::ImageView>("ivBanner");
    // Nothing is shown before the response is delivered.
    EXPECT_EQ(picture->pixels(), nullptr);
    net.deliver();
    ASSERT_NE(picture->pixels(), nullptr);
    EXPECT_EQ(picture->pixels()->width, 2);
    EXPECT_EQ(picture->pixels()->height, 1);
    // Decoded to RGBA with alpha 255 added per pixel: {255,0,0} becomes {255,0,0,255}.
    EXPECT_EQ(picture->pixels()->rgba, (std::vector<uint8_t>{255, 0, 0, 255, 0, 0, 255, 255}));
    // close moves to banner 6, whose body is HTML, so the picture is cleared rather than keeping
    // banner 5's.
    screen->close();
    net.deliver();
    EXPECT_EQ(picture->pixels(), nullptr) << "not an image: nothing shown";
    screen->close();
    net.deliver();
    // Only the two https addresses were requested; the file address produced none.
    EXPECT_EQ(net.urls(), (std::vector<std::string>{"https://img.test/5.png", "https://img.test/6.png"}));
}

// Plate.

std::shared_ptr<QSGetPlateInfoResult> makePlate(const std::vector<std::tuple<std::string, std::string, nlohmann::json>>& items)
{
    auto plate = std::make_shared<QSGetPlateInfoResult>();
    plate->result = std::make_shared<QSGetPlateInfoResultSet>();
    plate->result->title = "Plate";
    plate->result->items = std::make_shared<QSPlateInfoArray>();
    for (const auto& [code, title, meta] : items) {
        auto item = std::make_shared<QSPlateInfo>();
        item->code = code;
        item->title = title;
        // A null meta leaves the item's meta at its default.
        if (!meta.is_null())
            item->meta = meta;
        plate->result->items->addObject(item);
    }
    return plate;
}

TEST_F(ContentScreens, PlateLayoutsRedrawOnlyWhenTheFamilyChanges)
{
    const auto plate = makePlate({{"a", "A", nullptr}, {"b", "B", nullptr}, {"c", "C", nullptr}});
    auto screen = QSPlateViewController::initWithGetPlateInfoForResult(plate);
    screen->view();
    auto* list = screen->outlet("itemsList");
    // Portrait: one column 252 wide, 46-high buttons every 61 points (46 plus 15) from y 136.
    EXPECT_EQ(frames(list), (std::vector<kitui::Rect>{{0, 136, 252, 46}, {0, 197, 252, 46}, {0, 258, 252, 46}}));
    auto* first = dynamic_cast<kitui::Button*>(list->subviews()[0].get());
    EXPECT_EQ(first->titleColor(), (kitui::Color{182 / 255.0f, 182 / 255.0f, 182 / 255.0f, 1}));
    EXPECT_EQ(first->backgroundImage(), "btn92_plate_n_");
    EXPECT_EQ(first->titleLabel()->font(), kitui::Font::system(16));
    for (const char* c : {"plateViewHeight", "plateMiddleViewHeight", "plateScrollViewHeight"})
        EXPECT_FLOAT_EQ(screen->constraint(c)->constant(), 304) << c;
    EXPECT_EQ(screen->constraint("plateViewWidth")->constant(), 252);
    EXPECT_EQ(screen->outlet<kitui::Label>("titleLabel")->text(), "Plate");

    // Within the family nothing is redrawn.
    screen->updateDrawView(eInterfacePortraitUpsideDown, 480, 320);
    EXPECT_EQ(list->subviews()[0].get(), first);

    landscape();
    screen = QSPlateViewController::initWithGetPlateInfoForResult(plate);
    screen->view();
    list = screen->outlet("itemsList");
    EXPECT_TRUE(screen->viewOrientation());
    // Landscape: two columns 205 wide, the second at 233 (205 plus 28), rows every 61 from 86.5;
    // the plate is 205 × 2 + 28 = 438 wide.
    EXPECT_EQ(frames(list), (std::vector<kitui::Rect>{{0, 86.5f, 205, 46}, {233, 86.5f, 205, 46}, {0, 147.5f, 205, 46}}));
    for (const char* c : {"plateViewHeight", "plateMiddleViewHeight", "plateScrollViewHeight"})
        EXPECT_FLOAT_EQ(screen->constraint(c)->constant(), 208.5f) << c;
    EXPECT_EQ(screen->constraint("plateViewWidth")->constant(), 438);
    auto* b = dynamic_cast<kitui::Button*>(list->subviews()[0].get());
    // The title colour follows the layout: 182 grey in portrait, 166 in landscape.
    EXPECT_EQ(b->titleColor(), (kitui::Color{166 / 255.0f, 166 / 255.0f, 166 / 255.0f, 1}));
    // Another landscape orientation keeps the buttons.
    screen->willRotateToInterfaceOrientation(eInterfaceLandscapeRight);
    EXPECT_EQ(list->subviews()[0].get(), b);
    // Back to portrait with the height the turn gives (the frame's width).
    screen->willRotateToInterfaceOrientation(eInterfacePortrait);
    EXPECT_FALSE(screen->viewOrientation());
    EXPECT_EQ(frames(list)[0], (kitui::Rect{0, 136, 252, 46}));
    // The relayout gives exactly the three buttons, not extra ones.
    EXPECT_EQ(list->subviews().size(), 3u);
}

// Seven items fill the space under the title without covering it; more
// than fit scroll there; a turn lays the list out for the new width.
TEST_F(ContentScreens, PlateItemsStayBelowTheTitleAndScroll)
{
    std::vector<std::tuple<std::string, std::string, nlohmann::json>> items;
    for (int i = 0; i < 12; ++i)
        items.emplace_back("notice", "N" + std::to_string(i), nullptr);
    for (const size_t count : {size_t{7}, size_t{12}}) {
        SCOPED_TRACE(count);
        // The offset is cast to long because iterator arithmetic takes a signed difference.
        auto screen = QSPlateViewController::initWithGetPlateInfoForResult(
            makePlate({items.begin(), items.begin() + static_cast<long>(count)}));
        present(screen);
        auto* list = screen->outlet("itemsList");
        auto* scroll = dynamic_cast<kitui::ScrollView*>(list->superview());
        ASSERT_NE(scroll, nullptr);
        // The bound the buttons must stay under: the title's window top plus 40.
        const float titleBottom = screen->outlet("titleLabel")->convertToWindow({0, 0}).y + 40;
        for (const auto& button : list->subviews())
            EXPECT_GE(button->convertToWindow({0, 0}).y, titleBottom);
        // The scroll area keeps one frame for both counts; content height is 61 × (count − 1) +
        // 46: 412 for seven items, which fits in 440, and 717 for twelve, which scrolls.
        EXPECT_EQ(scroll->frame(), (kitui::Rect{34, 40, 252, 440}));
        EXPECT_EQ(scroll->scrollsVertically(), count == 12);
        EXPECT_EQ(scroll->contentSize().height, 61.0f * static_cast<float>(count - 1) + 46);
        screen->dismissViewController(false, nullptr);
        driver->advance(1);
    }
    auto screen = QSPlateViewController::initWithGetPlateInfoForResult(makePlate(items));
    present(screen);
    // Resizing to landscape while presented relays out: the plate is centred, (480 − 438) / 2 =
    // 21, and the scroll area runs from y 40 to the bottom, 320 − 40 = 280.
    driver->window().resize({480, 320});
    auto* scroll = dynamic_cast<kitui::ScrollView*>(screen->outlet("itemsList")->superview());
    EXPECT_TRUE(screen->viewOrientation());
    EXPECT_EQ(scroll->frame(), (kitui::Rect{21, 40, 438, 280}));
    EXPECT_EQ(screen->outlet("btnClose")->frame().x, 436);
}

TEST_F(ContentScreens, PlateButtonsActByCode)
{
    const nlohmann::json params = {{"questionInfos", {"a b"}}};
    const auto plate = makePlate({
        {"notice", "N", nullptr},
        {"faq", "F", nullptr},
        {"terms", "Terms", nullptr},
        {"gameinfo", "G", nullptr},
        {"account", "Me", nullptr},
        {"cc", "C", nullptr},
        {"url", "Page", {{"url", "https://h/p"}, {"query", "a=1"}}},
        {"url", "Help", {{"url", "https://cs.test/q"}, {"query", "id=1"}}},
        {"url", "Empty", nlohmann::json::object()},
        {"url_extern", "Out", {{"url", "https://o.test/x"}}},
        {"meta_js", "JS", {{"k", 1}}},
        {"forum", "Forum", {{"forumId", "12"}}},
        {"forum", "Forums", nlohmann::json::object()},
        {"game_data_migration_backup", "Backup", nullptr},
        {"unknown", "U", nullptr},
    });
    // The question parameters reach the help-centre call as JSON and the support-host page as P3.
    auto screen = QSPlateViewController::initWithGetPlateInfoForResult(plate, params);
    screen->view();
    const auto& buttons = screen->outlet("itemsList")->subviews();
    // Every button's action runs in list order, so the log follows the items; url_extern and
    // unknown add no entry, giving 13 entries for 15 buttons.
    for (const auto& button : buttons)
        dynamic_cast<kitui::Button*>(button.get())->sendActions(kitui::ControlEvent::TouchUpInside);
    // P1 is the device model percent-encoded; P2 is the platform name and system version.
    const std::string device = "&P1=iPhone%206%2Ds&P2=iOS+" + kitui::systemVersion();
    // A url item's query is appended after "?"; on the support host, cs.test, device and question
    // parameters follow; an empty meta opens an empty address; a forumId string "12" becomes 12
    // and a missing one -1.
    EXPECT_EQ(account.log, (std::vector<std::string>{
                               "notice", "faq", "terms Terms", "gameinfo", "account Me",
                               "cc {\"questionInfos\":[\"a b\"]}", "web Page https://h/p?a=1",
                               "web Help https://cs.test/q?id=1" + device + "&P3=a%20b", "web Empty ",
                               "plateAction 0", "forum 12", "forum -1", "backup"}));
    // url_extern opens its address through the device, not the account.
    EXPECT_EQ(gdevice_getOpenedUrls(), std::vector<std::string>{"https://o.test/x"});
    ASSERT_EQ(account.plateResults.size(), 1u);
    auto js = std::dynamic_pointer_cast<QSPlateActionPerformedResult>(account.plateResults[0]);
    ASSERT_NE(js, nullptr);
    // meta_js reports a plate action tagged 7600 whose result is the meta as compact JSON.
    EXPECT_EQ(js->requestTag, 7600);
    EXPECT_EQ(js->errorText, "");
    EXPECT_EQ(js->errorDetail, "");
    EXPECT_EQ(js->result, "{\"k\":1}");
    // The backup's answer is handed on as a plate action.
    account.answer(qs_makeResult<QSResult>(0, "", "", 7500));
    EXPECT_EQ(account.log.back(), "plateAction 0");
    EXPECT_EQ(account.plateResults.back()->requestTag, 7500);
    // Anything but a button of the list does nothing.
    const size_t n = account.log.size();
    // Only buttons of the list trigger an action.
    screen->onClickBtn(screen->outlet("titleLabel"));
    EXPECT_EQ(account.log.size(), n);
}

// Customer service.

std::shared_ptr<QSGetSvcInfoForCSResult> makeService(int grade, std::vector<std::string> fields,
                                                     std::vector<std::array<std::string, 4>> items = {})
{
    auto info = std::make_shared<QSGetSvcInfoForCSResult>();
    info->result = std::make_shared<QSGetSvcInfoForCSResultSet>();
    info->result->grbRating = grade;
    info->result->grbField = fields;
    info->result->title = "Game";
    info->result->company = "Maker";
    info->result->companyNo = "No. 1";
    info->result->tel = "1588-0000";
    info->result->items = std::make_shared<QSCSMetaItemArray>();
    // Each item's four strings are type, code, title and meta, in that order.
    for (const auto& [type, code, title, meta] : items) {
        auto item = std::make_shared<QSCSMetaItem>();
        item->type = type;
        item->code = code;
        item->title = title;
        item->meta = meta;
        info->result->items->addObject(item);
    }
    return info;
}

TEST_F(ContentScreens, CustomerServiceRatingIcons)
{
    auto screen = QSCustomerServiceViewController::initWithGetSvcInfoForCSResult(
        makeService(15, {"폭력성", "xyz", "사행성"}));
    EXPECT_EQ(screen->nibName(), "QSCustomerServiceViewController");
    screen->view();
    auto* icons = screen->outlet("iconContentView");
    // The age icon comes first, then one icon per recognised field; "xyz" has none and is skipped.
    EXPECT_EQ(images(icons), (std::vector<std::string>{"icon_age15_", "icon_violence_", "icon_gambling_"}));
    // Icons are 38 wide with a 4 gap; the container is 3 × 38 + 2 × 4 = 122 wide and centred: (320
    // − 122) / 2 = 99.
    EXPECT_EQ(frames(icons), (std::vector<kitui::Rect>{{0, 0, 38, 44}, {42, 0, 38, 44}, {84, 0, 38, 44}}));
    EXPECT_EQ(icons->frame(), (kitui::Rect{99, 82, 122, 44}));
    EXPECT_EQ(screen->outlet<kitui::Label>("lblTel")->text(), "전화문의 1588-0000");
    EXPECT_EQ(screen->outlet<kitui::Label>("lblTitle")->text(), "고객센터");
    EXPECT_FALSE(screen->shouldAutorotate());
    EXPECT_EQ(screen->supportedInterfaceOrientations(), interfaceOrientation_mask(eInterfacePortrait));

    // The interface file is the one of the creation's orientation.
    landscape();
    screen = QSCustomerServiceViewController::initWithGetSvcInfoForCSResult(makeService(15, {"폭력성", "xyz", "사행성"}));
    // The nib is chosen from the orientation at creation.
    EXPECT_EQ(screen->nibName(), "QSCustomerServiceViewController_landscape");
    screen->view();
    EXPECT_EQ(screen->outlet("iconContentView")->frame(), (kitui::Rect{109, 92, 122, 44}));
    EXPECT_EQ(screen->supportedInterfaceOrientations(),
              interfaceOrientation_mask(eInterfaceLandscapeRight) | interfaceOrientation_mask(eInterfaceLandscapeLeft));

    // With the pad idiom the pad nib is chosen and icons grow to 76 × 88 with an 84 step.
    kitui::setUserInterfaceIdiom(kitui::UserInterfaceIdiom::Pad);
    screen = QSCustomerServiceViewController::initWithGetSvcInfoForCSResult(makeService(18, {"범죄", "nope", "약물"}));
    EXPECT_EQ(screen->nibName(), "QSCustomerServiceViewController_ipad");
    screen->view();
    icons = screen->outlet("iconContentView");
    EXPECT_EQ(images(icons), (std::vector<std::string>{"icon_age18_", "icon_crime_", "icon_drug_"}));
    EXPECT_EQ(frames(icons), (std::vector<kitui::Rect>{{242, 0, 76, 88}, {326, 0, 76, 88}, {410, 0, 76, 88}}));
    EXPECT_EQ(icons->autoresizingMask(), 0u);
}

TEST_F(ContentScreens, InformationTableColoursFollowTheRating)
{
    const auto rgb = [](int r, int g, int b) { return kitui::Color{r / 255.0f, g / 255.0f, b / 255.0f, 1}; };
    // Grades 99 and 0 share one green set with different labels; 12, 15 and 18 each have their own
    // colours.
    const struct
    {
        int grade;
        const char* text;
        kitui::Color table, separator, value, caption;
    } cases[] = {
        {12, "12세이용가", rgb(0, 0, 119), rgb(0, 0, 86), kitui::Color::white(), rgb(128, 128, 187)},
        {15, "15세이용가", rgb(255, 204, 0), rgb(204, 163, 0), kitui::Color::black(), rgb(127, 102, 0)},
        {18, "청소년이용불가", rgb(68, 0, 0), rgb(54, 0, 0), kitui::Color::white(), rgb(162, 128, 128)},
        {99, "평가판", rgb(0, 85, 0), rgb(0, 60, 0), kitui::Color::white(), rgb(128, 170, 128)},
        {0, "전체이용가", rgb(0, 85, 0), rgb(0, 60, 0), kitui::Color::white(), rgb(128, 170, 128)},
    };
    for (const auto& c : cases) {
        auto screen = QSCustomerServiceViewController::initWithGetSvcInfoForCSResult(makeService(c.grade, {}));
        screen->view();
        EXPECT_EQ(screen->outlet<kitui::Label>("lblGradeValue")->text(), c.text);
        EXPECT_EQ(screen->outlet("vInfoTable")->backgroundColor(), c.table) << c.grade;
        EXPECT_EQ(screen->outlet("vSep6")->backgroundColor(), c.separator) << c.grade;
        EXPECT_EQ(screen->outlet<kitui::Label>("lblCompanyValue")->textColor(), c.value) << c.grade;
        EXPECT_EQ(screen->outlet<kitui::Label>("lblRegistNum")->textColor(), c.caption) << c.grade;
        EXPECT_EQ(screen->outlet<kitui::Label>("lblCompanyValue")->text(), "Maker");
        EXPECT_EQ(screen->outlet<kitui::Label>("lblServiceTitleValue")->text(), "Game");
        EXPECT_EQ(screen->outlet<kitui::Label>("lblRegistNumValue")->text(), "No. 1");
        // With no fields only the age icon is shown.
        EXPECT_EQ(images(screen->outlet("iconContentView")).size(), 1u);
    }
}

TEST_F(ContentScreens, CustomerServiceMenu)
{
    const nlohmann::json params = {{"questionInfos", {"a b", "c/d"}}};
    auto screen = QSCustomerServiceViewController::initWithGetSvcInfoForCSResult(
        makeService(12, {},
                    {{"url", "question", "Ask", "https://h/q?id=1"},
                     {"url", "home", "Home", "https://h/home"},
                     {"sdk", "notice", "Notices", ""},
                     {"sdk", "faq", "FAQ", ""},
                     {"sdk", "term", "Terms", "31"},
                     {"sdk", "other", "Other", ""},
                     {"app", "x", "A much longer menu title than fits the label", ""}}),
        params);
    present(screen);
    auto* table = screen->outlet<kitui::TableView>("tvItemView");
    ASSERT_EQ(table->numberOfRows(), 7);
    EXPECT_EQ(table->cellForRow(0)->textLabel()->text(), "Ask");
    // Rows use bold 12 and the SDKMenuCell reuse identifier.
    EXPECT_EQ(table->cellForRow(0)->textLabel()->font(), kitui::Font::boldSystem(12));
    EXPECT_EQ(table->cellForRow(0)->reuseIdentifier(), "SDKMenuCell");
    const kitui::Label* longLabel = table->cellForRow(6)->textLabel();
    // A title too long for the label is shrunk until its measured width fits; the 0.01 allows for
    // float rounding.
    EXPECT_LT(longLabel->font().size, 12);
    EXPECT_LE(QSUIUtil::sizeWithText(longLabel->text(), longLabel->font()).width, longLabel->frame().width + 0.01f);

    const std::string version = kitui::systemVersion();
    // Each questionInfos entry becomes the next P parameter, percent-encoded: "c/d" is P4, c%2Fd.
    EXPECT_EQ(screen->questionAddress("https://h/q?id=1"),
              "https://h/q?id=1&P1=iPhone%206%2Ds&P2=iOS+" + version + "&P3=a%20b&P4=c%2Fd");
    // Row 0, a url item with code question, opens the help centre.
    table->selectRow(0);
    driver->advance(1);
    // Presented by the screen's container, the flow's navigation controller.
    auto* flow = screen->navigationController();
    auto* help = dynamic_cast<QSHelpCenterViewController*>(flow->presentedViewController());
    ASSERT_NE(help, nullptr);
    help->close();
    driver->advance(1);

    // home opens outside the app; notice and faq go to the account; term shows loading and
    // requests term 31 from its meta; other and the app item log nothing.
    for (int row = 1; row < 7; ++row)
        table->selectRow(row);
    EXPECT_EQ(gdevice_getOpenedUrls(), std::vector<std::string>{"https://h/home"});
    EXPECT_EQ(account.log, (std::vector<std::string>{"notice", "faq", "show", "term 31"}));
    EXPECT_TRUE(onScreen());

    // A failed term request: the result alert, the screen stays.
    account.answer(qs_makeResult<QSGetTermResult>(500, "No term", "No term"));
    // The reply hides the loading indicator, then errorText is shown in an alert.
    EXPECT_EQ(account.log.back(), "hide");
    ASSERT_EQ(driver->alerts().size(), 1u);
    EXPECT_EQ(driver->alerts()[0].content.message, "No term");
    driver->pressAlertButton(0);
    // An answer without a term opens nothing.
    table->selectRow(4);
    auto empty = std::make_shared<QSGetTermResult>();
    empty->result = std::make_shared<QSGetTermResultSet>();
    empty->result->terms = std::make_shared<QSTermArray>();
    account.answer(empty);
    driver->advance(1);
    // An empty term list opens no page.
    EXPECT_EQ(flow->presentedViewController(), nullptr);
    // One term: its page opens over the screen.
    table->selectRow(4);
    auto one = std::make_shared<QSGetTermResult>();
    one->result = std::make_shared<QSGetTermResultSet>();
    one->result->terms = std::make_shared<QSTermArray>();
    auto term = std::make_shared<QSTerm>();
    term->title = "T";
    term->contents = "Body";
    one->result->terms->addObject(term);
    account.answer(one);
    driver->advance(1);
    EXPECT_NE(dynamic_cast<QSTermContentViewController*>(flow->presentedViewController()), nullptr);
}

TEST_F(ContentScreens, QuestionParametersWithoutPageParameters)
{
    // With no parameters, an empty object or an empty questionInfos array, only P1 and P2 are
    // appended.
    for (const auto& params : {std::optional<nlohmann::json>(), std::optional<nlohmann::json>(nlohmann::json::object()),
                               std::optional<nlohmann::json>(nlohmann::json{{"questionInfos", nlohmann::json::array()}})})
        EXPECT_EQ(qsui_questionParameters(params), "&P1=iPhone%206%2Ds&P2=iOS+" + kitui::systemVersion());
}

// Game and account information.

TEST_F(ContentScreens, GameInformationIcons)
{
    // Icons are 60 × 66 every 64 points; the width constraint counts 64 per icon: 3 × 64 = 192, 1
    // × 64 = 64.
    const struct
    {
        std::vector<std::string> fields;
        std::vector<std::string> want;
        float width;
    } cases[] = {
        {{"폭력성", "범죄"}, {"icon_age18_", "icon_violence_", "icon_crime_"}, 192},
        {{}, {"icon_age18_"}, 64},
    };
    for (const auto& c : cases) {
        auto info = std::make_shared<QSGetGameInfoResult>();
        info->result = std::make_shared<QSGetGameInfoResultSet>();
        info->result->grbRating = 18;
        info->result->grbField = c.fields;
        info->result->title = "Game";
        auto screen = QSGameInfoViewController::initWithGetGameInfoResult(info);
        screen->view();
        auto* row = screen->outlet("grbRatingView");
        EXPECT_EQ(images(row), c.want);
        for (size_t i = 0; i < c.want.size(); ++i)
            EXPECT_EQ(row->subviews()[i]->frame(), (kitui::Rect{64.0f * i, 0, 60, 66}));
        EXPECT_EQ(screen->constraint("grbInfoViewWidth")->constant(), c.width);
        EXPECT_EQ(screen->constraint("grbInfoViewHeight")->constant(), 66);
        EXPECT_EQ(screen->outlet<kitui::Label>("lblGradeValue")->text(), "청소년이용불가");
        EXPECT_EQ(screen->outlet<kitui::Label>("titleLabel")->text(), "Game");
    }
}

TEST_F(ContentScreens, AccountInformationByLoginType)
{
    // Codes 1 and 105 get the same icon and text.
    const struct
    {
        int code;
        const char* icon;
        int text;
    } cases[] = {
        {4, "btn_account_email_", 93},     {101, "btn_account_facebook_", 94}, {102, "btn_account_twitter_", 96},
        {103, "btn_account_google_", 95},  {9999, "btn_account_guest_", 97},   {1, "btn_account_quarn_", 92},
        {105, "btn_account_quarn_", 92},
    };
    for (const auto& c : cases) {
        auto screen = QSUserInfoViewController::initWithUserTypeCode(c.code, "Account");
        screen->view();
        auto* icons = screen->outlet("userInfoView");
        ASSERT_FALSE(icons->subviews().empty());
        auto* icon = dynamic_cast<kitui::ImageView*>(icons->subviews().back().get());
        ASSERT_NE(icon, nullptr);
        EXPECT_EQ(icon->image(), c.icon) << c.code;
        EXPECT_EQ(icon->frame(), (kitui::Rect{20, 7, 40, 40}));
        auto* text = screen->outlet<kitui::Label>("loginText");
        EXPECT_EQ(text->text(), QSResource::textWithID(c.text)) << c.code;
        EXPECT_EQ(screen->outlet<kitui::ImageView>("userInfoBackImage")->image(), "btn92_plate_n_");
        const float height = screen->constraint("loginInfoTextHeightConstraints")->constant();
        // The guest text wraps: its height constraint is the measured height of bold 13 text at
        // the label's width, 2 × 1.25 × 13 = 32.5 for two lines; every other type keeps 40.
        if (c.code == 9999) {
            EXPECT_EQ(text->numberOfLines(), 0);
            EXPECT_EQ(height, QSUIUtil::sizeWithText(text->text(), kitui::Font::boldSystem(13),
                                                     {text->frame().width, 9999})
                                  .height);
            EXPECT_EQ(height, 2 * 1.25f * 13) << "the guest's text takes two lines";
        } else {
            EXPECT_EQ(height, 40) << c.code;
        }
    }
    // Pins one resource's text so the ids in the cases stay tied to their texts.
    EXPECT_EQ(QSResource::textWithID(94), "Playing as Facebook account.");
}

// Coupon.

class Coupon : public ContentScreens
{
protected:
    // With withCompletion false the screen gets an empty block; the block otherwise records each
    // report and whether the screen had already left when it came.
    void open(bool withCompletion = true)
    {
        screen = QSCouponInputViewController::initWithCompleteBlock(
            withCompletion ? QSCompleteBlock([this](std::shared_ptr<QSResult> r) {
                reports.push_back(r);
                goneAtReport = !onScreen();
            })
                           : QSCompleteBlock());
        present(screen);
    }
    // Returns whether the tap found the confirm button.
    bool enter(const std::string& pin)
    {
        screen->outlet<kitui::TextField>("tfCoupon")->setText(pin);
        return driver->tap("btnConfirm");
    }

    std::shared_ptr<QSCouponInputViewController> screen;
    std::vector<std::shared_ptr<QSResult>> reports;
    bool goneAtReport = false;
};

TEST_F(Coupon, ShortNumbersAreRefusedLocally)
{
    open();
    EXPECT_EQ(screen->outlet<kitui::Label>("lblTitle")->text(), "Register Coupon");
    EXPECT_EQ(screen->outlet<kitui::TextField>("tfCoupon")->placeholder(), "Please enter coupon number.");
    EXPECT_EQ(screen->outlet<kitui::Button>("btnCancle")->title(), "Cancel");
    EXPECT_EQ(screen->outlet<kitui::Button>("btnConfirm")->title(), "Confirm");
    // Each pin is refused with an alert before any account call, as the empty log at the end
    // shows.
    for (const char* pin : {"", "1234", "가나다라"}) {
        EXPECT_TRUE(enter(pin));
        const auto alerts = driver->alerts();
        ASSERT_EQ(alerts.size(), 1u) << pin;
        EXPECT_EQ(alerts[0].content.title, "Notice");
        EXPECT_EQ(alerts[0].content.message, "Please check your coupon code");
        EXPECT_EQ(alerts[0].content.buttons, std::vector<std::string>{"OK"});
        driver->pressAlertButton(0);
    }
    EXPECT_TRUE(account.log.empty());
}

TEST_F(Coupon, ErrorStaysThenSuccessReportsOnceAfterDismissal)
{
    open();
    // " ab12" is accepted and sent as typed, leading space included.
    enter(" ab12");
    EXPECT_EQ(account.log, (std::vector<std::string>{"show", "coupon [ ab12]"}));
    // An error answer hides the loading, shows errorText in an alert, keeps the screen and reports
    // nothing.
    account.answer(qs_makeResult<QSPutCouponResult>(3001, "Wrong coupon", "Wrong coupon", 17));
    EXPECT_EQ(account.log.back(), "hide");
    ASSERT_EQ(driver->alerts().size(), 1u);
    EXPECT_EQ(driver->alerts()[0].content.message, "Wrong coupon");
    driver->pressAlertButton(0);
    driver->advance(1);
    EXPECT_TRUE(onScreen());
    EXPECT_TRUE(reports.empty());

    enter("ABCDE");
    auto ok = std::make_shared<QSPutCouponResult>();
    ok->result = std::make_shared<QSPutCouponResultSet>();
    ok->result->cpToken = "tok";
    account.answer(ok);
    EXPECT_TRUE(reports.empty()) << "only after the dismissal";
    // Advancing lets the dismissal finish; then the answer object itself is reported, once.
    driver->advance(1);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0], ok);
    EXPECT_TRUE(goneAtReport);
    // A later cancel does not report again.
    screen->cancle();
    driver->advance(1);
    EXPECT_EQ(reports.size(), 1u);
}

TEST_F(Coupon, CancelReportsOnceAndNoCompletionAlerts)
{
    open();
    // Two cancel taps still give one report: a coupon result with code 10101, "User cancel" and
    // tag 17.
    driver->tap("btnCancle");
    driver->tap("btnCancle");
    driver->advance(1);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_TRUE(goneAtReport);
    EXPECT_NE(std::dynamic_pointer_cast<QSPutCouponResult>(reports[0]), nullptr);
    EXPECT_EQ(reports[0]->errorCode, 10101);
    EXPECT_EQ(reports[0]->errorText, "User cancel");
    EXPECT_EQ(reports[0]->errorDetail, "User cancel");
    EXPECT_EQ(reports[0]->requestTag, 17);

    open(false);
    enter("12345");
    // Without a completion a successful answer alerts and the screen stays; only cancel closes it.
    account.answer(std::make_shared<QSPutCouponResult>());
    ASSERT_EQ(driver->alerts().size(), 1u);
    EXPECT_EQ(driver->alerts()[0].content.message, "CompleteBlock is null");
    driver->pressAlertButton(0);
    driver->advance(1);
    EXPECT_TRUE(onScreen());
    driver->tap("btnCancle");
    driver->advance(1);
    EXPECT_FALSE(onScreen());
    EXPECT_EQ(reports.size(), 1u);
}

// Share.

class Share : public ContentScreens
{
protected:
    void open(bool withCompletion = true)
    {
        screen = QSShareViewController::initWithTitle(
            "T", "Hi there", "http://x.y/z",
            withCompletion ? QSShareViewController::ShareCompleteBlock([this](int code) {
                codes.push_back(code);
                goneAtReport = !onScreen();
            })
                           : nullptr);
        present(screen);
    }

    std::shared_ptr<QSShareViewController> screen;
    std::vector<int> codes;
    bool goneAtReport = false;
};

TEST_F(Share, TextsAndCaptions)
{
    open();
    // longForm is "[title] text", a newline, then the address.
    EXPECT_EQ(screen->longForm(), "[T] Hi there\nhttp://x.y/z");
    EXPECT_EQ(QSShareViewController::encodeURL(screen->longForm()),
              "%5BT%5D%20Hi%20there%0Ahttp%3A%2F%2Fx%2Ey%2Fz");
    // Every character here is escaped, including - . _ ~, and a non-ASCII character as one escape
    // per UTF-8 byte: the last gives %ED%95%9C.
    EXPECT_EQ(QSShareViewController::encodeURL("!$&'()*+,-./:;=?@_~한"),
              "%21%24%26%27%28%29%2A%2B%2C%2D%2E%2F%3A%3B%3D%3F%40%5F%7E%ED%95%9C");
    EXPECT_EQ(screen->outlet<kitui::Label>("lblLine")->text(), "Line");
    EXPECT_EQ(screen->outlet<kitui::Label>("lblBand")->text(), "Band");
    auto* header = screen->outlet<kitui::Label>("lblHeaderText");
    EXPECT_EQ(header->text(), "Share this game with friends!");
    // The header's height is its text's measured height in bold 15 at the label's width.
    EXPECT_EQ(header->frame().height,
              QSUIUtil::sizeWithText(header->text(), kitui::Font::boldSystem(15), {header->frame().width, 9999}).height);
}

TEST_F(Share, TargetsOpenTheirPagesAndReportAfterTheDismissal)
{
    const struct
    {
        const char* action;
        const char* url;
        int code;
    } cases[] = {
        {"band:", "https://store.test/band", 0},
        {"line:", "https://store.test/line", 1},
        {"twitter:", "https://tw.test/share?text=%5BT%5D%20Hi%20there&url=http%3A%2F%2Fx%2Ey%2Fz", 2},
        {"facebook:", "https://store.test/facebook", 3},
        {"email:", "mailto:?subject=T&body=Hi%20there%20http%3A%2F%2Fx%2Ey%2Fz", 7},
    };
    // Each target opens its address and reports its code once, only after the dismissal; the
    // second performAction adds nothing. One address is built from twitterShareHost with the
    // encoded text and address; email puts the title in the subject and text plus address in the
    // body.
    for (const auto& c : cases) {
        codes.clear();
        gdevice_clearOpenedUrls();
        open();
        screen->performAction(c.action, nullptr);
        screen->performAction(c.action, nullptr);
        EXPECT_TRUE(codes.empty()) << c.action;
        driver->advance(1);
        EXPECT_EQ(codes, std::vector<int>{c.code}) << c.action;
        EXPECT_TRUE(goneAtReport);
        EXPECT_EQ(gdevice_getOpenedUrls().front(), c.url) << c.action;
    }
}

TEST_F(Share, SlidesUpAsItsOwnAnimator)
{
    screen = QSShareViewController::initWithTitle("T", "Hi", "http://x.y/z");
    // The screen is its own transitioning delegate with custom presentation, so its own animation
    // runs.
    screen->setTransitioningDelegate(screen.get());
    screen->setModalPresentationStyle(kitui::ModalPresentationStyle::Custom);
    driver->root()->presentViewController(screen, true, [] {});
    const auto& v = screen->view();
    EXPECT_EQ(v->frame().y, 0);
    // The frame is already at 0 while the presentation starts at 480, the window height, moving at
    // 0.125 s and at rest by 0.255 s.
    EXPECT_EQ(v->presentationFrame().y, 480);
    driver->advance(0.125);
    EXPECT_GT(v->presentationFrame().y, 0);
    EXPECT_LT(v->presentationFrame().y, 480);
    driver->advance(0.13);
    EXPECT_EQ(v->presentationFrame().y, 0);
    EXPECT_FALSE(screen->isBeingPresented());
    EXPECT_EQ(v->backgroundColor(), kitui::Color::clear());
}

TEST_F(Share, SmsAndCloseReportNothing)
{
    open();
    // sms neither closes the screen nor reports; close afterwards reports nothing either.
    screen->sms();
    driver->advance(1);
    EXPECT_TRUE(onScreen());
    driver->tap("btnClose");
    driver->advance(1);
    EXPECT_FALSE(onScreen());
    EXPECT_TRUE(codes.empty());
    // Without a completion a target only closes.
    open(false);
    screen->twitter();
    driver->advance(1);
    EXPECT_FALSE(onScreen());
}

} // namespace
