#include "qsrequest.h"

#include "qsaprefctl.h"
#include "qscodes.h"
#include "qsconfig.h"
#include "qscreatetokenrequest.h"
#include "qslocale.h"
#include "qsresource.h"
#include "qssession.h"
#include "qvmpcrypto.h"
#include "qvudid.h"

#include <chrono>
#include <cinttypes>
#include <cstdio>

namespace {

double nowSeconds()
{
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

std::string dumpCompact(const nlohmann::json& value)
{
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// The platform's failure codes as the kit reports them.
int32_t kitCodeFor(int platformCode)
{
    switch (platformCode) {
    case -1009: return QSCode::NotConnected;
    case -1005: return QSCode::ConnectionLost;
    case -1001: return QSCode::TimedOut;
    case -999: return QSCode::RequestCancelled;
    default: return QSCode::NetworkFailed;
    }
}

} // namespace

bool qs_isValidUTF8(const QVBytes& bytes)
{
    size_t i = 0;
    const size_t n = bytes.size();
    while (i < n) {
        const uint8_t c = bytes[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        size_t length;
        uint32_t cp;
        if ((c & 0xe0) == 0xc0) {
            length = 2;
            cp = c & 0x1f;
        } else if ((c & 0xf0) == 0xe0) {
            length = 3;
            cp = c & 0x0f;
        } else if ((c & 0xf8) == 0xf0) {
            length = 4;
            cp = c & 0x07;
        } else {
            return false;
        }
        if (i + length > n)
            return false;
        for (size_t k = 1; k < length; ++k) {
            if ((bytes[i + k] & 0xc0) != 0x80)
                return false;
            cp = (cp << 6) | (bytes[i + k] & 0x3f);
        }
        const uint32_t minimum = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
        if (cp < minimum || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff))
            return false;
        i += length;
    }
    return true;
}

QSRequest::QSRequest(int32_t type, QSCompleteBlock completeBlock)
    : requestCompleteBlock_(std::move(completeBlock)), requestType_(type)
{
}

QSRequest::~QSRequest() = default;

std::string QSRequest::requestCommand()
{
    return "dummy";
}

bool QSRequest::onPreExec()
{
    return true;
}

bool QSRequest::onPostExec(const std::shared_ptr<QSResult>& result)
{
    if (requestCompleteBlock_)
        requestCompleteBlock_(result);
    return true;
}

QVOptBytes QSRequest::encrypt(const QVBytes& data)
{
    return encCommon(data);
}

QVOptBytes QSRequest::decrypt(const QVBytes& data)
{
    return decCommon(data);
}

std::shared_ptr<QSResult> QSRequest::makeResult(const nlohmann::json& dictionary)
{
    return QSObject::qsobjectFromDictionary<QSResult>(dictionary);
}

std::shared_ptr<QSResult> QSRequest::makeResultWithCode(int32_t code, const std::optional<std::string>& errorText,
                                                        const std::optional<std::string>& errorDetail)
{
    return QSResult::initWithCode(code, errorText, errorDetail);
}

std::shared_ptr<QSResult> QSRequest::makeResultWithCode(int32_t code, const std::optional<std::string>& errorText)
{
    return makeResultWithCode(code, errorText, errorText);
}

bool QSRequest::useTempKeyForHeader()
{
    return false;
}

void QSRequest::addParamWithKey(const std::string& key, const std::optional<nlohmann::json>& value)
{
    if (value)
        arguments_[key] = *value;
    else
        arguments_.erase(key);
}

void QSRequest::addHeaderWithKey(const std::string& key, const std::optional<std::string>& value)
{
    if (value)
        headers_[key] = *value;
    else
        headers_.erase(key);
}

std::string QSRequest::getPrefix(const std::string& command)
{
    return command == "me" ? "/auth/" : "/sdk/";
}

QVBytes QSRequest::commonKey()
{
    return QVMPCrypto::hexToData(QSConfig::get().commonKeyHex);
}

QVOptBytes QSRequest::encCommon(const QVBytes& data)
{
    return QVMPCrypto::encAES128EncryptToDataWithKey(commonKey(), data);
}

QVOptBytes QSRequest::decCommon(const QVBytes& data)
{
    return QVMPCrypto::decAES128DecryptToDataWithKey(commonKey(), data);
}

QVOptBytes QSRequest::encPrivate(const QVBytes& data)
{
    return QVMPCrypto::encAES128EncryptToDataWithKey(QSAPrefCtl::getQSSNKey(), data);
}

QVOptBytes QSRequest::decPrivate(const QVBytes& data)
{
    return QVMPCrypto::decAES128DecryptToDataWithKey(QSAPrefCtl::getQSSNKey(), data);
}

QVOptBytes QSRequest::encTempPrivate(const QVBytes& data)
{
    return QVMPCrypto::encAES128EncryptToDataWithKey(QSAPrefCtl::getTempQSSNKey(), data);
}

QVOptBytes QSRequest::decTempPrivate(const QVBytes& data)
{
    return QVMPCrypto::decAES128DecryptToDataWithKey(QSAPrefCtl::getTempQSSNKey(), data);
}

std::string QSRequest::qsparamsJson() const
{
    const bool temp = const_cast<QSRequest*>(this)->useTempKeyForHeader();
    nlohmann::ordered_json params;
    params["qsToken"] = temp ? QSAPrefCtl::tempQSToken() : QSAPrefCtl::qsToken();
    params["sdkVer"] = QSSession::kitVersion();
    params["os"] = "I";
    const std::optional<std::string> serviceID = QSSession::get().serviceID();
    if (serviceID)
        params["svcID"] = *serviceID;
    return params.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string QSRequest::acceptLanguage()
{
    const int32_t locale = QSAPrefCtl::locale();
    const std::string text = QSLocale::localeToString(locale == -1 ? 114 : locale);
    if (QSAPrefCtl::isGlobal())
        return text;
    const size_t sep = text.find('_');
    const std::string language = text.substr(0, sep);
    return language == "zh" ? text : language;
}

std::string QSRequest::acceptCountry()
{
    const int32_t country = QSAPrefCtl::country();
    return country == -1 ? QSLocale::currentRegionCode() : QSLocale::countryToString(country);
}

void QSRequest::exec(std::function<void()> continuation)
{
    startTime_ = nowSeconds();
    execCompleteBlock_ = std::move(continuation);
    if (!onPreExec()) {
        execFinish();
        return;
    }

    const std::string command = requestCommand();
    const QSConfigValues config = QSConfig::get();
    const std::string& host = QSAPrefCtl::isGlobal() ? config.globalHost : config.domesticHost;
    request_ = QVMPURLRequest::urlRequestWithURL("https://" + host + getPrefix(command) + command + ".qv",
                                                 shared_from_this());
    request_->setHttpMethod(1);

    const auto params = encrypt(qvdata_fromString(qsparamsJson()));
    request_->addHeaderKey("qsparams", QVMPCrypto::dataToHex(params).value_or(std::string()));
    request_->addHeaderKey("acceptLanguage", acceptLanguage());
    request_->addHeaderKey("acceptCountry", acceptCountry());
    request_->addHeaderKey("uuid", QVUDID::value());
    char qssn[32];
    snprintf(qssn, sizeof(qssn), "%" PRId64, useTempKeyForHeader() ? QSAPrefCtl::tempQSSN() : QSAPrefCtl::qssn());
    request_->addHeaderKey("qssn", qssn);
    for (const auto& [key, value] : headers_.items())
        request_->addHeaderKey(key, value.is_string() ? value.get<std::string>() : dumpCompact(value));

    // A cipher failure sends an empty body.
    const auto body = encrypt(qvdata_fromString(dumpCompact(arguments_)));
    request_->setHttpBody(body.value_or(QVBytes()));
    request_->startWithTag(requestType_);
}

void QSRequest::execFinish()
{
    auto block = std::move(execCompleteBlock_);
    execCompleteBlock_ = nullptr;
    if (block)
        block();
}

void QSRequest::finishWithAnswerError(int32_t code)
{
    auto result = QSResult::initWithCode(code, QSResource::textWithID(QSText::RequestFailed));
    result->requestTag = requestType_;
    if (requestCompleteBlock_)
        requestCompleteBlock_(result);
    execFinish();
}

void QSRequest::requestSuccess(const std::shared_ptr<QVMPURLRequest>& request, const QVBytes& data)
{
    const int status = request ? request->responseCode() : 0;
    if (status != 200 || data.empty()) {
        finishWithAnswerError(status);
        return;
    }
    const QVOptBytes plain = decrypt(data);
    if (!plain) {
        finishWithAnswerError(QSCode::AnswerUndecipherable);
        return;
    }
    if (!qs_isValidUTF8(*plain)) {
        finishWithAnswerError(QSCode::AnswerNotUTF8);
        return;
    }
    // Text that is not a JSON object is no answer: report it rather than
    // hand on an empty success.
    const nlohmann::json parsed = qsobject_parseAnswer(plain->data(), plain->data() + plain->size());
    std::shared_ptr<QSResult> result = parsed.is_object() ? makeResult(parsed) : nullptr;
    if (!result) {
        finishWithAnswerError(QSCode::NoResultObject);
        return;
    }
    result->requestTag = requestType_;
    if (result->errorCode == QSCode::InvalidSession)
        QSAPrefCtl::removeAll();
    if (result->errorCode == QSCode::TokenExpired && renewalAllowed_) {
        renewalAllowed_ = false;
        renewToken();
        return;
    }
    onPostExec(result);
    execFinish();
}

void QSRequest::renewToken()
{
    execFinish();
    auto self = shared_from_this();
    auto renewal = std::make_shared<QSCreateTokenRequest>([self](std::shared_ptr<QSResult> result) {
        if (result && result->errorCode == 0)
            QSSession::get().sendRequest(self);
        else
            self->onPostExec(result);
    });
    renewal->setRenewalAllowed(false);
    QSSession::get().sendRequest(renewal);
}

void QSRequest::requestFailed(const std::shared_ptr<QVMPURLRequest>&, const QVMPURLError& error)
{
    auto result =
        makeResultWithCode(kitCodeFor(error.code), QSResource::textWithID(QSText::RequestFailed), error.description);
    if (result)
        result->requestTag = requestType_;
    onPostExec(result);
    execFinish();
}
