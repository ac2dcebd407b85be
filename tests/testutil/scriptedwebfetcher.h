#pragma once

#include <map>
#include <string>
#include <vector>

#include "uiwebview.h"

// A web fetcher answering from a table of addresses, when the test says:
// requests wait until deliver(); unknown addresses fail.
class ScriptedWebFetcher : public kitui::WebFetcher
{
public:
    ScriptedWebFetcher() { kitui::setWebFetcher(this); }
    ~ScriptedWebFetcher() override { kitui::setWebFetcher(nullptr); }

    void page(const std::string& url, const std::string& html, int status = 200)
    {
        auto& a = answers[url];
        a.status = status;
        a.body = html;
    }
    void redirect(const std::string& url, const std::string& location)
    {
        auto& a = answers[url];
        a.status = 302;
        a.headers = {{"Location", location}};
    }

    uint64_t fetch(const kitui::WebRequest& request, std::function<void(kitui::WebResponse&&)> done) override
    {
        requests.push_back(request);
        pending[++next] = {request, std::move(done)};
        return next;
    }
    void cancel(uint64_t id) override { pending.erase(id); }

    // Answers every waiting request, and those they lead to.
    void deliver()
    {
        while (!pending.empty()) {
            auto it = pending.begin();
            auto [request, done] = std::move(it->second);
            pending.erase(it);
            kitui::WebResponse response;
            const auto answer = answers.find(request.url);
            if (answer == answers.end()) {
                response.failed = true;
                response.error = "cannot connect";
            } else {
                response = answer->second;
            }
            done(std::move(response));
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
    uint64_t next = 0;
};
