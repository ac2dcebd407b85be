#include "scriptedwebfetcher.h"
#include "uiwebview.h"

#include <gtest/gtest.h>

namespace kitui {
namespace {

struct Recorder : WebViewDelegate
{
    std::vector<std::string> log;
    std::string refuse; // addresses containing it are refused
    bool webViewShouldStart(WebView*, const WebRequest& r, WebNavigationType type) override
    {
        log.push_back("should " + r.url + (type == WebNavigationType::LinkClicked ? " link" : ""));
        return refuse.empty() || r.url.find(refuse) == std::string::npos;
    }
    void webViewDidStartLoad(WebView*) override { log.push_back("start"); }
    void webViewDidFinishLoad(WebView* v) override { log.push_back("finish " + v->request().url); }
    void webViewDidFailLoad(WebView*, int code, const std::string&) override
    {
        log.push_back("fail " + std::to_string(code));
    }
};

TEST(UiWebView, ShowsThePagesTextWithoutMarkup)
{
    const std::string html = "<html><head><title>Tom &amp; Jerry</title><style>p{color:red}</style>"
                             "<script>var a = '<p>no</p>';</script></head>"
                             "<body><h1>Terms</h1><!-- hidden --><p>One &lt;b&gt; two&nbsp;&#x41;&#66;</p>"
                             "<p>Line\n   wrapped</p>&bogus; &#xZZ;</body></html>";
    EXPECT_EQ(WebView::titleOf(html), "Tom & Jerry");
    EXPECT_EQ(WebView::textOf(html), "Terms\nOne <b> two AB\nLine wrapped\n&bogus; &#xZZ;");
    EXPECT_EQ(WebView::decodeEntities("&#128512;&#0;"), "\xF0\x9F\x98\x80\xEF\xBF\xBD");
}

TEST(UiWebView, ResolvesRedirectAddresses)
{
    const struct
    {
        const char* base;
        const char* ref;
        const char* want;
    } cases[] = {
        {"https://a.test/x/y?q=1", "z", "https://a.test/x/z"},
        {"https://a.test/x/y", "/root", "https://a.test/root"},
        {"https://a.test/x/y", "//b.test/p", "https://b.test/p"},
        {"https://a.test", "p", "https://a.test/p"},
        {"https://a.test/x/y", "?k=v", "https://a.test/x/y?k=v"},
        {"https://a.test/x", "myapp://cb?t=1", "myapp://cb?t=1"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WebView::resolveURL(c.base, c.ref), c.want) << c.base << " + " << c.ref;
}

TEST(UiWebView, FollowsRedirectsAskingTheDelegateAtEachHop)
{
    ScriptedWebFetcher net;
    net.redirect("https://a.test/1", "/2");
    net.redirect("https://a.test/2", "https://b.test/3");
    net.page("https://b.test/3", "<title>Done</title><p>Here</p>");
    WebView web;
    Recorder rec;
    web.setDelegate(&rec);
    WebRequest r;
    r.url = "https://a.test/1";
    r.headers = {{"x-h", "v"}};
    web.loadRequest(r);
    EXPECT_TRUE(web.isLoading());
    net.deliver();
    EXPECT_EQ(rec.log, (std::vector<std::string>{"should https://a.test/1", "start", "should https://a.test/2",
                                                 "should https://b.test/3", "finish https://b.test/3"}));
    EXPECT_EQ(net.requests.back().headers, r.headers);
    EXPECT_EQ(web.text(), "Here");
    EXPECT_EQ(web.stringByEvaluatingJavaScript("document.title"), "Done");
    EXPECT_EQ(web.stringByEvaluatingJavaScript("x = 1"), "");
    EXPECT_EQ(web.evaluatedScripts().size(), 2u);
    EXPECT_FALSE(web.canGoBack());

    // A hop the delegate refuses ends the load with 102, unfetched.
    rec.log.clear();
    rec.refuse = "cb";
    net.redirect("https://a.test/4", "myapp://cb?oauth_token=T");
    r.url = "https://a.test/4";
    web.loadRequest(r);
    net.deliver();
    EXPECT_EQ(rec.log.back(), "fail 102");
    EXPECT_EQ(net.urls().back(), "https://a.test/4");
    EXPECT_EQ(web.request().url, "https://b.test/3");

    // Custom schemes reach only the delegate; an allowed redirect to one fails.
    rec.log.clear();
    rec.refuse.clear();
    const size_t fetched = net.requests.size();
    r.url = "qsbanner://clickimg";
    web.navigate(r);
    EXPECT_EQ(rec.log, (std::vector<std::string>{"should qsbanner://clickimg link"}));
    EXPECT_EQ(net.requests.size(), fetched);
    web.loadRequest({"https://a.test/4"});
    net.deliver();
    EXPECT_EQ(rec.log.back(), "fail " + std::to_string(WebView::kErrorUnsupportedURL));
}

TEST(UiWebView, RedirectLoopsAndFailuresReportErrors)
{
    ScriptedWebFetcher net;
    net.redirect("https://a.test/loop", "/loop");
    WebView web;
    Recorder rec;
    web.setDelegate(&rec);
    web.loadRequest({"https://a.test/loop"});
    net.deliver();
    EXPECT_EQ(rec.log.back(), "fail " + std::to_string(WebView::kErrorTooManyRedirects));
    EXPECT_EQ(net.requests.size(), static_cast<size_t>(WebView::kMaxRedirects + 1));
    web.loadRequest({"https://a.test/missing"});
    net.deliver();
    EXPECT_EQ(rec.log.back(), "fail " + std::to_string(WebView::kErrorNetwork));
    EXPECT_FALSE(web.isLoading());
}

TEST(UiWebView, BackHistoryAndStrings)
{
    ScriptedWebFetcher net;
    net.page("https://a.test/1", "<p>one</p>");
    net.page("https://a.test/2", "<p>two</p>");
    WebView web;
    Recorder rec;
    web.setDelegate(&rec);
    web.loadRequest({"https://a.test/1"});
    net.deliver();
    web.navigate({"https://a.test/2"});
    net.deliver();
    ASSERT_TRUE(web.canGoBack());
    web.goBack();
    net.deliver();
    EXPECT_EQ(web.text(), "one");
    EXPECT_FALSE(web.canGoBack());
    // A new page after going back drops the forward entries.
    web.loadHTMLString("<b>local</b>", "");
    EXPECT_EQ(web.text(), "local");
    EXPECT_EQ(web.request().url, "about:blank");
    EXPECT_TRUE(web.canGoBack());

    // A load still under way when the view goes is dropped.
    auto gone = std::make_unique<WebView>();
    gone->loadRequest({"https://a.test/1"});
    gone.reset();
    EXPECT_TRUE(net.pending.empty());
}

} // namespace
} // namespace kitui
