/*
 * Holds two web-backed screens and an image decoder. QSBoardViewController loads url_ into its
 * "webView" outlet with locale and client-id headers, shows the shared loading indicator while the
 * page loads, and takes its heading from document.title. It closes through the account object for
 * board type 1 and by plain dismissal otherwise. QSFullBannerViewController steps through a banner
 * list: each banner gets a generated page in a hidden web view, which only serves its click. The
 * picture is fetched separately, decoded by qsui_decodeImage into RGBA and shown in an image view.
 * close moves to the next banner until the list runs out.
 */
#include "qsboardviewcontroller.h"

#include "qscodes.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>
#include <utility>

#include "gimage.h"
#include "qsaccountscreens.h"
#include "qsalertview.h"
#include "qscustomerserviceviewcontroller.h"
#include "qskitlayouts.h"
#include "qsresource.h"
#include "qswebfetcher.h"
#include "qswebviewcontroller.h"
#include "qvutildatetime.h"
#include "uilayouts.h"

namespace {

// Each layout is registered only when hasLayout reports it absent, so every screen constructed
// after the first reuses the earlier registration.
void registerLayouts()
{
    qsui_registerWebLayouts();
    if (!kitui::hasLayout("QSBoardViewController"))
        kitui::registerLayout("QSBoardViewController", [](kitui::LayoutBuilder& b) {
            const auto size = b.root().frame().size();
            b.root().setBackgroundColor(kitui::Color::white());
            qsui_addHeading(b, size.width);
            // The page fills the area under the 44-point heading: a 320x480 root gives {0, 44,
            // 320, 436}.
            b.add<kitui::WebView>("webView", {0, 44, size.width, size.height - 44});
            qsui_layoutCorner(b, "btnClose", {size.width - 44, 0, 44, 44}, "close:", "X");
        });
    if (!kitui::hasLayout("QSFullBannerViewController"))
        kitui::registerLayout("QSFullBannerViewController", [](kitui::LayoutBuilder& b) {
            const auto size = b.root().frame().size();
            const float w = size.width, h = size.height;
            // Full screen: nothing of the game shows through.
            b.root().setBackgroundColor(kitui::Color::black());
            // The page is loaded for its click, not shown: the engine draws
            // the picture (below), inside the frame, where the page would
            // draw it wider than the frame or as an empty box.
            b.add<kitui::WebView>("wvBanner", {0, 44, w, h - 104})->setHidden(true);
            // The hidden page, the picture and its tap button share one frame that leaves 44
            // points at the top and 60 at the bottom: h = 480 gives y 44 to 420.
            auto* picture = b.add<kitui::ImageView>("ivBanner", {0, 44, w, h - 104});
            picture->setContentMode(kitui::ContentMode::AspectFit);
            picture->layer().masksToBounds = true;
            // The page's image calls c() when tapped; no script runs here, so
            // a clear button over the picture does it.
            b.add("btnBannerImage", {0, 44, w, h - 104}, "clickImage:")->setTitle("");
            // White on the dark backdrop.
            b.add("btnClose", {w - 44, 0, 44, 44}, "close:")->setTitle("X");
            // The go row is 160 wide and centred, so w = 320 puts it at x 80, spanning h-110 to
            // h-70 over the lower part of the picture.
            const kitui::Rect go{(w - 160) / 2, h - 110, 160, 40};
            b.add<kitui::ImageView>("ivGoBg", go)->setImage("btn_go_bg_");
            b.add<kitui::ImageView>("ivGoIcon", {go.x + 8, go.y + 8, 24, 24})->setImage("icon_go_");
            // The text starts 36 points in, past the 8-point inset and the 24-point icon, and
            // stops 8 short of the right edge.
            b.add<kitui::Label>("lblGoText", {go.x + 36, go.y, go.width - 44, go.height})
                ->setAlignment(kitui::TextAlignment::Center);
            // A titleless button with the same frame as ivGoBg takes the taps for the go row.
            b.add("btnGo", go, "go:")->setTitle("");
            // The toggle sits at the bottom left, with its label beside it up to 10 points from
            // the right edge.
            b.add("btnToggle", {10, h - 50, 40, 40}, "notShowToday:")->setTitle("");
            auto* label = b.add<kitui::Label>("lblNotShowToday", {56, h - 50, w - 66, 40});
            label->setTextColor(kitui::Color::white());
        });
}

// Replaces the five characters that can end or break a quoted HTML attribute: a"b&c becomes
// a&quot;b&amp;c. Every other byte, non-ASCII included, is copied unchanged.
std::string escapeAttribute(const std::string& text)
{
    std::string out;
    for (const char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        default: out += c;
        }
    }
    return out;
}

