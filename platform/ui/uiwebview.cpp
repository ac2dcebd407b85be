#include "uiwebview.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <cstdio>

#include "uiclock.h"
#include "uitextinput.h"
#include "uiwindow.h"
#include "webkitpage.h"

namespace kitui {

namespace {

WebFetcher* gFetcher = nullptr;
bool gShutDown = false;
bool gWindowActive = true;

// The page made ahead when the kit starts, until a view takes it: its
// frames are shown by nobody, so it may draw on.
struct WarmPage final : WebPageClient
{
    bool pageShouldNavigate(const WebRequest&, WebNavigationType, bool, bool) override { return false; }
    void pageStarted() override {}
    void pageFinished() override {}
    void pageFailed(int, const std::string&) override {}
    void pageFrame(std::shared_ptr<const PixelBuffer>) override
    {
        if (page)
            page->frameDone();
    }
    void pageEnded() override {}

    std::unique_ptr<WebPage> page;
    int width = 0, height = 0;
};

// Never destroyed: webEngineShutdown ends the pages, nothing of the view
// layer is left for the exit handlers.
struct Engine
{
    WebPageFactory factory;
    WebTrust trust;
    // Views alive, for the engine's tick.
    std::vector<WebView*> views;
    // Pages of views that went, ended at the next tick (never inside one of
    // their own callbacks).
    std::vector<std::unique_ptr<WebPage>> retired;
    WarmPage warm;
};

Engine& engine()
{
    static auto* e = new Engine;
    return *e;
}

// Asked for when the kit starts; from then on a page made ahead waits for
// each next view: one is made again once a view took the last and no view
// is loading (so it never slows the page being shown).
std::atomic<bool> gWarmWanted{false};
bool gKeepWarm = false;
double gLoadTimeout = 60;

std::unique_ptr<WebPage> makePage(WebPageClient& client, int width, int height, std::string* error)
{
    const WebPageFactory& factory = engine().factory;
    return factory ? factory(client, width, height, error) : webkitpage_create(client, width, height, error);
}

std::string schemeOf(const std::string& url)
{
    const auto colon = url.find(':');
    if (colon == std::string::npos || colon == 0)
        return {};
    std::string scheme = url.substr(0, colon);
    for (char& c : scheme) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (!std::isalnum(u) && c != '+' && c != '-' && c != '.')
            return {};
        c = static_cast<char>(std::tolower(u));
    }
    return scheme;
}

} // namespace

void setWebFetcher(WebFetcher* fetcher)
{
    gFetcher = fetcher;
}

WebFetcher* webFetcher()
{
    return gFetcher;
}

void setWebPageFactory(WebPageFactory factory)
{
    // A page made ahead by the previous factory is not one of the new one's.
    Engine& e = engine();
    if (e.warm.page) {
        e.warm.page->close();
        e.retired.push_back(std::move(e.warm.page));
    }
    e.factory = std::move(factory);
}

const WebPageFactory& webPageFactory()
{
    return engine().factory;
}

void setWebTrust(WebTrust trust)
{
    engine().trust = std::move(trust);
}

const WebTrust& webTrust()
{
    return engine().trust;
}

void setWebLoadTimeout(double seconds)
{
    gLoadTimeout = seconds;
}

double webLoadTimeout()
{
    return gLoadTimeout;
}

void webEngineWarmUp()
{
    gWarmWanted = true;
}

void webEngineCoolDown()
{
    gWarmWanted = false;
    gKeepWarm = false;
    Engine& e = engine();
    if (e.warm.page) {
        e.warm.page->close();
        e.retired.push_back(std::move(e.warm.page));
    }
}

void webEngineTick()
{
    Engine& e = engine();
    e.retired.clear();
    if (gWarmWanted.exchange(false))
        gKeepWarm = true;
    if (gKeepWarm && !gShutDown && !e.warm.page &&
        std::none_of(e.views.begin(), e.views.end(), [](const WebView* view) { return view->busy_; })) {
        // The size a screen's page is likely to have: the window's.
        const std::shared_ptr<Window> window = mainWindow();
        e.warm.width = window ? std::max(1, static_cast<int>(std::lround(window->bounds().width))) : 320;
        e.warm.height = window ? std::max(1, static_cast<int>(std::lround(window->bounds().height))) : 480;
        std::string error;
        // A failure is the first view's to report.
        e.warm.page = makePage(e.warm, e.warm.width, e.warm.height, &error);
        if (e.warm.page)
            e.warm.page->prepare();
    }
    // Before the engine's work: a frame that came in the last tick has had
    // its chance to be placed for drawing.
    for (size_t i = 0; i < e.views.size(); ++i)
        e.views[i]->tick();
    webkitpage_pump();
}

