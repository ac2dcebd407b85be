#include "uiwebview.h"

#include "uitextmeasure.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace kitui {

namespace {

WebFetcher* gFetcher = nullptr;

std::string lower(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

std::string scheme(const std::string& url)
{
    const auto colon = url.find(':');
    if (colon == std::string::npos)
        return {};
    for (size_t i = 0; i < colon; ++i) {
        const unsigned char c = static_cast<unsigned char>(url[i]);
        if (!std::isalnum(c) && c != '+' && c != '-' && c != '.')
            return {};
    }
    return lower(url.substr(0, colon));
}

void appendUtf8(std::string& out, unsigned long cp)
{
    if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        cp = 0xFFFD;
    out += encodeUtf8(std::u32string(1, static_cast<char32_t>(cp)));
}

constexpr char kBreak = '\x01';

// Runs of white space become one space; block edges (kBreak) one line break.
std::string tidy(const std::string& text)
{
    std::string out;
    bool space = false;
    for (const char c : text) {
        if (c == kBreak) {
            while (!out.empty() && out.back() == ' ')
                out.pop_back();
            if (!out.empty() && out.back() != '\n')
                out += '\n';
            space = false;
        } else if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\n') {
            space = true;
        } else {
            if (space && !out.empty() && out.back() != '\n')
                out += ' ';
            space = false;
            out += c;
        }
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == ' '))
        out.pop_back();
    return out;
}

