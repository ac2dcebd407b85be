#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "qskitscreen.h"
#include "qsresultcontent.h"
#include "uicontrols.h"
#include "uiwebview.h"

// The notice (1) and FAQ (2) boards: a web page whose heading follows the
// page title. Interface files "QSBoardViewController" (outlets "titleView",
// "ivLogo", "lblTitle", "webView", "btnClose") and, for the global
// service's pages, "QSCommonWebViewController" (with "btnBack").
class QSBoardViewController : public QSKitScreen, public kitui::WebViewDelegate
{
public:
    // isGlobal given: the common page's interface file.
    QSBoardViewController(int64_t boardType, std::string url, std::optional<bool> isGlobal);
    static std::shared_ptr<QSBoardViewController> initWithType(int64_t boardType, const std::string& url);
    static std::shared_ptr<QSBoardViewController> initWithType(int64_t boardType, const std::string& url,
                                                               bool isGlobal);

    void historyBack();
    void close();
    void setupTitleView(const std::string& text);
    void updateBackButton();

    int64_t boardType() const { return boardType_; }
    const std::string& boardtitle() const { return boardtitle_; }
    kitui::WebView* webView() const { return outlet<kitui::WebView>("webView"); }

    bool webViewShouldStart(kitui::WebView*, const kitui::WebRequest&, kitui::WebNavigationType) override
    {
        return true;
    }
    void webViewDidStartLoad(kitui::WebView*) override;
    void webViewDidFinishLoad(kitui::WebView*) override;
    void webViewDidFailLoad(kitui::WebView*, int code, const std::string& description) override;
    void touchesBegan(kitui::Point) override {}

protected:
    void viewDidLoad() override;

private:
    int64_t boardType_;
    std::string url_;
    bool isGlobal_;
    std::string boardtitle_;
    // Set once it closes: a load that fails after that closes nothing and
    // reports nothing again.
    bool closed_ = false;
};

// The banners of a group, one after another, as full-screen images with a
// go button, a toggle that hides a banner for the rest of the day and click
// tracking. Interface file "QSFullBannerViewController"; outlets
// "wvBanner", "ivBanner" (the fetched picture) under "btnBannerImage"
// ("clickImage:", the page's tap on it), "btnGo" ("go:"), "ivGoBg",
// "ivGoIcon", "lblGoText", "btnToggle" ("notShowToday:"),
// "lblNotShowToday", "btnClose" ("close:").
class QSFullBannerViewController : public QSKitScreen, public kitui::WebViewDelegate
{
public:
    static constexpr const char* kClickURL = "qsbanner://clickimg";

    explicit QSFullBannerViewController(std::shared_ptr<QSBannerArray> bannerList);
    static std::shared_ptr<QSFullBannerViewController> initWithBannerList(std::shared_ptr<QSBannerArray> bannerList);

    void go();
    void notShowToday();
    void close();
    void loadBanner();
    // After a click that closes the screen.
    void dismissBannerViewController();

    // The page of one banner; the address is escaped for the attribute.
    static std::string formatHTML(const std::string& imgURL);

    size_t currentBannerIdx() const { return currentBannerIdx_; }
    bool toggle() const { return toggle_; }
    std::shared_ptr<QSBanner> currentBanner() const;

    bool webViewShouldStart(kitui::WebView*, const kitui::WebRequest& request, kitui::WebNavigationType) override;
    void touchesBegan(kitui::Point) override {}
    // The page is a picture whose tap the go button repeats: the keyboard
    // waits for Tab to the buttons.
    kitui::View* initialKeyView() override { return nullptr; }

protected:
    void viewDidLoad() override;

private:
    void fetchImage(const std::string& url);
    // Null clears the picture.
    void showImage(std::shared_ptr<const kitui::PixelBuffer> pixels);

    std::shared_ptr<QSBannerArray> bannerList_;
    size_t currentBannerIdx_ = 0;
    bool toggle_ = false;
    uint64_t imageFetch_ = 0;
};

// The pixels of a PNG or JPEG held in memory, through the engine's
// decoders; null for anything else or an image too large.
std::shared_ptr<kitui::PixelBuffer> qsui_decodeImage(const std::string& bytes);
