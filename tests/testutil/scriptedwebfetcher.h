/*
 * Stands in for the kit's web fetcher and web page factory while one object lives, so web views
 * get Page objects and fetches land here. Plain fetches wait in pending by id and page loads wait
 * in pagesPending; none is answered until deliver(), which looks each address up in answers and
 * fails any address not in the table. A Page asks its client's pageShouldNavigate before every
 * load and reports pageStarted. On the answer it fails, follows a 3xx Location through a second
 * decision, or adds the HTML to its history and reports pageFinished.
 */
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "uiwebview.h"

// A stand-in network for the kit's web views and banner pictures, answering
// from a table of addresses when the test says: requests wait until
// deliver(); unknown addresses fail. Web views get scripted pages (no
// engine): a page asks its view's decision at once, fetches here, and shows
// the answer's HTML; scripts are recorded and "document.title" answered
// from the page's <title>.
class ScriptedWebFetcher : public kitui::WebFetcher
{
public:
    class Page : public kitui::WebPage
    {
    public:
        // history holds (address, HTML) pairs and index marks the shown entry; -1 means nothing
        // has loaded.
        Page(ScriptedWebFetcher& net, kitui::WebPageClient& client) : net_(&net), client_(&client) {}

        void setClient(kitui::WebPageClient& client) override { client_ = &client; }
        void prepare() override {}
        void load(const kitui::WebRequest& request) override
        {
            // A closed page or a refused decision loads nothing and reports nothing.
            if (!client_ || !client_->pageShouldNavigate(request, kitui::WebNavigationType::Other, false, false))
                return;
            client_->pageStarted();
            net_->startPage(this, request);
        }
        void loadHTML(const std::string& html, const std::string& baseURL) override
        {
            // The decision is asked for the base URL, and the HTML is committed at once without
            // passing through deliver().
            if (!client_ || !client_->pageShouldNavigate(baseURL, kitui::WebNavigationType::Other, false, false))
                return;
            client_->pageStarted();
            commit(baseURL, html);
        }
        // Only this page's waiting load is forgotten; plain fetches in pending are untouched.
        void stop() override { net_->pagesPending.erase(this); }
        void close() override
        {
            // With client_ null, every later load, goBack and answer does nothing.
            stop();
            client_ = nullptr;
        }
        bool canGoBack() const override { return index > 0; }
        void goBack() override
        {
            if (!canGoBack() || !client_)
                return;
            // Moves back without loading anything; the later entries stay until the next commit
            // cuts them off.
            --index;
            client_->pageStarted();
            client_->pageFinished();
        }
        std::string url() const override { return index < 0 ? std::string() : history[index].first; }
        std::string title() const override
        {
            const std::string page = html();
            const auto open = page.find("<title>");
            const auto close = page.find("</title>");
            // 7 is the length of "<title>", so "<title>Hi</title>" gives "Hi"; the result is empty
            // if either tag is missing.
            return open == std::string::npos || close == std::string::npos ? "" : page.substr(open + 7, close - open - 7);
        }
        std::string html() const { return index < 0 ? std::string() : history[index].second; }
        void runScript(const std::string& script, std::function<void(std::optional<std::string>)> done) override
        {
            scripts.push_back(script);
            // Only "document.title" gets an answer; any other script gets an empty string.
            if (done)
                done(script == "document.title" ? title() : std::string());
        }
        void setSize(int, int) override {}
        void setTransparent(bool) override {}
        void frameDone() override {}
        void pointer(TouchPhase, int, int) override {}
        void wheel(int, int, float, float) override {}
        void text(const std::string&) override {}
        void key(const kitui::KeyPress&) override {}
        void compose(const std::string&) override {}
        void setFocused(bool f) override { focused = f; }

        // The answer to a request: a redirect asks the decision again.
        void answer(const kitui::WebRequest& request, const kitui::WebResponse& response)
        {
            if (!client_)
                return;
            if (response.failed) {
                client_->pageFailed(kitui::WebView::kErrorNetwork, response.error);
            } else if (response.status >= 300 && response.status < 400 && !response.headers.empty()) {
                kitui::WebRequest next(response.headers[0].second);
                // A refused redirect reports kErrorInterrupted; an accepted one queues a new load
                // that the same deliver() call answers.
                if (!client_->pageShouldNavigate(next, kitui::WebNavigationType::Other, true, false))
                    client_->pageFailed(kitui::WebView::kErrorInterrupted, "Frame load interrupted");
                else
                    net_->startPage(this, next);
            } else {
                // The committed address is that of the request answered, which after a redirect is
                // the final one.
                commit(request.url, response.body);
            }
        }

