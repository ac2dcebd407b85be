#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "uicontrols.h"

// The web view: a page of a web engine (WebKit, behind the small WebPage
// interface below) shown as a view. It reports to its delegate on the main
// thread: shouldStart for every navigation and every redirect hop, then
// didStart, didFinish or didFail. It shows only trusted pages (the
// settings' trust rule): a link to any other page opens in the user's
// browser, custom schemes reach only shouldStart and are never loaded.
// Frames come from the page as premultiplied BGRA pixels (FrameSource),
// input from the window (touches, wheel, the key focus). Main thread only.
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

// Fetches one request without following redirects (the kit's banner
// pictures); done runs once, later, on the main thread unless cancelled.
class WebFetcher
{
public:
    virtual ~WebFetcher() = default;
    virtual uint64_t fetch(const WebRequest& request, std::function<void(WebResponse&&)> done) = 0;
    virtual void cancel(uint64_t id) = 0;
};

// Not owned; null: every fetch fails.
void setWebFetcher(WebFetcher* fetcher);
WebFetcher* webFetcher();

enum class WebNavigationType { LinkClicked, FormSubmitted, BackForward, Reload, FormResubmitted, Other };

// What a page engine tells its view, on the main thread.
class WebPageClient
{
public:
    virtual ~WebPageClient() = default;
    // Before every navigation and redirect hop; byUser: a link or form the
    // user used (not a frame or script of the page's own); false: it is not
    // loaded.
    virtual bool pageShouldNavigate(const WebRequest& request, WebNavigationType type, bool redirect,
                                    bool byUser) = 0;
    virtual void pageStarted() = 0;
    // The load's first answer came: the page now shows what it loads.
    virtual void pageCommitted() {}
    virtual void pageFinished() = 0;
    virtual void pageFailed(int code, const std::string& description) = 0;
    // A new frame; the page sends the next one after frameDone().
    virtual void pageFrame(std::shared_ptr<const PixelBuffer> frame) = 0;
    // The page's process ended (crashed or killed); a load brings it back.
    virtual void pageEnded() = 0;
};

// One page of the engine. Sizes and positions in pixels of the page.
class WebPage
{
public:
    virtual ~WebPage() = default;
    // Reports to another client from now on (a page made ahead of its view).
    virtual void setClient(WebPageClient& client) = 0;
    // Made ahead of its view: starts the engine's processes with an empty
    // page of its own, of which nothing is reported; a load asked meanwhile
    // runs once it is shown.
    virtual void prepare() = 0;
    virtual void load(const WebRequest& request) = 0;
    virtual void loadHTML(const std::string& html, const std::string& baseURL) = 0;
    virtual void stop() = 0;
    // Stops and forgets the client: nothing more is reported.
    virtual void close() = 0;
    virtual bool canGoBack() const = 0;
    virtual void goBack() = 0;
    // The address of the page shown (its last hop), its title.
    virtual std::string url() const = 0;
    virtual std::string title() const = 0;
    // The result as text; nothing when the script failed or the page went.
    virtual void runScript(const std::string& script, std::function<void(std::optional<std::string>)> done) = 0;
    virtual void setSize(int width, int height) = 0;
    virtual void setTransparent(bool transparent) = 0;
    virtual void frameDone() = 0;
    // The pointer moved, or its button went down (Began) or up (Ended,
    // Cancelled).
    virtual void pointer(TouchPhase phase, int x, int y) = 0;
    // dx, dy in lines, positive right and down.
    virtual void wheel(int x, int y, float dx, float dy) = 0;
    // Typed text; while a composition runs, it ends it with this text.
    virtual void text(const std::string& utf8) = 0;
    virtual void key(const KeyPress& key) = 0;
    // The input method's text being composed, shown in the focused field;
    // empty: the composition ends without text.
    virtual void compose(const std::string& utf8) = 0;
    // Whether the page has the keyboard, as a browser tells its tab: a
    // focused page's document has the focus (its own focus, Tab through its
    // links and fields); an unfocused one is blurred. A new page is not.
    virtual void setFocused(bool focused) = 0;
};

// Makes pages; null with an error when the engine cannot start.
using WebPageFactory =
    std::function<std::unique_ptr<WebPage>(WebPageClient& client, int width, int height, std::string* error)>;
// Tests put their own in place; empty: the WebKit engine.
void setWebPageFactory(WebPageFactory factory);
const WebPageFactory& webPageFactory();

// What the views may show, from the kit's settings.
struct WebTrust
{
    // Whether a page at the address may be shown (http and https only).
    std::function<bool(const std::string& url)> trusted;
    // Opens an address in the user's browser.
    std::function<void(const std::string& url)> openExternally;
    // PEM file of the CA a page's certificate may also verify against.
    std::string caFile;
};
void setWebTrust(WebTrust trust);
const WebTrust& webTrust();

// How long a load may run, in seconds of the view layer's clock (60, as a
// request's default on the platform, until set). A load that got no answer
// by then fails as timed out; one whose page shows already is stopped and
// ends as finished, without what is still missing. Without it, a server
// that never answers keeps the loading view, which takes every touch, for
// good. The time runs from the ask until the engine takes the load (a load
// that never starts fails too), then again from there and from its start.
void setWebLoadTimeout(double seconds);
double webLoadTimeout();