void webEngineSetWindowActive(bool active)
{
    gWindowActive = active;
    for (WebView* view : engine().views)
        view->syncFocus();
}

void webEngineShutdown()
{
    gShutDown = true;
    Engine& e = engine();
    e.retired.clear();
    if (e.warm.page) {
        e.warm.page->close();
        e.warm.page.reset();
    }
    for (WebView* view : e.views) {
        if (view->page_) {
            view->page_->close();
            view->page_.reset();
        }
        view->loading_ = false;
    }
    webkitpage_shutdown();
}

WebView::WebView(Rect frame) : View(frame)
{
    engine().views.push_back(this);
}

WebView::~WebView()
{
    *alive_ = false;
    disarmTimeout();
    std::vector<WebView*>& views = engine().views;
    views.erase(std::remove(views.begin(), views.end(), this), views.end());
    if (page_) {
        page_->close();
        engine().retired.push_back(std::move(page_));
    }
}

WebPage* WebView::ensurePage()
{
    if (page_)
        return page_.get();
    if (gShutDown)
        return nullptr;
    pageWidth_ = std::max(1, static_cast<int>(std::lround(frame().width)));
    pageHeight_ = std::max(1, static_cast<int>(std::lround(frame().height)));
    std::string error;
    WarmPage& warm = engine().warm;
    if (warm.page) {
        // The page made ahead: its engine and processes are running. The
        // next view gets one made ahead too, once this one's page is in.
        page_ = std::move(warm.page);
        page_->setClient(*this);
        if (warm.width != pageWidth_ || warm.height != pageHeight_)
            page_->setSize(pageWidth_, pageHeight_);
    } else {
        page_ = makePage(*this, pageWidth_, pageHeight_, &error);
    }
    if (!page_) {
        std::fprintf(stderr, "the web view cannot show pages: %s\n", error.c_str());
        return nullptr;
    }
    pageFocused_ = -1;
    page_->setTransparent(!opaque_);
    syncFocus();
    return page_.get();
}

void WebView::failLater(int code, std::string description)
{
    std::weak_ptr<bool> alive = alive_;
    clock().schedule(0, [this, alive, code, description = std::move(description)] {
        if (alive.expired())
            return;
        loading_ = false;
        busy_ = false;
        disarmTimeout();
        if (delegate_)
            delegate_->webViewDidFailLoad(this, code, description);
    });
}

void WebView::armTimeout()
{
    disarmTimeout();
    busy_ = true;
    if (gLoadTimeout <= 0)
        return;
    std::weak_ptr<bool> alive = alive_;
    timeoutTask_ = clock().schedule(gLoadTimeout, [this, alive] {
        if (alive.expired())
            return;
        timeoutTask_ = 0;
        timedOut();
    });
}

void WebView::disarmTimeout()
{
    if (timeoutTask_)
        clock().cancel(timeoutTask_);
    timeoutTask_ = 0;
}

void WebView::timedOut()
{
    if (!busy_ || !page_)
        return;
    busy_ = false;
    loading_ = false;
    // The page's own end of the stopped load is this one's: not reported.
    timedOut_ = true;
    ownLoad_ = false;
    page_->stop();
    if (!delegate_)
        return;
    if (committed_)
        delegate_->webViewDidFinishLoad(this);
    else
        delegate_->webViewDidFailLoad(this, kErrorTimedOut, "the request timed out");
}

void WebView::loadRequest(const WebRequest& request)
{
    WebPage* page = ensurePage();
    if (!page) {
        failLater(kErrorEngine, "no web engine");
        return;
    }
    committed_ = false;
    armTimeout();
    ownLoad_ = true;
    htmlBase_.reset();
    navigationType_.reset();
    page->load(request);
}

