#pragma once

#include "qsresult.h"
#include "qsservice.h"
#include "qswork.h"
#include "qvdata.h"

#include "ghttp.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QSExchange;
class QSRequest;

// The exchange every kit request runs through, one step per function, in
// this order:
//
//   prepare         QSRequest::onPreExec adds the arguments, or refuses
//                   (the subclass reports; nothing is sent)
//   1. build        buildRequest: the URL, the enciphered "qsparams" and
//                   the fixed headers, the enciphered JSON body
//   2. send         transmit: POST on the engine's network layer; the
//                   outcome comes on the main thread
//   3. check        checkAndDecipher: status 200 with a body, deciphered,
//                   UTF-8 (else another status, 10003 for 200 without a
//                   body, 10001 or 10002)
//   4. parse        parse: a JSON object into the request's result class
//                   (else 10003); a success must hold what the request
//                   needs (QSRequest::answerComplete, else 10003)
//   5. policies     sendThroughPolicies: each policy wraps the steps 2-4
//                   and may act on their outcome (QSInvalidSessionPolicy
//                   on 5001, QSTokenRenewalPolicy on 5002)
//   6. complete     complete: onPostExec and the caller's completion, then
//                   the queue is released (QSRequest::execFinish)
//
// A network failure skips 3 and 4 with its kit code (qs_kitCodeForFailure);
// an answer that fails 3 or 4 goes to the caller's completion directly, past
// the policies' actions and onPostExec. Steps prepare and build run on the
// queue's thread, the rest on the main thread.
//
// The account makes one exchange, with its service and the kit's policies
// (qs_kitPolicies); requests are handed to it with send, which queues a
// job on the service's queue that calls run. The exchange knows the
// requests; a request knows nothing of the exchange.

// A request on the kit's own rules: https only, no redirects, the kit's
// trust anchors, time-outs and answer cap.
ghttp_Request qs_kitHttpRequest();

// The kit's code of a network failure (one table, in qsexchange.cpp).
int32_t qs_kitCodeForFailure(ghttp_Failure failure);

// What steps 2 to 4 came to.
struct QSOutcome
{
    enum class Kind
    {
        Answered,      // the server's result: the policies and onPostExec see it
        Unreadable,    // no result could be read from the answer
        NetworkFailed, // no answer: onPostExec sees it
    };
    Kind kind = Kind::NetworkFailed;
    std::shared_ptr<QSResult> result;

    bool answeredWith(int32_t code) const { return kind == Kind::Answered && result && result->errorCode == code; }
};

using QSOutcomeHandler = std::function<void(QSOutcome)>;

// The rest of the pipeline, as one policy sees it.
class QSNext
{
public:
    QSNext(std::function<void(QSOutcomeHandler)> send, QSOutcomeHandler handBack)
        : send_(std::move(send)), handBack_(std::move(handBack))
    {
    }
    // Sends the request on; the handler hears the outcome on the main thread.
    void operator()(QSOutcomeHandler handler) const { send_(std::move(handler)); }
    // Hands an outcome back towards the completion.
    void handBack(QSOutcome outcome) const { handBack_(std::move(outcome)); }

private:
    std::function<void(QSOutcomeHandler)> send_;
    QSOutcomeHandler handBack_;
};

// One policy of the pipeline: sends the request on with next and hands
// its outcome back, acting on it first where it must; a policy that takes
// the request over hands back nothing. The exchange is the one running the
// request, for a policy that sends requests of its own.
class QSExchangePolicy
{
public:
    virtual ~QSExchangePolicy() = default;
    virtual void send(QSExchange& exchange, const std::shared_ptr<QSRequest>& request, const QSNext& next) = 0;
};

// The kit's policies, outermost first: the invalid session, token renewal.
std::vector<std::shared_ptr<QSExchangePolicy>> qs_kitPolicies();

class QSExchange : public std::enable_shared_from_this<QSExchange>
{
public:
    // A null service: no service identifier and no queue to send on.
    QSExchange(std::shared_ptr<QSService> service, std::vector<std::shared_ptr<QSExchangePolicy>> policies);

    const std::shared_ptr<QSService>& service() const { return service_; }

    // Queues the request's job on the service's queue; it runs once those
    // before it have finished. Without a service the request is dropped.
    void send(const std::shared_ptr<QSRequest>& request);

    // The queue's job for the request: each exec begins a run of the
    // request (QSRequest::beginExec) and calls run.
    std::shared_ptr<QSJob> job(const std::shared_ptr<QSRequest>& request);

    // Runs the steps for one run of the request, on the queue's thread.
    void run(const std::shared_ptr<QSRequest>& request);

    // The steps, as the comment above names them.
    static ghttp_Request buildRequest(QSRequest& request, const QSService* service);
    static void transmit(const std::shared_ptr<QSRequest>& request, ghttp_Request http, QSOutcomeHandler done);
    // The plain answer, or false with the code of why there is none.
    static bool checkAndDecipher(QSRequest& request, int status, const std::string& body, QVBytes& plain,
                                 int32_t& failureCode);
    static std::shared_ptr<QSResult> parse(QSRequest& request, const QVBytes& plain);
    void sendThroughPolicies(size_t index, const std::shared_ptr<QSRequest>& request,
                             std::function<void(QSOutcomeHandler)> transport, QSOutcomeHandler done);
    static void complete(QSRequest& request, QSOutcome outcome);

    // Steps 3 and 4 over a finished exchange, or the failure's outcome.
    static QSOutcome receive(QSRequest& request, const ghttp_Result& result);

    // The "qsparams" JSON before enciphering.
    static std::string qsparamsJson(QSRequest& request, const QSService* service);

private:
    std::shared_ptr<QSService> service_;
    std::vector<std::shared_ptr<QSExchangePolicy>> policies_;
};

// The invalid session: an answer of 5001 removes the stored sign-in, and
// the answer still reaches the caller.
class QSInvalidSessionPolicy : public QSExchangePolicy
{
public:
    void send(QSExchange& exchange, const std::shared_ptr<QSRequest>& request, const QSNext& next) override;
};

// Token renewal: an answer of 5002 releases the queue, sends the token
// request through the same exchange and, when that succeeds, sends the
// request again from its start; otherwise the caller gets the token
// request's result. A request renews once, and the token request never
// does, so a server that keeps answering "expired" cannot loop.
class QSTokenRenewalPolicy : public QSExchangePolicy
{
public:
    void send(QSExchange& exchange, const std::shared_ptr<QSRequest>& request, const QSNext& next) override;
};