// Once a frame on the main thread: runs the engine's pending work (network
// answers, frames, script results, the delegates' calls) within a few
// milliseconds. Nothing happens before the first page was made.
void webEngineTick();
// Asks for a page made ahead (when the kit starts), so that the first
// view that needs a page takes it ready: the engine starts at the next
// tick instead of at the first page. From then on each view that takes it
// gets the next one made ahead, once no view is loading (an idle web
// process meanwhile). Any thread.
void webEngineWarmUp();
// No page is made ahead any more until the next warm-up; the one made ends.
void webEngineCoolDown();
// Ends every page and the engine's processes; no page can be made after.
void webEngineShutdown();
// The game's window lost or regained the system's keyboard focus: a page
// blurs meanwhile, as a browser's does behind another window, and takes the
// focus back if it still has the keyboard. Main thread.
void webEngineSetWindowActive(bool active);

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

class WebView : public View, public FrameSource, private WebPageClient
{
public:
    // A load stopped by the delegate, the trust rule or a new load.
    static constexpr int kErrorInterrupted = 102;
    // A port the engine never connects to.
    static constexpr int kErrorRestrictedPort = 103;
    static constexpr int kErrorTimedOut = -1001;
    static constexpr int kErrorUnsupportedURL = -1002;
    static constexpr int kErrorNetwork = -1009;
    static constexpr int kErrorUntrustedCertificate = -1202;
    // The engine could not start, or the page's process ended.
    static constexpr int kErrorEngine = -1;

    explicit WebView(Rect frame = {});
    ~WebView() override;

    // Not owned.
    void setDelegate(WebViewDelegate* delegate) { delegate_ = delegate; }
    WebViewDelegate* delegate() const { return delegate_; }

    void loadRequest(const WebRequest& request);
    void loadHTMLString(const std::string& html, const std::string& baseURL);
    // A navigation as the page would start it (a link): the same decision,
    // then the load.
    void navigate(const WebRequest& request, WebNavigationType type = WebNavigationType::LinkClicked);
    void stopLoading();
    bool isLoading() const { return loading_; }
    void reload();

    bool canGoBack() const;
    void goBack();

    // The address of the page shown; empty before any.
    std::string url() const;
    std::string title() const;

    // Runs the script in the page; done (optional) gets its result as text.
    void evaluateJavaScript(const std::string& script,
                            std::function<void(std::optional<std::string>)> done = {});

    bool opaque() const { return opaque_; }
    void setOpaque(bool opaque);

    // The engine's page; null until the first load.
    WebPage* page() const { return page_.get(); }

    const std::shared_ptr<const PixelBuffer>& pixels() const override { return frame_; }
    uint64_t pixelsVersion() const override { return frameVersion_; }
    void frameTaken(uint64_t version) const override;
    void framePresented(uint64_t version) const override;

    void touch(TouchPhase phase, Point windowPoint) override;
    bool scrollWheel(Point windowPoint, float dx, float dy) override;
    void keyText(const std::string& text) override;
    void keyPress(const KeyPress& key) override;
    void keyComposition(const std::string& text) override;
    bool composing() const override { return !composition_.empty(); }
    bool takesText() const override { return true; }
    // A page takes the repeats a browser's page does; Escape is its screen's.
    bool takesRepeat(const KeyPress& key) const override { return key.key != Key::Escape; }

    // The view's share of webEngineTick.
    void tick();

private:
    friend void webEngineShutdown();
    friend void webEngineTick();
    friend void webEngineSetWindowActive(bool active);

    bool pageShouldNavigate(const WebRequest& request, WebNavigationType type, bool redirect,
                            bool byUser) override;
    // The decision itself: the delegate's, then the trust rule.
    bool decide(const WebRequest& request, WebNavigationType type, bool redirect, bool byUser);
    void pageStarted() override;
    void pageCommitted() override;
    void pageFinished() override;
    void pageFailed(int code, const std::string& description) override;
    void pageFrame(std::shared_ptr<const PixelBuffer> frame) override;
    void pageEnded() override;

    // The page, made at the first use; null when the engine failed (the
    // load then fails).
    WebPage* ensurePage();
    void failLater(int code, std::string description);
    // The load's time-out: armed when a load is asked or starts, disarmed
    // when it ends.
    void armTimeout();
    void disarmTimeout();
    void timedOut();
    Point pagePoint(Point windowPoint) const;
    void acknowledge() const;
    // The page has the keyboard while the view is where the window's keys
    // go (keyTarget): told when that changes.
    void syncFocus();

    WebViewDelegate* delegate_ = nullptr;
    std::unique_ptr<WebPage> page_;
    bool loading_ = false;
    // A load asked and not yet ended (from the ask on, before it starts).
    bool busy_ = false;
    bool committed_ = false;
    uint64_t timeoutTask_ = 0;
    // The page's own end of a load that timed out: not reported again.
    bool timedOut_ = false;
    // The decision being made scheduled the load's failure.
    bool failing_ = false;
    bool opaque_ = true;
    // The view's own load (not a page's navigation) waiting for its decision.
    bool ownLoad_ = false;
    // The address a string page is given; loaded without the trust rule.
    std::optional<std::string> htmlBase_;
    // The kind of the navigation navigate() started, for its decision.
    std::optional<WebNavigationType> navigationType_;
    int pageWidth_ = 0, pageHeight_ = 0;
    std::shared_ptr<const PixelBuffer> frame_;
    uint64_t frameVersion_ = 0;
    // The frame's acknowledgement: due, placed for drawing (then it waits for
    // the present, at most a few ticks).
    mutable bool ackDue_ = false;
    mutable int takenTicks_ = -1;
    bool tracking_ = false;
    // What the page was told: -1 nothing yet, else whether it is focused.
    int pageFocused_ = -1;
    // The input method's text being composed in the page.
    std::string composition_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace kitui
