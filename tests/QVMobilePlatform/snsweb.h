/*
 * Test fixture for social sign-in connectors, with a local HTTPS server standing in for every
 * service address and the test acting as the browser. SetUp starts a KitServer and sets the
 * config's CA file to the same ca.pem path, then turns on recording of the URLs the device layer
 * opens. signIn starts a login and, if a browser URL was opened, follows its redirect_uri with the
 * recorded state. signIn, profile and friends all pump events until their callback fires, and
 * Reply and Page keep what it was given.
 */
#pragma once

#include "browsersignin.h"
#include "gdevice.h"
#include "kitserver.h"
#include "kittest.h"
#include "qssns.h"
#include "qssnsweb.h"

#include <httplib.h>

#include <optional>
#include <string>
#include <vector>

// The connectors' far side: one HTTPS server plays every service address,
// and the test plays the browser that the sign-in opens.
class SnsWebTest : public KitTest
{
protected:
    void SetUp() override
    {
        KitTest::SetUp();
        // The server and the config share one CA path in the test folder.
        server = std::make_unique<KitServer>(folder + "/ca.pem");
        QSConfigValues config;
        config.caFile = folder + "/ca.pem";
        QSConfig::set(config);
        // Recording has to be on before a login so openedParams can read the browser address;
        // clearing drops URLs left by earlier tests.
        gdevice_setRecordOpenedUrls(true);
        gdevice_clearOpenedUrls();
    }

    void TearDown() override
    {
        // Web settings go back to defaults before the server goes, so the next test does not start
        // with this test's settings.
        QSSnsWeb::set(QSSnsWebValues());
        server.reset();
        KitTest::TearDown();
    }

    struct Reply
    {
        int calls = 0;
        int32_t code = -99;
        std::string message;
        std::optional<nlohmann::json> data;
    };

    static QSSnsCompleteBlock recorder(Reply& reply)
    {
        // The block holds the Reply by reference, so the Reply must outlive every call; the
        // helpers wait for calls > 0 before returning it.
        return [&reply](int32_t code, const std::string& message, const std::optional<nlohmann::json>& data) {
            ++reply.calls;
            reply.code = code;
            reply.message = message;
            reply.data = data;
        };
    }

    struct Page
    {
        int calls = 0;
        int32_t code = -99;
        std::string message;
        bool hasNext = false;
        std::shared_ptr<QSSnsUserArray> friends;
    };

    static QSSnsFriendsBlock pageRecorder(Page& page)
    {
        return [&page](int32_t code, const std::string& message, bool hasNext, std::shared_ptr<QSSnsUserArray> f) {
            ++page.calls;
            page.code = code;
            page.message = message;
            page.hasNext = hasNext;
            page.friends = std::move(f);
        };
    }

    // The parameters of the address last handed to the browser.
    static std::vector<std::pair<std::string, std::string>> openedParams()
    {
        const std::vector<std::string> opened = gdevice_getOpenedUrls();
        if (opened.empty())
            return {};
        // Parses everything after the first '?' of the last opened URL; with no '?', npos + 1
        // wraps to 0 and the whole URL is parsed.
        return BrowserSignIn::parseQuery(opened.back().substr(opened.back().find('?') + 1));
    }

    static std::string param(const std::vector<std::pair<std::string, std::string>>& params, const std::string& name)
    {
        for (const auto& [key, value] : params)
            if (key == name)
                return value;
        // A marker distinct from any empty value, so a missing key and an empty one compare
        // differently.
        return "<absent>";
    }

    // The service redirecting the browser back; extra is added to the query
    // after the flow's own state.
    static int redirect(const std::string& extra)
    {
        const auto params = openedParams();
        const std::string uri = param(params, "redirect_uri");
        const size_t slash = uri.find('/', 7);
        httplib::Client client(uri.substr(0, slash));
        auto answer = client.Get(uri.substr(slash) + "?state=" + param(params, "state") + "&" + extra);
        // -1 stands for no HTTP answer at all.
        return answer ? answer->status : -1;
    }

    // A sign-in that the test's browser answers; one the connector ends at
    // once opens no browser.
    Reply signIn(const std::shared_ptr<QSSns>& sns, const std::string& browserAnswer)
    {
        Reply reply;
        gdevice_clearOpenedUrls();
        sns->loginWithParentViewController(nullptr, recorder(reply));
        // Redirects only when the callback has not fired yet and a browser URL was opened; a
        // connector that fails at once opens none.
        if (reply.calls == 0 && !gdevice_getOpenedUrls().empty())
            redirect(browserAnswer);
        // EXPECT rather than ASSERT, so a timed-out sign-in still returns its Reply with calls at
        // 0.
        EXPECT_TRUE(pumpUntil([&] { return reply.calls > 0; }));
        return reply;
    }

    Reply profile(const std::shared_ptr<QSSns>& sns)
    {
        Reply reply;
        sns->getUserinfoWithCompleteBlock(recorder(reply));
        EXPECT_TRUE(pumpUntil([&] { return reply.calls > 0; }));
        return reply;
    }

    Page friends(const std::shared_ptr<QSSns>& sns, bool next)
    {
        Page page;
        sns->getFriendsWithNextPage(next, pageRecorder(page));
        EXPECT_TRUE(pumpUntil([&] { return page.calls > 0; }));
        return page;
    }

    std::unique_ptr<KitServer> server;
};