bool isWebAddress(const std::string& url)
{
    return url.rfind("http://", 0) == 0 || url.rfind("https://", 0) == 0;
}

} // namespace

// Only whether isGlobal is present chooses the interface file, while its value sets isGlobal_.
// initWithType(t, u, false) therefore uses the common page's file but fetches the title as a
// non-global board does.
QSBoardViewController::QSBoardViewController(int64_t boardType, std::string url, std::optional<bool> isGlobal)
    : QSKitScreen(isGlobal ? "QSCommonWebViewController" : "QSBoardViewController"), boardType_(boardType),
      url_(std::move(url)), isGlobal_(isGlobal.value_or(false))
{
    registerLayouts();
    QSWebFetcher::install();
    setAction("historyBack:", [this](kitui::View*) { historyBack(); });
    setAction("close:", [this](kitui::View*) { close(); });
}

std::shared_ptr<QSBoardViewController> QSBoardViewController::initWithType(int64_t boardType, const std::string& url)
{
    return std::make_shared<QSBoardViewController>(boardType, url, std::nullopt);
}

std::shared_ptr<QSBoardViewController> QSBoardViewController::initWithType(int64_t boardType, const std::string& url,
                                                                           bool isGlobal)
{
    return std::make_shared<QSBoardViewController>(boardType, url, isGlobal);
}

void QSBoardViewController::viewDidLoad()
{
    // Non-global boards show loading text in the heading until webViewDidFinishLoad replaces it
    // with the page title.
    if (!isGlobal_)
        setupTitleView(QSResource::textWithID(QSText::DataLoading));
    auto* web = webView();
    // Without the outlet, no delegate is set and nothing is loaded.
    if (!web)
        return;
    web->setDelegate(this);
    web->setOpaque(false);
    kitui::WebRequest request(url_);
    // Both headers go with the first request only; what later navigations send is up to the web
    // view.
    request.headers = {{"x-toy-locale", QSWebViewController::getLocale()},
                       {"x-toy-client-id", QSWebViewController::clientIdHeader()}};
    web->loadRequest(request);
}

void QSBoardViewController::setupTitleView(const std::string& text)
{
    boardtitle_ = text;
    qsui_setupHeading(*this, text);
}

void QSBoardViewController::updateBackButton()
{
    auto* web = webView();
    // Only the common page's file has btnBack; for the others this does nothing.
    if (auto* back = outlet("btnBack"); back && web)
        back->setHidden(!web->canGoBack());
}

void QSBoardViewController::historyBack()
{
    auto* web = webView();
    if (web && web->canGoBack()) {
        web->goBack();
        // The button is refreshed here and again in webViewDidFinishLoad for global pages.
        updateBackButton();
    }
}

void QSBoardViewController::close()
{
    // std::exchange returns the old flag, so every call after the first returns here.
    // webViewDidFailLoad sets the same flag.
    if (std::exchange(closed_, true))
        return;
    // Board type 1 reports its closing to the account object with Success and an empty message;
    // any other type is dismissed directly.
    if (boardType_ == 1)
        qsui_account()->dismissBoard(shared_from_this(), QSCode::Success, std::string());
    else
        dismissViewController(true, [] {});
}

void QSBoardViewController::webViewDidStartLoad(kitui::WebView*)
{
    // Every load start shows the indicator; both finish and failure hide it.
    qsui_account()->showLoading();
}

