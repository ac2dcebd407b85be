#pragma once

#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "qskitscreen.h"
#include "uiwebview.h"

// Shows a page of the maker's in a web view: with the locale and client-id
// headers, the loading view while a page loads, a back button for the page
// history and, for the common page type, the page script object "qsaInfo".
// Interface files: "QSWebViewController" for the plain type,
// "QSCommonWebViewController" otherwise; outlets "webView", "lblTitle",
// "btnBack" ("historyBack:"), "btnClose" ("close:").
class QSWebViewController : public QSKitScreen, public kitui::WebViewDelegate
{
public:
    // The page types (webViewType). Any other number shows as a common page
    // without the script object.
    enum WebViewType : int
    {
        kTypePlain = 0,  // a plain page with a heading
        kTypeCommon = 1, // the maker's common page, with "qsaInfo"
    };

    QSWebViewController(std::string title, std::string url, int webViewType);
    static std::shared_ptr<QSWebViewController> initWithTitle(const std::string& title, const std::string& url,
                                                              int webViewType);
    static std::shared_ptr<QSWebViewController> initWithUrl(const std::string& url, const std::string& title,
                                                            int webViewType,
                                                            const std::optional<nlohmann::json>& meta);

    // The forum number (-1: the forum's list); decides where the back
    // button hides.
    void setExtraCode(int code) { extraCode_ = code; }
    int extraCode() const { return extraCode_; }
    const std::string& url() const { return url_; }
    void historyBack();
    // Always closes, however the screen was shown.
    void close();
    // YES hides the back button; NO leaves it as it is.
    void setBackBtnHidden(bool hidden);
    // Passed on only while the screen presents something; else ignored.
    void dismissViewControllerAnimated(bool animated, std::function<void()> completion);

    std::string getInfoData() const;
    std::string getLanguage() const;
    std::string getEmailAddr() const;
    // The "x-toy-locale" value, e.g. "en-US".
    static std::string getLocale();
    // The "x-toy-client-id" value: the part after the one colon of the
    // stored client identifier, else "".
    static std::string clientIdHeader();
    // The script that sets "qsaInfo" in a page.
    std::string infoScript() const;
    // Whether the page at that address may have the player's data: https
    // on one of the maker's hosts.
    static bool isMakerPage(const std::string& url);

    kitui::WebView* webView() const { return outlet<kitui::WebView>("webView"); }
    int webViewType() const { return webViewType_; }

    bool webViewShouldStart(kitui::WebView*, const kitui::WebRequest&, kitui::WebNavigationType) override
    {
        return true;
    }
    void webViewDidStartLoad(kitui::WebView*) override;
    void webViewDidFinishLoad(kitui::WebView*) override;
    void webViewDidFailLoad(kitui::WebView*, int code, const std::string& description) override;

protected:
    void viewDidLoad() override;

private:
    void updateBackButton();

    std::string url_;
    std::string titleText_;
    int webViewType_;
    nlohmann::json meta_ = nlohmann::json::object();
    int extraCode_ = 0;
    std::shared_ptr<QSAlertView> failAlert_;
};

// A bare page viewer for the help centre: no headers, loading view,
// script object, alert or back button. Interface file
// "QSHelpCenterViewController"; outlets "webView", "btnClose" ("close:").
class QSHelpCenterViewController : public kitui::ViewController
{
public:
    explicit QSHelpCenterViewController(std::string url);
    static std::shared_ptr<QSHelpCenterViewController> initWithURL(const std::string& url);
    void close();
    void dismissViewControllerAnimated(bool animated, std::function<void()> completion);
    kitui::WebView* webView() const { return outlet<kitui::WebView>("webView"); }

protected:
    void viewDidLoad() override;

private:
    std::string url_;
};

// JSON text safe to place in a script: "<", ">", "&" and the two Unicode
// line separators as escapes.
std::string qsui_scriptJson(const nlohmann::json& value);
// The host (lower case) and port of an address; empty when it has none.
std::string qsui_urlHost(const std::string& url, std::string* port = nullptr);
// Whether the address's host (and port) is in the comma-separated list.
bool qsui_hostListed(const std::string& url, const std::string& hosts);
// Registers the web screens' layouts where none is registered.
void qsui_registerWebLayouts();
