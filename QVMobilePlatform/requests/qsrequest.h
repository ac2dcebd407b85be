#pragma once

#include "qsresult.h"
#include "qswork.h"
#include "qvdata.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

class QSExchange;

// Base of every call to the maker's interface. A subclass says only what is
// its own: the command, the arguments (onPreExec), the key kinds
// (encrypt/decrypt, useTempKeyForHeader), the result class (makeResult) and,
// for a few, what it stores from the answer (onPostExec). Everything else is
// the exchange's (qsexchange.h names its steps).
//
// Requests are handed to the account's exchange (QSAccount::sendRequest),
// which queues them; the queue's thread calls exec.
class QSRequest : public QSJob, public std::enable_shared_from_this<QSRequest>
{
public:
    QSRequest(int32_t type, QSCompleteBlock completeBlock = nullptr);
    ~QSRequest() override;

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

    // A null value removes the entry.
    void addParamWithKey(const std::string& key, const std::optional<nlohmann::json>& value);
    void addHeaderWithKey(const std::string& key, const std::optional<std::string>& value);

    // Runs the exchange's steps; without an exchange of its own (never
    // sent) one with no session and no policies.
    void exec(std::function<void()> continuation) override;
    // Releases the queue; once per exec.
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

    // The exchange the request was sent through (QSExchange::send sets it).
    const std::shared_ptr<QSExchange>& exchange() const { return exchange_; }
    void setExchange(std::shared_ptr<QSExchange> exchange) { exchange_ = std::move(exchange); }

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
    std::shared_ptr<QSExchange> exchange_;
    nlohmann::json arguments_ = nlohmann::json::object();
    nlohmann::json headers_ = nlohmann::json::object();
    double startTime_ = 0;
    bool renewalAllowed_ = true;
};

// True when the bytes are well-formed UTF-8.
bool qs_isValidUTF8(const QVBytes& bytes);