void QSBoardViewController::webViewDidFinishLoad(kitui::WebView* web)
{
    qsui_account()->hideLoading();
    if (isGlobal_) {
        updateBackButton();
        return;
    }
    // shared_from_this gives the base pointer type, hence the cast. The weak pointer lets a screen
    // closed before the script answers be released, and its title is then dropped.
    std::weak_ptr<QSBoardViewController> weak = std::static_pointer_cast<QSBoardViewController>(shared_from_this());
    // A page without a readable title leaves an empty heading.
    web->evaluateJavaScript("document.title", [weak](std::optional<std::string> title) {
        if (auto self = weak.lock())
            self->setupTitleView(title.value_or(""));
    });
}

void QSBoardViewController::webViewDidFailLoad(kitui::WebView*, int code, const std::string& description)
{
    qsui_account()->hideLoading();
    // As the web page screen: an interrupted load is no failure.
    if (code == kitui::WebView::kErrorInterrupted)
        return;
    // A board already closing or closed (its load may end after) has
    // nothing to close or report.
    const kitui::ViewController* shown = this;
    // Inside a navigation controller, the navigation controller is the presented one, so its
    // dismissal state is the one checked.
    if (const kitui::ViewController* flow = navigationController())
        shown = flow;
    // The dismissal checks run before std::exchange, so closed_ is set only when this call goes on
    // to report. A board already being dismissed keeps closed_ unchanged.
    if (shown->isBeingDismissed() || !shown->presentingViewController() || std::exchange(closed_, true))
        return;
    const std::string message = "네트워크가 원활하지 않습니다.";
    // The alert has no blocks and keeps itself alive while shown, so nothing here holds it.
    QSAlertView::initWithTitle("알림", message, {"확인"})->showWithClickedButton(nullptr, nullptr, nullptr);
    // The notice board's caller waits for its closing: it hears why.
    if (boardType_ == 1)
        qsui_account()->dismissBoard(shared_from_this(), QSCode::NetworkFailed,
                                     description.empty() ? message : description);
    else
        dismissViewController(true, [] {});
}

// A null list becomes an empty one, so bannerList_ is never null.
QSFullBannerViewController::QSFullBannerViewController(std::shared_ptr<QSBannerArray> bannerList)
    : QSKitScreen("QSFullBannerViewController"),
      bannerList_(bannerList ? std::move(bannerList) : std::make_shared<QSBannerArray>())
{
    registerLayouts();
    QSWebFetcher::install();
    setAction("go:", [this](kitui::View*) { go(); });
    // The picture's button sends the hidden page to kClickURL, the same address c() sets, so both
    // taps end in webViewShouldStart.
    setAction("clickImage:", [this](kitui::View*) {
        if (auto* web = outlet<kitui::WebView>("wvBanner"))
            web->navigate({kClickURL});
    });
    setAction("notShowToday:", [this](kitui::View*) { notShowToday(); });
    setAction("close:", [this](kitui::View*) { close(); });
}

std::shared_ptr<QSFullBannerViewController>
QSFullBannerViewController::initWithBannerList(std::shared_ptr<QSBannerArray> bannerList)
{
    return std::make_shared<QSFullBannerViewController>(std::move(bannerList));
}

std::string QSFullBannerViewController::formatHTML(const std::string& imgURL)
{
    // The page is fixed at scale 1 and the image is stretched to the page width. Only imgURL is
    // escaped; kClickURL is inserted as it stands.
    return "<html><head><meta name=\"viewport\" content=\"initial-scale=1.0,minimum-scale=1.0,maximum-scale=1.0\">"
           "</head><body style=\"margin:0;padding:0\"><script>function c(){document.location=\"" +
           std::string(kClickURL) +
           "\";}</script><style>img{width:100%;height:auto;}</style><img onclick=\"c()\" src=\"" +
           escapeAttribute(imgURL) + "\"></body></html>";
}

std::shared_ptr<QSBanner> QSFullBannerViewController::currentBanner() const
{
    return bannerList_->itemAtIndex(currentBannerIdx_);
}

void QSFullBannerViewController::viewDidLoad()
{
    if (auto* label = outlet<kitui::Label>("lblNotShowToday"))
        label->setText(QSResource::textWithID(QSText::DoNotShowToday));
    if (auto* web = outlet<kitui::WebView>("wvBanner"))
        web->setDelegate(this);
    // The first banner, index 0, is loaded as soon as the view exists.
    loadBanner();
}

