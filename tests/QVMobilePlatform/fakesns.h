/*
 * Provides FakeSns, a QSSns whose answers come from public fields the test sets and whose calls
 * are recorded by name in order. Each operation calls its block before returning, so a test reads
 * the result without waiting. Data goes to the block only when the answer's code is 0, and logout
 * answers only while logoutReports is true.
 */
#pragma once

#include "qssns.h"

#include <optional>
#include <string>
#include <vector>

// A connector answering each operation as the test sets it, at once, and
// writing down what it was asked.
class FakeSns : public QSSns
{
public:
    struct Answer
    {
        int32_t code = 0;
        std::string message;
        std::optional<nlohmann::json> data;
    };

    void loginWithParentViewController(kitui::ViewController*, QSSnsCompleteBlock block) override
    {
        reply("login", loginAnswer, block);
    }
    void logoutWithCompleteBlock(QSSnsCompleteBlock block) override
    {
        calls.push_back("logout");
        // Logout records the call even when logoutReports is false, so tests can check a logout
        // that never calls back.
        if (block && logoutReports)
            block(0, "", std::nullopt);
    }
    void getUserinfoWithCompleteBlock(QSSnsCompleteBlock block) override { reply("userinfo", infoAnswer, block); }
    void getAccessTokenWithCompleteBlock(QSSnsCompleteBlock block) override { reply("token", tokenAnswer, block); }
    void isConnectWithCompleteBlock(QSSnsCompleteBlock block) override
    {
        reply("isConnect", Answer{connectCode, "", std::nullopt}, block);
    }

    std::string joinedCalls() const
    {
        std::string out;
        // Names are joined with single spaces, so a login then a token request gives "login
        // token".
        for (const auto& c : calls)
            out += (out.empty() ? "" : " ") + c;
        return out;
    }

    Answer loginAnswer;
    Answer infoAnswer;
    Answer tokenAnswer;
    int32_t connectCode = 0;
    bool logoutReports = true;
    std::vector<std::string> calls;

private:
    void reply(const char* what, const Answer& answer, const QSSnsCompleteBlock& block)
    {
        calls.push_back(what);
        if (block)
            block(answer.code, answer.message, answer.code == 0 ? answer.data : std::nullopt);
    }
};
