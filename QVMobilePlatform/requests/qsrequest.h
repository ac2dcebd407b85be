#pragma once

#include "qsresult.h"
#include "qswork.h"
#include "qvdata.h"
#include "qvmpurlrequest.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

// Base of every call to the maker's interface. A subclass names the
// command, adds its arguments in onPreExec, picks the key kinds of
// encrypt/decrypt and the result class. The base builds the URL, the
// enciphered "qsparams" header and the fixed headers, posts the enciphered
// JSON body, decodes the answer into a result, renews an expired token
// once, and hands the result to the completion on the main thread.
//
// Requests are queued by QSAccount::sendRequest; the queue's thread calls
// exec.
class QSRequest : public QSJob, public QVMPURLRequestDelegate, public std::enable_shared_from_this<QSRequest>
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

    void exec(std::function<void()> continuation) override;
    // Releases the queue; once per exec.
    void execFinish();

    static std::string getPrefix(const std::string& command);

    void requestSuccess(const std::shared_ptr<QVMPURLRequest>& request, const QVBytes& data) override;
    void requestFailed(const std::shared_ptr<QVMPURLRequest>& request, const QVMPURLError& error) override;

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
    std::shared_ptr<QVMPURLRequest> request() const { return request_; }
    double startTime() const { return startTime_; }
    void setRequestCompleteBlock(QSCompleteBlock block) { requestCompleteBlock_ = std::move(block); }
    const QSCompleteBlock& requestCompleteBlock() const { return requestCompleteBlock_; }

    // A request may renew an expired token once; the renewal request itself
    // never renews, so a server that keeps answering "expired" cannot loop.
    void setRenewalAllowed(bool allowed) { renewalAllowed_ = allowed; }
    bool renewalAllowed() const { return renewalAllowed_; }

    // The "qsparams" JSON before enciphering.
    std::string qsparamsJson() const;
    // The language and country headers' values.
    static std::string acceptLanguage();
    static std::string acceptCountry();

protected:
    // The failure result of an answer the kit could not read: delivered
    // straight to the completion, then the queue is released.
    void finishWithAnswerError(int32_t code);
    void renewToken();

    std::function<void()> execCompleteBlock_;
    QSCompleteBlock requestCompleteBlock_;
    int32_t requestType_;
    std::shared_ptr<QVMPURLRequest> request_;
    nlohmann::json arguments_ = nlohmann::json::object();
    nlohmann::json headers_ = nlohmann::json::object();
    double startTime_ = 0;
    bool renewalAllowed_ = true;
};

// True when the bytes are well-formed UTF-8.
bool qs_isValidUTF8(const QVBytes& bytes);