void QSFullBannerViewController::loadBanner()
{
    // The toggle starts off for every banner, whatever was chosen for the one before.
    if (auto* button = outlet<kitui::Button>("btnToggle"))
        button->setImage("toggle_bg_n_");
    toggle_ = false;
    const auto banner = currentBanner();
    // Without a banner, the go row, the page and the picture keep what they showed before.
    if (!banner)
        return;
    const std::string text = banner->buttonText.value_or("");
    // The three go visuals are hidden when the banner has no button text; btnGo itself is left as
    // it is.
    for (const char* name : {"ivGoBg", "ivGoIcon", "lblGoText"})
        if (auto* v = outlet(name))
            v->setHidden(text.empty());
    if (auto* label = outlet<kitui::Label>("lblGoText"); label && !text.empty())
        label->setText(text);
    const std::string image = banner->imgURL.value_or("");
    if (auto* web = outlet<kitui::WebView>("wvBanner"))
        web->loadHTMLString(formatHTML(image), "");
    // The picture is fetched alongside the page load, not from it.
    fetchImage(image);
}

// The page runs no script and draws no image here: the picture is fetched
// and decoded by the engine and shown over the page.
void QSFullBannerViewController::fetchImage(const std::string& url)
{
    auto* view = outlet<kitui::ImageView>("ivBanner");
    kitui::WebFetcher* fetcher = kitui::webFetcher();
    // Cancelling the earlier fetch keeps a slow answer for the previous banner from replacing this
    // one's picture.
    if (imageFetch_ && fetcher)
        fetcher->cancel(imageFetch_);
    imageFetch_ = 0;
    // The picture is cleared first, so a failed or skipped fetch leaves it empty rather than
    // showing the previous banner.
    showImage(nullptr);
    // A missing outlet or fetcher, or an address that is not http(s), leaves the picture empty.
    if (!view || !fetcher || !isWebAddress(url))
        return;
    std::weak_ptr<QSFullBannerViewController> weak =
        std::static_pointer_cast<QSFullBannerViewController>(shared_from_this());
    // The returned id is kept for cancelling, with 0 meaning that no fetch is running.
    imageFetch_ = fetcher->fetch(kitui::WebRequest(url), [weak](kitui::WebResponse&& response) {
        auto self = weak.lock();
        if (!self)
            return;
        // The fetch is over whatever its outcome, so there is nothing left to cancel.
        self->imageFetch_ = 0;
        // Only a successful answer with status 200 is decoded; anything else is logged and the
        // picture stays empty.
        auto pixels = response.failed || response.status != 200 ? nullptr : qsui_decodeImage(response.body);
        if (!pixels) {
            fprintf(stderr, "Banner image could not be shown\n");
            return;
        }
        self->showImage(std::move(pixels));
    });
}

void QSFullBannerViewController::showImage(std::shared_ptr<const kitui::PixelBuffer> pixels)
{
    if (auto* view = outlet<kitui::ImageView>("ivBanner"))
        view->setPixels(std::move(pixels));
}

bool QSFullBannerViewController::webViewShouldStart(kitui::WebView*, const kitui::WebRequest& request,
                                                    kitui::WebNavigationType)
{
    // Only the exact click address is intercepted; every other request proceeds.
    if (request.url != kClickURL)
        return true;
    // A tap on the picture reports 0 and the go button reports 1. Returning false stops the
    // navigation, so the page stays as it is.
    qsui_account()->clickBanner(shared_from_this(), currentBanner(), 0);
    return false;
}

void QSFullBannerViewController::go()
{
    qsui_account()->clickBanner(shared_from_this(), currentBanner(), 1);
}