void WebView::loadHTMLString(const std::string& html, const std::string& baseURL)
{
    WebPage* page = ensurePage();
    if (!page) {
        failLater(kErrorEngine, "no web engine");
        return;
    }
    committed_ = false;
    armTimeout();
    ownLoad_ = true;
    navigationType_.reset();
    htmlBase_ = baseURL.empty() ? std::string("about:blank") : baseURL;
    page->loadHTML(html, *htmlBase_);
}

void WebView::navigate(const WebRequest& request, WebNavigationType type)
{
    WebPage* page = ensurePage();
    if (!page)
        return;
    ownLoad_ = false;
    htmlBase_.reset();
    navigationType_ = type;
    page->load(request);
}

void WebView::stopLoading()
{
    disarmTimeout();
    busy_ = false;
    ownLoad_ = false;
    if (page_)
        page_->stop();
}

void WebView::reload()
{
    if (page_ && !page_->url().empty())
        loadRequest(WebRequest(page_->url()));
}

bool WebView::canGoBack() const
{
    return page_ && page_->canGoBack();
}

void WebView::goBack()
{
    if (canGoBack())
        page_->goBack();
}

std::string WebView::url() const
{
    return page_ ? page_->url() : std::string();
}

std::string WebView::title() const
{
    return page_ ? page_->title() : std::string();
}

void WebView::evaluateJavaScript(const std::string& script, std::function<void(std::optional<std::string>)> done)
{
    if (!page_) {
        if (done)
            done(std::nullopt);
        return;
    }
    std::weak_ptr<bool> alive = alive_;
    page_->runScript(script, [alive, done = std::move(done)](std::optional<std::string> result) {
        if (done && !alive.expired())
            done(std::move(result));
    });
}

void WebView::setOpaque(bool opaque)
{
    opaque_ = opaque;
    if (page_)
        page_->setTransparent(!opaque);
}

bool WebView::pageShouldNavigate(const WebRequest& request, WebNavigationType type, bool redirect, bool byUser)
{
    const bool own = ownLoad_ && !redirect;
    const bool allowed = decide(request, type, redirect, byUser);
    // The view's own load refused without a failure (the delegate's
    // choice): it ends here, as on the platform, and nothing times out.
    if (own && !allowed && !failing_) {
        disarmTimeout();
        busy_ = false;
    }
    // The engine, started at last, takes the load now: its time runs from
    // here, not from the engine's start, which a busy machine stretches.
    if (own && allowed && busy_)
        armTimeout();
    failing_ = false;
    return allowed;
}

bool WebView::decide(const WebRequest& request, WebNavigationType type, bool redirect, bool byUser)
{
    if (navigationType_ && !redirect) {
        type = *navigationType_;
        byUser = true;
        navigationType_.reset();
    }
    const bool own = ownLoad_ && !redirect;
    if (own)
        ownLoad_ = false;
    if (delegate_ && !delegate_->webViewShouldStart(this, request, type))
        return false;
    if (own && htmlBase_ && request.url == *htmlBase_)
        return true; // the view's own page, given as a string
    const std::string scheme = schemeOf(request.url);
    if (request.url == "about:blank")
        return true;
    if (scheme != "http" && scheme != "https") {
        // Custom schemes are the delegate's alone.
        if (own) {
            failing_ = true;
            failLater(kErrorUnsupportedURL, "unsupported URL");
        }
        return false;
    }
    const WebTrust& trust = engine().trust;
    if (!trust.trusted || !trust.trusted(request.url)) {
        // Only the kit's own pages show here; the others in the browser.
        if ((byUser || redirect || own) && trust.openExternally)
            trust.openExternally(request.url);
        if (own) {
            failing_ = true;
            failLater(kErrorInterrupted, "the page opens in the browser");
        }
        return false;
    }
    return true;
}

void WebView::pageStarted()
{
    timedOut_ = false;
    committed_ = false;
    loading_ = true;
    armTimeout();
    if (delegate_)
        delegate_->webViewDidStartLoad(this);
}

void WebView::pageCommitted()
{
    committed_ = true;
}

void WebView::pageFinished()
{
    if (std::exchange(timedOut_, false))
        return;
    loading_ = false;
    busy_ = false;
    disarmTimeout();
    if (delegate_)
        delegate_->webViewDidFinishLoad(this);
}

void WebView::pageFailed(int code, const std::string& description)
{
    if (std::exchange(timedOut_, false))
        return;
    loading_ = false;
    busy_ = false;
    disarmTimeout();
    if (delegate_)
        delegate_->webViewDidFailLoad(this, code, description);
}

