#include "qsexchange.h"

#include "qsaprefctl.h"
#include "qscodes.h"
#include "qsconfig.h"
#include "qscreatetokenrequest.h"
#include "qsrequest.h"
#include "qsresource.h"
#include "qvmpcrypto.h"
#include "qvudid.h"

#include <cstdio>

namespace {

std::string dumpCompact(const nlohmann::json& value)
{
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// The network failures the kit tells apart. The numbers are the codes the
// kit's callers have long known these failures by:
//   -1009 not connected     -> 10009   (the socket: network unreachable or down)
//   -1005 connection lost   -> 10010   (curl: nothing received, receive or send failed, cut short)
//   -1001 timed out         -> 10008   (curl: operation timed out)
//   -999  cancelled         -> 10007   (a closed exchange reports nothing, so the network never yields it)
//   any other (cannot resolve -1003, cannot connect -1004, untrusted -1202, TLS -1200, too large -1103, ...)
//                           -> 10004
struct FailureCode
{
    ghttp_Failure failure;
    int32_t code;
};
constexpr FailureCode kFailureCodes[] = {
    {ghttp_Failure::NotConnected, QSCode::NotConnected},
    {ghttp_Failure::ConnectionLost, QSCode::ConnectionLost},
    {ghttp_Failure::TimedOut, QSCode::TimedOut},
};

QSOutcome unreadable(QSRequest& request, int32_t code)
{
    auto result = QSResult::initWithCode(code, QSResource::textWithID(QSText::RequestFailed));
    result->requestTag = request.requestType();
    return {QSOutcome::Kind::Unreadable, std::move(result)};
}

QSOutcome networkFailed(QSRequest& request, const ghttp_Result& failure)
{
    auto result = request.makeResultWithCode(qs_kitCodeForFailure(failure.failure),
                                             QSResource::textWithID(QSText::RequestFailed), failure.description);
    if (result)
        result->requestTag = request.requestType();
    return {QSOutcome::Kind::NetworkFailed, std::move(result)};
}

// The queue's job of one request: each exec is one run of the exchange's
// steps. Held by the queue until it dies on the main thread, it keeps the
// request and what its completions hold until then.
class ExchangeJob : public QSJob
{
public:
    ExchangeJob(std::shared_ptr<QSExchange> exchange, std::shared_ptr<QSRequest> request)
        : exchange_(std::move(exchange)), request_(std::move(request))
    {
    }

    void exec(std::function<void()> continuation) override
    {
        request_->beginExec(std::move(continuation));
        exchange_->run(request_);
    }

private:
    std::shared_ptr<QSExchange> exchange_;
    std::shared_ptr<QSRequest> request_;
};

} // namespace

int32_t qs_kitCodeForFailure(ghttp_Failure failure)
{
    for (const FailureCode& entry : kFailureCodes) {
        if (entry.failure == failure)
            return entry.code;
    }
    return QSCode::NetworkFailed;
}

ghttp_Request qs_kitHttpRequest()
{
    const QSConfigValues config = QSConfig::get();
    ghttp_Request request;
    request.protocols = "https";
    request.maxRedirects = 0;
    request.caFile = config.caFile;
    request.connectTimeoutMs = config.connectTimeoutSeconds * 1000;
    request.timeoutMs = config.timeoutMilliseconds > 0 ? config.timeoutMilliseconds : config.timeoutSeconds * 1000;
    request.idleTimeoutMs = 0;
    request.maxBodyBytes = config.maxAnswerBytes;
    request.reportProgress = false;
    return request;
}

QSExchange::QSExchange(std::shared_ptr<QSService> service, std::vector<std::shared_ptr<QSExchangePolicy>> policies)
    : service_(std::move(service)), policies_(std::move(policies))
{
}

void QSExchange::send(const std::shared_ptr<QSRequest>& request)
{
    if (!request || !service_)
        return;
    service_->work().run(job(request));
}

std::shared_ptr<QSJob> QSExchange::job(const std::shared_ptr<QSRequest>& request)
{
    return std::make_shared<ExchangeJob>(shared_from_this(), request);
}

void QSExchange::run(const std::shared_ptr<QSRequest>& request)
{
    request->setServiceID(service_ ? service_->serviceID() : std::nullopt);
    if (!request->onPreExec()) {
        request->execFinish();
        return;
    }
    ghttp_Request http = buildRequest(*request, service_.get());
    auto transport = [request, http = std::move(http)](QSOutcomeHandler done) mutable {
        transmit(request, std::move(http), std::move(done));
    };
    sendThroughPolicies(0, request, std::move(transport),
                        [request](QSOutcome outcome) { complete(*request, std::move(outcome)); });
}

std::string QSExchange::qsparamsJson(QSRequest& request, const QSService* service)
{
    const bool temp = request.useTempKeyForHeader();
    nlohmann::ordered_json params;
    params["qsToken"] = temp ? QSAPrefCtl::tempQSToken() : QSAPrefCtl::qsToken();
    params["sdkVer"] = QSService::kitVersion();
    params["os"] = "I";
    if (service && service->serviceID())
        params["svcID"] = *service->serviceID();
    return dumpCompact(params);
}

ghttp_Request QSExchange::buildRequest(QSRequest& request, const QSService* service)
{
    const std::string command = request.requestCommand();
    const QSConfigValues config = QSConfig::get();
    const std::string& host = QSAPrefCtl::isGlobal() ? config.globalHost : config.domesticHost;

    ghttp_Request http = qs_kitHttpRequest();
    http.method = "POST";
    http.url = "https://" + host + QSRequest::getPrefix(command) + command + ".qv";
    // A header that could open another one is left out rather than failing
    // the exchange.
    http.refuseBadHeaders = false;

    const QVOptBytes params = request.encrypt(qvdata_fromString(qsparamsJson(request, service)));
    http.headers.emplace_back("qsparams", QVMPCrypto::dataToHex(params).value_or(std::string()));
    http.headers.emplace_back("acceptLanguage", QSRequest::acceptLanguage());
    http.headers.emplace_back("acceptCountry", QSRequest::acceptCountry());
    http.headers.emplace_back("uuid", QVUDID::value());
    const int64_t qssn = request.useTempKeyForHeader() ? QSAPrefCtl::tempQSSN() : QSAPrefCtl::qssn();
    http.headers.emplace_back("qssn", std::to_string(qssn));
    for (const auto& [key, value] : request.headers().items()) {
        if (!key.empty())
            http.headers.emplace_back(key, value.is_string() ? value.get<std::string>() : dumpCompact(value));
    }

    // A cipher failure sends an empty body.
    const QVOptBytes body = request.encrypt(qvdata_fromString(dumpCompact(request.arguments())));
    if (body)
        http.body.assign(body->begin(), body->end());
    http.hasBody = true;
    return http;
}

void QSExchange::transmit(const std::shared_ptr<QSRequest>& request, ghttp_Request http, QSOutcomeHandler done)
{
    http.done = [request, done = std::move(done)](ghttp_Result&& result) mutable {
        // Taken out of the layer's record: the request and the completions
        // it holds are released here, on the main thread, wherever the
        // layer frees the record.
        const std::shared_ptr<QSRequest> owner = std::move(request);
        const QSOutcomeHandler handler = std::move(done);
        handler(receive(*owner, result));
    };
    ghttp_start(std::move(http));
}

QSOutcome QSExchange::receive(QSRequest& request, const ghttp_Result& result)
{
    if (result.failure != ghttp_Failure::None)
        return networkFailed(request, result);
    QVBytes plain;
    int32_t failureCode = 0;
    if (!checkAndDecipher(request, result.status, result.body, plain, failureCode))
        return unreadable(request, failureCode);
    std::shared_ptr<QSResult> parsed = parse(request, plain);
    if (!parsed)
        return unreadable(request, QSCode::NoResultObject);
    parsed->requestTag = request.requestType();
    // A success without what the request needs is no answer either.
    if (parsed->errorCode == 0 && !request.answerComplete(*parsed))
        return unreadable(request, QSCode::NoResultObject);
    return {QSOutcome::Kind::Answered, std::move(parsed)};
}

bool QSExchange::checkAndDecipher(QSRequest& request, int status, const std::string& body, QVBytes& plain,
                                  int32_t& failureCode)
{
    // Another status is its own code. An answer of 200 without a body, or
    // with no status at all, holds no result: taking its status would hand
    // the caller 200, or 0, the code of success.
    if (status != 200 || body.empty()) {
        failureCode = status > 0 && status != 200 ? status : QSCode::NoResultObject;
        return false;
    }
    QVOptBytes deciphered = request.decrypt(QVBytes(body.begin(), body.end()));
    if (!deciphered) {
        failureCode = QSCode::AnswerUndecipherable;
        return false;
    }
    if (!qs_isValidUTF8(*deciphered)) {
        failureCode = QSCode::AnswerNotUTF8;
        return false;
    }
    plain = std::move(*deciphered);
    return true;
}

std::shared_ptr<QSResult> QSExchange::parse(QSRequest& request, const QVBytes& plain)
{
    // Text that is not a JSON object is no answer: reported rather than
    // handed on as an empty success.
    const nlohmann::json parsed = qsobject_parseAnswer(plain.data(), plain.data() + plain.size());
    return parsed.is_object() ? request.makeResult(parsed) : nullptr;
}

void QSExchange::sendThroughPolicies(size_t index, const std::shared_ptr<QSRequest>& request,
                                     std::function<void(QSOutcomeHandler)> transport, QSOutcomeHandler done)
{
    if (index == policies_.size()) {
        transport(std::move(done));
        return;
    }
    auto self = shared_from_this();
    QSNext next(
        [self, index, request, transport = std::move(transport)](QSOutcomeHandler handler) mutable {
            self->sendThroughPolicies(index + 1, request, std::move(transport), std::move(handler));
        },
        std::move(done));
    policies_[index]->send(*this, request, next);
}

void QSExchange::complete(QSRequest& request, QSOutcome outcome)
{
    if (outcome.kind == QSOutcome::Kind::Unreadable) {
        if (request.requestCompleteBlock())
            request.requestCompleteBlock()(outcome.result);
    } else {
        request.onPostExec(outcome.result);
    }
    request.execFinish();
}

void QSInvalidSessionPolicy::send(QSExchange&, const std::shared_ptr<QSRequest>&, const QSNext& next)
{
    // The session the request goes with: the only one its answer can say
    // is invalid, not one another run stored meanwhile.
    next([next, seen = QSAPrefCtl::sessionSeen()](QSOutcome outcome) {
        if (!outcome.answeredWith(QSCode::InvalidSession)) {
            next.handBack(std::move(outcome));
            return;
        }
        // The caller hears of it once the session is gone from the store.
        QSAPrefCtl::removeAll([next, outcome](const QSStoreOutcome&) { next.handBack(outcome); }, seen);
    });
}

void QSTokenRenewalPolicy::send(QSExchange& exchange, const std::shared_ptr<QSRequest>& request, const QSNext& next)
{
    next([exchange = exchange.shared_from_this(), request, next](QSOutcome outcome) {
        if (!outcome.answeredWith(QSCode::TokenExpired) || !request->renewalAllowed()) {
            next.handBack(std::move(outcome));
            return;
        }
        request->setRenewalAllowed(false);
        // The queue moves on; this request is queued again behind the
        // renewal, or ends with the renewal's own result.
        request->execFinish();
        auto renewal = std::make_shared<QSCreateTokenRequest>([request, exchange](std::shared_ptr<QSResult> result) {
            if (result && result->errorCode == 0)
                exchange->send(request);
            else
                request->onPostExec(result);
        });
        renewal->setRenewalAllowed(false);
        exchange->send(renewal);
    });
}

std::vector<std::shared_ptr<QSExchangePolicy>> qs_kitPolicies()
{
    return {std::make_shared<QSInvalidSessionPolicy>(), std::make_shared<QSTokenRenewalPolicy>()};
}