        std::vector<std::pair<std::string, std::string>> history; // address, HTML
        int index = -1;
        std::vector<std::string> scripts;
        bool focused = false;

    private:
        void commit(const std::string& url, const std::string& html)
        {
            // Drops the entries after the current one, as a new navigation does: with 3 entries at
            // index 0, one is left and the new one becomes index 1.
            history.resize(static_cast<size_t>(index + 1));
            history.emplace_back(url, html);
            index = static_cast<int>(history.size()) - 1;
            client_->pageFinished();
        }

        ScriptedWebFetcher* net_;
        kitui::WebPageClient* client_;
    };

    // The old factory is kept so that the destructor can restore it; the new one ignores the size
    // and error arguments.
    ScriptedWebFetcher() : previousFactory_(kitui::webPageFactory())
    {
        kitui::setWebFetcher(this);
        kitui::setWebPageFactory([this](kitui::WebPageClient& client, int, int, std::string*) {
            return std::make_unique<Page>(*this, client);
        });
    }
    ~ScriptedWebFetcher() override
    {
        kitui::setWebFetcher(nullptr);
        kitui::setWebPageFactory(previousFactory_);
    }

    // The scripted page of a view (null before its first load).
    static Page* pageOf(const kitui::WebView* web) { return web ? static_cast<Page*>(web->page()) : nullptr; }

    void page(const std::string& url, const std::string& html, int status = 200)
    {
        // Fields this call does not set stay as they were, so page() after redirect() keeps the
        // Location header, but with status 200 the page then commits instead of redirecting.
        auto& a = answers[url];
        a.status = status;
        a.body = html;
    }
    void redirect(const std::string& url, const std::string& location)
    {
        auto& a = answers[url];
        // Any body set earlier stays; only the status and headers change.
        a.status = 302;
        a.headers = {{"Location", location}};
    }

    // Ids start at 1 and rise; the request stays in requests even if it is later cancelled.
    uint64_t fetch(const kitui::WebRequest& request, std::function<void(kitui::WebResponse&&)> done) override
    {
        requests.push_back(request);
        pending[++next] = {request, std::move(done)};
        return next;
    }
    // Erasing an unknown or already answered id does nothing.
    void cancel(uint64_t id) override { pending.erase(id); }

    void startPage(Page* page, const kitui::WebRequest& request)
    {
        requests.push_back(request);
        // A second load on the same page replaces the one still waiting.
        pagesPending[page] = request;
    }

    // Answers every waiting request, and those they lead to.
    void deliver()
    {
        // Plain fetches go first, lowest id first; a page load is answered only when none is
        // waiting. The loop runs until both are empty, so a redirect from A to B is answered in
        // one call: A first, then B.
        while (!pending.empty() || !pagesPending.empty()) {
            if (!pending.empty()) {
                auto it = pending.begin();
                // Each entry is taken out before its callback runs, so the callback can fetch or
                // cancel without touching the entry being answered.
                auto [request, done] = std::move(it->second);
                pending.erase(it);
                done(answerOf(request));
                continue;
            }
            auto it = pagesPending.begin();
            Page* page = it->first;
            const kitui::WebRequest request = it->second;
            pagesPending.erase(it);
            page->answer(request, answerOf(request));
        }
    }

    std::vector<std::string> urls() const
    {
        std::vector<std::string> out;
        for (const auto& r : requests)
            out.push_back(r.url);
        return out;
    }

    std::map<std::string, kitui::WebResponse> answers;
    std::vector<kitui::WebRequest> requests;
    std::map<uint64_t, std::pair<kitui::WebRequest, std::function<void(kitui::WebResponse&&)>>> pending;
    std::map<Page*, kitui::WebRequest> pagesPending;
    uint64_t next = 0;

private:
    kitui::WebPageFactory previousFactory_;

    // Returns a copy of the table entry, or a failed response for an address with no entry.
    kitui::WebResponse answerOf(const kitui::WebRequest& request) const
    {
        const auto answer = answers.find(request.url);
        if (answer != answers.end())
            return answer->second;
        kitui::WebResponse response;
        response.failed = true;
        response.error = "cannot connect";
        return response;
    }
};
