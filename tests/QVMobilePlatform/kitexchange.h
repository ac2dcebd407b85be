#pragma once

#include "kitserverside.h"

#include "qsaccount.h"
#include "qsrequest.h"
#include "qsrequestservices.h"

#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

// The answer of a coupon the server takes: its token and information.
inline const nlohmann::json kitCouponTaken = {
    {"errorCode", 0},
    {"result", {{"cpToken", "CP-1"}, {"cpInfo", {{"contractID", "C-1"}, {"items", nlohmann::json::array()}}}}}};

// A kit talking to the local test server, with a stored session whose
// private and temporary keys differ.
class KitExchange : public KitServerTest
{
protected:
    void SetUp() override
    {
        KitServerTest::SetUp();
        account = QSAccount::getInstance(std::string("1234"));
        QSAPrefCtl::setIsGlobal(false);
        QSAPrefCtl::setQSSN(5000000001LL);
        QSAPrefCtl::setQSToken("stored-token");
        QSAPrefCtl::setTempQSSN(77);
        QSAPrefCtl::setTempQSToken("temp-token");
        QSAPrefCtl::setWithDrawalUserInfo(std::nullopt);
        QSAPrefCtl::clearTempUserLoginInfo();
        mainThread = std::this_thread::get_id();
    }

    void TearDown() override
    {
        // Answers still in flight reach this test's completions, not a
        // later test's (the job queue is serial: a last request fences them).
        if (server) {
            auto fenced = std::make_shared<bool>(false);
            account->sendRequest(
                std::make_shared<QSGetCountryRequest>([fenced](std::shared_ptr<QSResult>) { *fenced = true; }));
            pumpUntil([&] { return *fenced; });
            settleStore();
        }
        if (!savedConnectors_.empty()) {
            account->facebook = savedConnectors_[0];
            account->gplus = savedConnectors_[1];
            account->twitter = savedConnectors_[2];
            account->naver = savedConnectors_[3];
        }
        account->tempIsConnectedSnsTypeWithGuest.reset();
        KitServerTest::TearDown();
    }

    // Each command answers as `answers` says; others answer an error.
    void answerFromTable()
    {
        server->setHandler([this](const KitServer::Received& received, int) { return tableAnswer(received.path); });
    }

    // What `answers` says for the command, else an error.
    KitServer::Answer tableAnswer(const std::string& path)
    {
        const auto it = answers.find(path);
        if (it == answers.end())
            return KitServer::Answer{200, kitEncipher(QSKeyKind::Common, nlohmann::json{{"errorCode", 9}}.dump())};
        return KitServer::Answer{200, kitEncipher(it->second.first, it->second.second.dump())};
    }

    // The test's connectors in the account's place until the test ends,
    // with no connection recorded.
    void useConnectors(std::shared_ptr<QSSns> facebook, std::shared_ptr<QSSns> gplus, std::shared_ptr<QSSns> twitter,
                       std::shared_ptr<QSSns> naver)
    {
        savedConnectors_ = {account->facebook, account->gplus, account->twitter, account->naver};
        account->facebook = std::move(facebook);
        account->gplus = std::move(gplus);
        account->twitter = std::move(twitter);
        account->naver = std::move(naver);
        account->tempIsConnectedSnsTypeWithGuest.reset();
        account->tempSnsConnectionInfo.reset();
    }

    // Waits until every request queued so far has been answered: the job
    // queue is serial, so a last request's answer comes after theirs (a
    // country request, which tests leave out of what the server saw).
    void settle() { settleWith<QSGetCountryRequest>(); }

    // Fences of the request type given until a round starts no other
    // request: an answer goes on through the store's writer (a change of the
    // session answers on the main thread once written) and may start another.
    template <typename Fence>
    void settleWith()
    {
        for (int round = 0; round < 20; ++round) {
            const size_t before = server->received().size();
            bool fenced = false;
            account->sendRequest(std::make_shared<Fence>([&](std::shared_ptr<QSResult>) { fenced = true; }));
            ASSERT_TRUE(pumpUntil([&] { return fenced; }));
            settleStore();
            if (server->received().size() == before + 1)
                return;
        }
    }

    QSCompleteBlock collect()
    {
        return [this](std::shared_ptr<QSResult> result) {
            results.push_back(result);
            threads.push_back(std::this_thread::get_id());
        };
    }

    // Sends the request and waits for its one completion.
    std::shared_ptr<QSResult> roundTrip(std::shared_ptr<QSRequest> request)
    {
        const size_t before = results.size();
        account->sendRequest(std::move(request));
        EXPECT_TRUE(pumpUntil([&] { return results.size() > before; }));
        return results.size() > before ? results.back() : nullptr;
    }

    void answerWith(QSKeyKind kind, const nlohmann::json& answer)
    {
        const std::string body = kitEncipher(kind, answer.dump());
        server->setHandler([body](const KitServer::Received&, int) { return KitServer::Answer{200, body}; });
    }

    QSAccount* account = nullptr;
    std::vector<std::shared_ptr<QSResult>> results;
    std::vector<std::thread::id> threads;
    std::thread::id mainThread;
    std::map<std::string, std::pair<QSKeyKind, nlohmann::json>> answers;

private:
    std::vector<std::shared_ptr<QSSns>> savedConnectors_;
};
