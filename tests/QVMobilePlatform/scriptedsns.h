/*
 * Stands in for a social-network connector in tests: each operation records its name in calls,
 * then answers its completion with the Answer scripted for it, or keeps the completion in held
 * when that Answer says hold.
 */
#pragma once

#include "qssns.h"

#include <map>
#include <string>
#include <vector>

// A connector answering each operation as the test sets, writing down what
// it is asked. Held operations keep their completion for the test.
class ScriptedSns : public QSSns
{
public:
    struct Answer
    {
        Answer() = default;
        Answer(int32_t c, std::string m = std::string(), std::optional<nlohmann::json> d = std::nullopt)
            : code(c), message(std::move(m)), data(std::move(d))
        {
        }
        int32_t code = 0;
        std::string message;
        std::optional<nlohmann::json> data;
        // Set true to keep the completion unanswered, so the test can call it later from held.
        bool hold = false;
    };

    explicit ScriptedSns(std::string name) : name_(std::move(name)) {}
    std::string serviceName() const override { return name_; }

    void loginWithParentViewController(kitui::ViewController*, QSSnsCompleteBlock block) override
    {
        run("login", std::move(block));
    }
    void logoutWithCompleteBlock(QSSnsCompleteBlock block) override
    {
        // Recorded as "logout(none)" when there is no completion, but still answered by the
        // "logout" entry.
        const char* name = block ? "logout" : "logout(none)";
        run(name, std::move(block));
    }
    void getUserinfoWithCompleteBlock(QSSnsCompleteBlock block) override { run("userinfo", std::move(block)); }
    void getAccessTokenWithCompleteBlock(QSSnsCompleteBlock block) override { run("token", std::move(block)); }
    void isConnectWithCompleteBlock(QSSnsCompleteBlock block) override { run("isConnect", std::move(block)); }

    std::map<std::string, Answer> answers;
    std::vector<std::string> calls;
    std::vector<QSSnsCompleteBlock> held;

private:
    void run(const std::string& op, QSSnsCompleteBlock block)
    {
        calls.push_back(op);
        // The name is cut at "(" so that both logout spellings share one entry; operator[] inserts
        // a default Answer, so an unscripted operation succeeds with code 0 and no data.
        const Answer answer = answers[op.substr(0, op.find('('))];
        if (answer.hold) {
            held.push_back(std::move(block));
            return;
        }
        if (block)
            block(answer.code, answer.message, answer.data);
    }
    std::string name_;
};

