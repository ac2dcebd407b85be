/*
 * Tests the exchange that sends requests through a chain of policies. One test maps each network
 * failure kind to a kit error code. Another sends to an unreachable host and expects NotConnected
 * with the request's tag. A third records the order in which two policies see the request going
 * down and its outcome coming back.
 */
#include "QVMobilePlatform/kittest.h"

#include "qscatalogrequest.h"
#include "qscodes.h"
#include "qsexchange.h"
#include "qsresource.h"

#include <string>
#include <vector>

namespace {

using ThingRequest = QSCatalogRequest<QSResult>;

// Builds a request tagged 77, the value the tests read back as requestTag; the completion receives
// the result.
std::shared_ptr<ThingRequest> thingRequest(QSCompleteBlock done)
{
    return std::make_shared<ThingRequest>(77, "getThing", QSKeyKind::Common, QSKeyKind::Common, std::move(done));
}

// Notes where the request passes on its way down and where the outcome
// passes on its way back.
class RecordingPolicy : public QSExchangePolicy
{
public:
    // Holds the journal by reference, so the journal must outlive the policy.
    RecordingPolicy(std::string name, std::vector<std::string>& journal) : name_(std::move(name)), journal_(journal) {}

    // Logs on the way down, then passes next a continuation that logs the outcome's errorCode, or
    // -1 when there is no result, and hands the outcome back up.
    void send(QSExchange&, const std::shared_ptr<QSRequest>&, const QSNext& next) override
    {
        journal_.push_back(name_ + " down");
        // next is captured by value so the continuation can still hand back after send has
        // returned.
        next([this, next](QSOutcome outcome) {
            journal_.push_back(name_ + " up " + std::to_string(outcome.result ? outcome.result->errorCode : -1));
            next.handBack(std::move(outcome));
        });
    }

private:
    std::string name_;
    std::vector<std::string>& journal_;
};

} // namespace

TEST(QSExchangeFailures, EachNetworkFailureHasItsKitCode)
{
    const struct
    {
        ghttp_Failure failure;
        int32_t code;
    } cases[] = {
        {ghttp_Failure::NotConnected, QSCode::NotConnected},
        {ghttp_Failure::ConnectionLost, QSCode::ConnectionLost},
        {ghttp_Failure::TimedOut, QSCode::TimedOut},
        {ghttp_Failure::CannotResolve, QSCode::NetworkFailed},
        {ghttp_Failure::CannotConnect, QSCode::NetworkFailed},
        {ghttp_Failure::Untrusted, QSCode::NetworkFailed},
        {ghttp_Failure::Tls, QSCode::NetworkFailed},
        {ghttp_Failure::TooLarge, QSCode::NetworkFailed},
        {ghttp_Failure::Refused, QSCode::NetworkFailed},
        {ghttp_Failure::Other, QSCode::NetworkFailed},
    };
    // Every failure kind besides the three named ones folds into NetworkFailed.
    for (const auto& c : cases)
        EXPECT_EQ(qs_kitCodeForFailure(c.failure), c.code) << static_cast<int>(c.failure);
}

using QSExchangeSteps = KitTest;

// A host on no network the machine has (a multicast address, which no
// TCP connection can reach): "not connected", at once.
TEST_F(QSExchangeSteps, NoNetworkToTheHostIsNotConnected)
{
    QSConfigValues config;
    config.globalHost = config.domesticHost = "224.0.0.1:443";
    config.commonKeyHex = "00112233445566778899AABBCCDDEEFF";
    QSConfig::set(config);
    auto service = std::make_shared<QSService>(std::string("1234"));
    auto exchange = std::make_shared<QSExchange>(service, qs_kitPolicies());
    std::shared_ptr<QSResult> result;
    exchange->send(thingRequest([&](std::shared_ptr<QSResult> r) { result = r; }));
    ASSERT_TRUE(pumpUntil([&] { return result != nullptr; }));
    EXPECT_EQ(result->errorCode, QSCode::NotConnected);
    EXPECT_EQ(result->errorText, QSResource::textWithID(QSText::RequestFailed));
    // errorDetail describes the failure, while errorText is the fixed request-failed text.
    EXPECT_FALSE(result->errorDetail.value_or("").empty());
    EXPECT_EQ(result->requestTag, 77);
}

// Policies wrap the sending in their order and see the outcome on its way
// back in the reverse order, before the completion.
TEST_F(QSExchangeSteps, PoliciesWrapTheSendingInTheirOrder)
{
    QSConfigValues config;
    config.globalHost = config.domesticHost = "224.0.0.1:443";
    QSConfig::set(config);
    std::vector<std::string> journal;
    // No service ID here.
    auto service = std::make_shared<QSService>(std::nullopt);
    auto exchange = std::make_shared<QSExchange>(
        service, std::vector<std::shared_ptr<QSExchangePolicy>>{std::make_shared<RecordingPolicy>("outer", journal),
                                                               std::make_shared<RecordingPolicy>("inner", journal)});
    bool done = false;
    exchange->send(thingRequest([&](std::shared_ptr<QSResult>) {
        journal.push_back("complete");
        done = true;
    }));
    ASSERT_TRUE(pumpUntil([&] { return done; }));
    const std::string up = " up " + std::to_string(QSCode::NotConnected);
    // Outer sees the request first going down and last coming back, both times with NotConnected,
    // and only then does the completion run.
    EXPECT_EQ(journal, (std::vector<std::string>{"outer down", "inner down", "inner" + up, "outer" + up, "complete"}));
}