// The position after the element's closing tag, or the end.
size_t skipElement(const std::string& lowered, size_t from, const std::string& name)
{
    const auto end = lowered.find("</" + name, from);
    if (end == std::string::npos)
        return lowered.size();
    const auto gt = lowered.find('>', end);
    return gt == std::string::npos ? lowered.size() : gt + 1;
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

WebView::WebView() = default;

WebView::~WebView()
{
    *alive_ = false;
    if (fetchId_ != 0 && gFetcher)
        gFetcher->cancel(fetchId_);
}

bool WebView::fetchable(const std::string& url)
{
    const auto s = scheme(url);
    return s == "http" || s == "https";
}

void WebView::navigate(const WebRequest& request, WebNavigationType type)
{
    if (delegate_ && !delegate_->webViewShouldStart(this, request, type))
        return;
    if (!fetchable(request.url))
        return; // custom schemes are the delegate's alone
    stopLoading();
    if (delegate_)
        delegate_->webViewDidStartLoad(this);
    start(request, 0, -1);
}

void WebView::goBack()
{
    if (!canGoBack())
        return;
    const WebRequest previous = history_[index_ - 1];
    if (delegate_ && !delegate_->webViewShouldStart(this, previous, WebNavigationType::BackForward))
        return;
    stopLoading();
    if (delegate_)
        delegate_->webViewDidStartLoad(this);
    if (!fetchable(previous.url)) { // a page given as a string
        commit(previous, current_.html, index_ - 1);
        return;
    }
    start(previous, 0, index_ - 1);
}

void WebView::loadHTMLString(const std::string& html, const std::string& baseURL)
{
    stopLoading();
    WebRequest request;
    request.url = baseURL.empty() ? "about:blank" : baseURL;
    if (delegate_ && !delegate_->webViewShouldStart(this, request, WebNavigationType::Other))
        return;
    if (delegate_)
        delegate_->webViewDidStartLoad(this);
    commit(request, html, -1);
}

void WebView::stopLoading()
{
    if (fetchId_ == 0)
        return;
    if (gFetcher)
        gFetcher->cancel(fetchId_);
    fetchId_ = 0;
}

void WebView::start(const WebRequest& request, int hops, int historyTarget)
{
    if (!gFetcher) {
        fail(kErrorNetwork, "no network");
        return;
    }
    std::weak_ptr<bool> alive = alive_;
    fetchId_ = gFetcher->fetch(request, [this, alive, request, hops, historyTarget](WebResponse&& response) {
        if (alive.expired())
            return;
        fetchId_ = 0;
        answered(request, hops, historyTarget, std::move(response));
    });
}

void WebView::answered(const WebRequest& request, int hops, int historyTarget, WebResponse&& response)
{
    if (response.failed) {
        fail(kErrorNetwork, response.error);
        return;
    }
    if (response.status >= 300 && response.status < 400) {
        std::string location;
        for (const auto& [name, value] : response.headers)
            if (lower(name) == "location")
                location = value;
        if (!location.empty()) {
            if (hops + 1 > kMaxRedirects) {
                fail(kErrorTooManyRedirects, "too many redirects");
                return;
            }
            WebRequest next;
            next.url = resolveURL(request.url, location);
            next.headers = request.headers;
            if (response.status == 307 || response.status == 308) {
                next.method = request.method;
                next.body = request.body;
            }
            if (delegate_ && !delegate_->webViewShouldStart(this, next, WebNavigationType::Other)) {
                fail(kErrorInterrupted, "Frame load interrupted");
                return;
            }
            if (!fetchable(next.url)) {
                fail(kErrorUnsupportedURL, "unsupported URL");
                return;
            }
            start(next, hops + 1, historyTarget);
            return;
        }
    }
    commit(request, std::move(response.body), historyTarget);
}

void WebView::fail(int code, const std::string& description)
{
    fetchId_ = 0;
    if (delegate_)
        delegate_->webViewDidFailLoad(this, code, description);
}

void WebView::commit(const WebRequest& request, std::string html, int historyTarget)
{
    if (historyTarget >= 0) {
        index_ = historyTarget;
        history_[index_] = request;
    } else {
        history_.resize(index_ + 1);
        history_.push_back(request);
        index_ = static_cast<int>(history_.size()) - 1;
    }
    current_.request = request;
    current_.title = titleOf(html);
    current_.text = textOf(html);
    current_.html = std::move(html);
    setNeedsDisplay();
    if (delegate_)
        delegate_->webViewDidFinishLoad(this);
}

std::string WebView::stringByEvaluatingJavaScript(const std::string& script)
{
    scripts_.push_back(script);
    return script == "document.title" ? current_.title : std::string();
}

std::string WebView::titleOf(const std::string& html)
{
    const std::string lowered = lower(html);
    auto open = lowered.find("<title");
    if (open == std::string::npos)
        return {};
    open = lowered.find('>', open);
    if (open == std::string::npos)
        return {};
    const auto close = lowered.find("</title", open);
    std::string title = decodeEntities(html.substr(open + 1, (close == std::string::npos ? html.size() : close) - open - 1));
    std::replace(title.begin(), title.end(), '\n', ' ');
    return tidy(title);
}

std::string WebView::textOf(const std::string& html)
{
    static const char* const kBlocks[] = {"p", "br", "div", "li", "tr", "h1", "h2", "h3", "h4", "h5", "h6",
                                          "ul", "ol", "table", "section", "article", "header", "footer", "hr"};
    const std::string lowered = lower(html);
    std::string raw;
    size_t i = 0;
    while (i < html.size()) {
        if (html[i] != '<') {
            const auto next = html.find('<', i);
            const size_t end = next == std::string::npos ? html.size() : next;
            raw += html.substr(i, end - i);
            i = end;
            continue;
        }
        if (lowered.compare(i, 4, "<!--") == 0) {
            const auto end = lowered.find("-->", i + 4);
            i = end == std::string::npos ? html.size() : end + 3;
            continue;
        }
        const auto gt = html.find('>', i);
        if (gt == std::string::npos)
            break;
        size_t n = i + 1;
        const bool closing = n < html.size() && html[n] == '/';
        if (closing)
            ++n;
        size_t nameEnd = n;
        while (nameEnd < gt && std::isalnum(static_cast<unsigned char>(lowered[nameEnd])))
            ++nameEnd;
        const std::string name = lowered.substr(n, nameEnd - n);
        i = gt + 1;
        if (!closing && (name == "script" || name == "style" || name == "title" || name == "head"))
            i = skipElement(lowered, i, name);
        for (const char* block : kBlocks)
            if (name == block)
                raw += kBreak;
    }
    // Entities decode after the tags are gone, so "&lt;b&gt;" stays text.
    return tidy(decodeEntities(raw));
}

std::string WebView::decodeEntities(const std::string& text)
{
    static const std::pair<const char*, unsigned long> kNamed[] = {
        {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}, {"nbsp", ' '}, {"copy", 0xA9}};
    std::string out;
    size_t i = 0;
    while (i < text.size()) {
        if (text[i] != '&') {
            out += text[i++];
            continue;
        }
        const auto semi = text.find(';', i);
        if (semi == std::string::npos || semi - i > 10) {
            out += text[i++];
            continue;
        }
        const std::string name = text.substr(i + 1, semi - i - 1);
        bool done = false;
        if (name.size() > 1 && name[0] == '#') {
            const bool hex = name[1] == 'x' || name[1] == 'X';
            const std::string digits = name.substr(hex ? 2 : 1);
            const bool valid = !digits.empty() && std::all_of(digits.begin(), digits.end(), [hex](char c) {
                return hex ? std::isxdigit(static_cast<unsigned char>(c)) : std::isdigit(static_cast<unsigned char>(c));
            });
            if (valid) {
                appendUtf8(out, std::strtoul(digits.c_str(), nullptr, hex ? 16 : 10));
                done = true;
            }
        } else {
            for (const auto& [entity, cp] : kNamed)
                if (name == entity) {
                    appendUtf8(out, cp);
                    done = true;
                }
        }
        if (done) {
            i = semi + 1;
        } else {
            out += text[i++];
        }
    }
    return out;
}

std::string WebView::resolveURL(const std::string& base, const std::string& reference)
{
    if (!scheme(reference).empty())
        return reference;
    const std::string baseScheme = scheme(base);
    const auto authorityStart = baseScheme.size() + 3; // "scheme://"
    if (reference.rfind("//", 0) == 0)
        return baseScheme + ":" + reference;
    const auto pathStart = base.find('/', authorityStart);
    const std::string origin = pathStart == std::string::npos ? base : base.substr(0, pathStart);
    if (!reference.empty() && reference[0] == '/')
        return origin + reference;
    std::string path = pathStart == std::string::npos ? "/" : base.substr(pathStart);
    path = path.substr(0, path.find_first_of("?#"));
    if (reference.empty() || reference[0] == '?')
        return origin + path + reference;
    return origin + path.substr(0, path.rfind('/') + 1) + reference;
}

} // namespace kitui
