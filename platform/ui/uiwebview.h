#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "uiview.h"

// The web view: loads pages through a fetcher (the kit installs one on the
// engine's network layer), reports to its delegate, keeps a back history
// and shows the page's text. It runs no JavaScript: scripts handed to it are
// recorded, and "document.title" is answered from the page's <title>.
// Redirects are followed here, hop by hop, so the delegate sees each one;
// only http and https are fetched, other schemes reach only shouldStart.
// Navigations a page would start (a link, a form) come from navigate().
// Main thread only.
namespace kitui {

using WebHeaders = std::vector<std::pair<std::string, std::string>>;

struct WebRequest
{
    WebRequest() = default;
    WebRequest(std::string address) : url(std::move(address)) {}

    std::string url;
    std::string method = "GET";
    WebHeaders headers;
    std::string body;
};

struct WebResponse
{
    int status = -1;
    WebHeaders headers; // names as received
    std::string body;
    bool failed = false; // no answer (network, TLS, size cap, refused)
    std::string error;
};

// Fetches one request without following redirects; done runs once, later,
// on the main thread (never inside fetch) unless cancelled.
class WebFetcher
{
public:
    virtual ~WebFetcher() = default;
    virtual uint64_t fetch(const WebRequest& request, std::function<void(WebResponse&&)> done) = 0;
    virtual void cancel(uint64_t id) = 0;
};

// Not owned; null: every load fails.
void setWebFetcher(WebFetcher* fetcher);
WebFetcher* webFetcher();

enum class WebNavigationType { LinkClicked, FormSubmitted, BackForward, Reload, FormResubmitted, Other };

class WebView;

class WebViewDelegate
{
public:
    virtual ~WebViewDelegate() = default;
    virtual bool webViewShouldStart(WebView*, const WebRequest&, WebNavigationType) { return true; }
    virtual void webViewDidStartLoad(WebView*) {}
    virtual void webViewDidFinishLoad(WebView*) {}
    virtual void webViewDidFailLoad(WebView*, int /*code*/, const std::string& /*description*/) {}
};

class WebView : public View
{
public:
    // A load the delegate refused while it was under way (a redirect hop).
    static constexpr int kErrorInterrupted = 102;
    static constexpr int kErrorUnsupportedURL = -1002;
    static constexpr int kErrorNetwork = -1009;
    static constexpr int kErrorTooManyRedirects = -1007;
    static constexpr int kMaxRedirects = 10;

    WebView();
    ~WebView() override;

    // Not owned.
    void setDelegate(WebViewDelegate* delegate) { delegate_ = delegate; }
    WebViewDelegate* delegate() const { return delegate_; }

    void loadRequest(const WebRequest& request) { navigate(request, WebNavigationType::Other); }
    void loadHTMLString(const std::string& html, const std::string& baseURL);
    // A navigation the page starts (tests, or the window host).
    void navigate(const WebRequest& request, WebNavigationType type = WebNavigationType::LinkClicked);
    void stopLoading();
    bool isLoading() const { return fetchId_ != 0; }

    bool canGoBack() const { return index_ > 0; }
    void goBack();

    // The request of the page shown (its last hop); empty before any.
    const WebRequest& request() const { return current_.request; }
    const std::string& html() const { return current_.html; }
    const std::string& title() const { return current_.title; }
    // What is shown: the page's text without tags, scripts and styles.
    const std::string& text() const { return current_.text; }

    // Records the script; answers "document.title", else "".
    std::string stringByEvaluatingJavaScript(const std::string& script);
    const std::vector<std::string>& evaluatedScripts() const { return scripts_; }

    bool opaque() const { return opaque_; }
    void setOpaque(bool opaque) { opaque_ = opaque; }

    // Page helpers, also used by the drawing.
    static std::string titleOf(const std::string& html);
    static std::string textOf(const std::string& html);
    static std::string decodeEntities(const std::string& text);
    // The address a Location value names, relative to base.
    static std::string resolveURL(const std::string& base, const std::string& reference);

private:
    struct Page
    {
        WebRequest request;
        std::string html, title, text;
    };

    void start(const WebRequest& request, int hops, int historyTarget);
    void answered(const WebRequest& request, int hops, int historyTarget, WebResponse&& response);
    void fail(int code, const std::string& description);
    void commit(const WebRequest& request, std::string html, int historyTarget);
    static bool fetchable(const std::string& url);

    WebViewDelegate* delegate_ = nullptr;
    uint64_t fetchId_ = 0;
    std::vector<WebRequest> history_;
    int index_ = -1;
    Page current_;
    std::vector<std::string> scripts_;
    bool opaque_ = true;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace kitui