void WebView::pageFrame(std::shared_ptr<const PixelBuffer> frame)
{
    frame_ = std::move(frame);
    frameVersion_ = newFrameVersion();
    ackDue_ = true;
    takenTicks_ = -1;
}

void WebView::pageEnded()
{
    ackDue_ = false;
    takenTicks_ = -1;
    failLater(kErrorEngine, "the page's process ended");
}

void WebView::acknowledge() const
{
    ackDue_ = false;
    takenTicks_ = -1;
    if (page_)
        page_->frameDone();
}

void WebView::frameTaken(uint64_t version) const
{
    if (ackDue_ && version == frameVersion_ && takenTicks_ < 0)
        takenTicks_ = 0;
}

void WebView::framePresented(uint64_t version) const
{
    if (ackDue_ && version == frameVersion_)
        acknowledge();
}

void WebView::tick()
{
    if (!page_)
        return;
    const int w = std::max(1, static_cast<int>(std::lround(frame().width)));
    const int h = std::max(1, static_cast<int>(std::lround(frame().height)));
    if (w != pageWidth_ || h != pageHeight_) {
        pageWidth_ = w;
        pageHeight_ = h;
        page_->setSize(w, h);
    }
    // A frame nothing draws (headless, or a view off screen) is taken as
    // shown; one placed for drawing waits for its present, a few ticks at
    // most (its view may have gone from the screen meanwhile).
    if (ackDue_ && (takenTicks_ < 0 || ++takenTicks_ > 3))
        acknowledge();
    // Covered by a dialog or a loading view, gone from the window, or the
    // window without the system's focus: the page blurs, as a browser's tab
    // does behind another window.
    syncFocus();
}

void WebView::syncFocus()
{
    if (!page_)
        return;
    const int focused = gWindowActive && keyTarget() == this ? 1 : 0;
    if (focused == pageFocused_)
        return;
    pageFocused_ = focused;
    page_->setFocused(focused != 0);
}

Point WebView::pagePoint(Point windowPoint) const
{
    const Point origin = convertToWindow({0, 0});
    return {windowPoint.x - origin.x, windowPoint.y - origin.y};
}

void WebView::touch(TouchPhase phase, Point windowPoint)
{
    if (!page_)
        return;
    const Point p = pagePoint(windowPoint);
    const int x = static_cast<int>(std::lround(p.x)), y = static_cast<int>(std::lround(p.y));
    switch (phase) {
    case TouchPhase::Began:
        // The keyboard now goes to the page, no longer to a kit field.
        if (TextInput* responder = firstResponder())
            responder->resignFirstResponder();
        setKeyFocus(this);
        syncFocus();
        tracking_ = true;
        page_->pointer(TouchPhase::Moved, x, y);
        page_->pointer(TouchPhase::Began, x, y);
        break;
    case TouchPhase::Moved:
        if (tracking_)
            page_->pointer(TouchPhase::Moved, x, y);
        break;
    case TouchPhase::Ended:
    case TouchPhase::Cancelled:
        if (tracking_)
            page_->pointer(phase, x, y);
        tracking_ = false;
        break;
    }
}

bool WebView::scrollWheel(Point windowPoint, float dx, float dy)
{
    if (!page_)
        return true;
    const Point p = pagePoint(windowPoint);
    page_->wheel(static_cast<int>(std::lround(p.x)), static_cast<int>(std::lround(p.y)), dx, dy);
    return true;
}

void WebView::keyText(const std::string& text)
{
    composition_.clear();
    if (!page_)
        return;
    syncFocus();
    page_->text(text);
}

void WebView::keyPress(const KeyPress& key)
{
    if (!page_)
        return;
    syncFocus();
    // Return commits the input method's composition before the page acts
    // on it (a form sent with the syllable, a link followed once), as in a
    // browser; the input method's own commit, which comes after the key,
    // is then dropped.
    if (key.pressed && key.key == Key::Return && !composition_.empty()) {
        const std::string composed = std::move(composition_);
        composition_.clear();
        page_->text(composed);
        expectLateCommit(composed);
    }
    page_->key(key);
}

void WebView::keyComposition(const std::string& text)
{
    composition_ = text;
    if (!page_)
        return;
    syncFocus();
    page_->compose(text);
}

} // namespace kitui