void QSFullBannerViewController::notShowToday()
{
    const auto banner = currentBanner();
    if (!banner)
        return;
    // Turning the toggle on stores today's date as yyyyMMdd for the banner's sn; turning it off
    // stores an empty string.
    toggle_ = !toggle_;
    auto* button = outlet<kitui::Button>("btnToggle");
    if (toggle_) {
        qsui_account()->setNotShowDateForBannerWithBannerSN(banner->sn, QVUtilDateTime::getFormatString("yyyyMMdd"));
        if (button)
            button->setImage("toggle_bg_t_");
        if (auto* label = outlet("lblNotShowToday")) {
            // The label is made fully visible, then fades over 0.5 s after a 1 s delay.
            label->setAlpha(1);
            kitui::AnimationOptions options;
            options.delay = 1.0;
            options.curve = kitui::AnimationCurve::EaseIn;
            kitui::animate(0.5, [label] { label->setAlpha(0); }, {}, options);
        }
    } else {
        qsui_account()->setNotShowDateForBannerWithBannerSN(banner->sn, "");
        if (button)
            button->setImage("toggle_bg_n_");
    }
}

void QSFullBannerViewController::close()
{
    // With three banners, closing at index 0 and at index 1 loads the next banner, and closing at
    // index 2 hands the screen to dismissBanner.
    ++currentBannerIdx_;
    if (currentBannerIdx_ < bannerList_->count())
        loadBanner();
    else
        qsui_account()->dismissBanner(shared_from_this());
}

void QSFullBannerViewController::dismissBannerViewController()
{
    dismissViewController(true, [] {});
}

// The first 8 bytes must match the PNG signature or the first 3 the JPEG one, and the data must be
// longer than that. Anything else returns null before any file is made.
std::shared_ptr<kitui::PixelBuffer> qsui_decodeImage(const std::string& bytes)
{
    // The engine's decoders read files: the bytes go through a private
    // temporary one, named after the format their signature shows.
    const char* suffix = nullptr;
    if (bytes.size() > 8 && bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") == 0)
        suffix = ".png";
    else if (bytes.size() > 3 && bytes.compare(0, 3, "\xFF\xD8\xFF") == 0)
        suffix = ".jpg";
    if (!suffix)
        return nullptr;
    std::error_code ec;
    // If the temporary directory cannot be found, the error_code form returns an empty path, and
    // the template becomes relative to the working directory.
    std::string path = (std::filesystem::temp_directory_path(ec) / "qsimageXXXXXX").string() + suffix;
    // mkstemps replaces the six X's and creates the file exclusively; 4 is the length of both
    // ".png" and ".jpg".
    const int fd = mkstemps(path.data(), 4);
    if (fd < 0)
        return nullptr;
    // A short write counts as failure, but the file is still closed and removed.
    const bool written = write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    ::close(fd);
    int w = 0, h = 0, comp = 0;
    std::vector<uint8_t> pixels;
    // The header is parsed first, so the size limit and the 1 to 4 channel range are checked
    // before w*h*comp bytes are allocated.
    bool ok = written && gimageio_parseImage(path.c_str(), &w, &h, &comp) == GIMAGE_NO_ERROR &&
              gimageio_sizeAllowed(w, h) && comp >= 1 && comp <= 4;
    if (ok) {
        pixels.resize(static_cast<size_t>(w) * static_cast<size_t>(h) * static_cast<size_t>(comp));
        ok = gimageio_loadImage(path.c_str(), pixels.data(), pixels.size()) == GIMAGE_NO_ERROR;
    }
    // The file is removed on every path after its creation, whether decoding worked or not.
    unlink(path.c_str());
    if (!ok)
        return nullptr;
    auto image = std::make_shared<kitui::PixelBuffer>();
    image->width = w;
    image->height = h;
    const size_t count = static_cast<size_t>(w) * static_cast<size_t>(h);
    image->rgba.resize(count * 4);
    // Channels are widened to RGBA. Grey becomes r = g = b, and grey with alpha {100, 50} becomes
    // {100, 100, 100, 50}. RGB gets alpha 255, and four channels are copied as they are.
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* p = &pixels[i * static_cast<size_t>(comp)];
        uint8_t* q = &image->rgba[i * 4];
        const bool colour = comp >= 3;
        q[0] = p[0];
        q[1] = colour ? p[1] : p[0];
        q[2] = colour ? p[2] : p[0];
        q[3] = comp == 4 ? p[3] : comp == 2 ? p[1] : 255;
    }
    return image;
}
