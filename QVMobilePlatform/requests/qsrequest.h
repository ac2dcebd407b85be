#pragma once

#include "qsresult.h"
#include "qvdata.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

// Base of every call to the maker's interface. A subclass says only what is
// its own: the command, the arguments (onPreExec), the key kinds
// (encrypt/decrypt, useTempKeyForHeader), the result class (makeResult) and,
// for a few, what it stores from the answer (onPostExec). Everything else is
// the exchange's (qsexchange.h names its steps).
//
// Requests are handed to the account's exchange (QSAccount::sendRequest),
// which queues a job for each; the queue's thread runs the exchange's steps
// with it. A request knows nothing of the exchange.
class QSRequest
{
public:
    QSRequest(int32_t type, QSCompleteBlock completeBlock = nullptr);
    virtual ~QSRequest();

    // Hooks a subclass overrides.
    virtual std::string requestCommand();
    // Adds the arguments; false refuses the request (the subclass reports).
    virtual bool onPreExec();
    // Hands the result to the completion.
    virtual bool onPostExec(const std::shared_ptr<QSResult>& result);
    virtual QVOptBytes encrypt(const QVBytes& data);
    virtual QVOptBytes decrypt(const QVBytes& data);
    virtual std::shared_ptr<QSResult> makeResult(const nlohmann::json& dictionary);
    virtual std::shared_ptr<QSResult> makeResultWithCode(int32_t code, const std::optional<std::string>& errorText,
                                                         const std::optional<std::string>& errorDetail);
    virtual std::shared_ptr<QSResult> makeResultWithCode(int32_t code, const std::optional<std::string>& errorText);
    virtual bool useTempKeyForHeader();
    // Whether an answer of code 0 holds what the request needs from it (a
    // session, a code, a token). One that does not is malformed: the
    // exchange reports it as an answer with no result object (10003), so
    // nothing is stored from it.
    virtual bool answerComplete(const QSResult& result);

    // A null value removes the entry.
    void addParamWithKey(const std::string& key, const std::optional<nlohmann::json>& value);
    void addHeaderWithKey(const std::string& key, const std::optional<std::string>& value);

    // One run of the request begins: the queue's continuation, which
    // execFinish calls.
    void beginExec(std::function<void()> continuation);
    // Releases the queue; once per run.
    void execFinish();

    static std::string getPrefix(const std::string& command);

    // The key kinds.
    static QVOptBytes encCommon(const QVBytes& data);
    static QVOptBytes decCommon(const QVBytes& data);
    static QVOptBytes encPrivate(const QVBytes& data);
    static QVOptBytes decPrivate(const QVBytes& data);
    static QVOptBytes encTempPrivate(const QVBytes& data);
    static QVOptBytes decTempPrivate(const QVBytes& data);

    // The common key of the settings, as bytes.
    static QVBytes commonKey();

    int32_t requestType() const { return requestType_; }
    const nlohmann::json& arguments() const { return arguments_; }
    const nlohmann::json& headers() const { return headers_; }
    double startTime() const { return startTime_; }
    void setRequestCompleteBlock(QSCompleteBlock block) { requestCompleteBlock_ = std::move(block); }
    const QSCompleteBlock& requestCompleteBlock() const { return requestCompleteBlock_; }

    // The service the request runs for (the exchange sets it before
    // onPreExec); none without one.
    const std::optional<std::string>& serviceID() const { return serviceID_; }
    void setServiceID(std::optional<std::string> serviceID) { serviceID_ = std::move(serviceID); }

    // A request may renew an expired token once (QSTokenRenewalPolicy).
    void setRenewalAllowed(bool allowed) { renewalAllowed_ = allowed; }
    bool renewalAllowed() const { return renewalAllowed_; }

    // The language and country headers' values.
    static std::string acceptLanguage();
    static std::string acceptCountry();

protected:
    // For onPreExec: hands the completion over to the main thread with the
    // result (the request keeps none, so it is neither copied nor released
    // on the queue's thread); false, the refusal.
    bool reportRefusal(std::shared_ptr<QSResult> result);

    QSCompleteBlock requestCompleteBlock_;

private:
    std::function<void()> execCompleteBlock_;
    int32_t requestType_;
    std::optional<std::string> serviceID_;
    nlohmann::json arguments_ = nlohmann::json::object();
    nlohmann::json headers_ = nlohmann::json::object();
    double startTime_ = 0;
    bool renewalAllowed_ = true;
};

// True when the bytes are well-formed UTF-8.
bool qs_isValidUTF8(const QVBytes& bytes);
