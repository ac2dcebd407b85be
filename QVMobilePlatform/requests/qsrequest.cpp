/*
 * Holds the state of one outgoing call and the defaults its subclasses override. Arguments and
 * headers are JSON objects edited by key. The default hooks accept the request, call every answer
 * complete and hand the result straight to the completion, and the default cipher uses the
 * configured common key. beginExec records the start time and the queue's continuation, and
 * execFinish runs and clears that continuation, so the two bracket each run; reportRefusal instead
 * posts the completion to the main thread and leaves the request without one. Static helpers give
 * the key source for each key kind, the path prefix for a command and the language and country
 * header values, and a free function checks UTF-8.
 */
#include "qsrequest.h"

#include "qsaprefctl.h"
#include "qsconfig.h"
#include "qslocale.h"
#include "qsmainthread.h"
#include "qvmpcrypto.h"

#include <chrono>

namespace {

// Wall-clock seconds since the epoch as a double, so sub-second precision survives; beginExec
// stores it as the run's start time.
double nowSeconds()
{
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

} // namespace

bool qs_isValidUTF8(const QVBytes& bytes)
{
    size_t i = 0;
    const size_t n = bytes.size();
    // Each step reads one sequence: the lead byte sets the length and the first payload bits, and
    // each continuation byte adds six bits. Example: C3 A9 gives 0x03, then (0x03 << 6) | 0x29 =
    // 0xE9, which is at least 0x80 and so passes.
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
        // Rejects overlong forms (C0 80 decodes to 0, below 0x80), UTF-16 surrogates and code
        // points past 0x10FFFF; that last test also catches the lead bytes F5 to F7, which pass
        // the mask above.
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
    // The error text doubles as the detail. The call goes through the virtual three-argument
    // overload, so a subclass override of that one also serves this one.
    return makeResultWithCode(code, errorText, errorText);
}

bool QSRequest::useTempKeyForHeader()
{
    return false;
}

bool QSRequest::answerComplete(const QSResult&)
{
    return true;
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
    // Only the command "me" goes under /auth/. Every other command, an empty one included, goes
    // under /sdk/.
    return command == "me" ? "/auth/" : "/sdk/";
}

QVBytes QSRequest::commonKey()
{
    // Read from the settings on each call, not cached.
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

std::string QSRequest::acceptLanguage()
{
    const int32_t locale = QSAPrefCtl::locale();
    // An unset locale (-1) falls back to locale 114. Outside the global setting only the part
    // before '_' is sent, except for Chinese: "en_US" becomes "en" while "zh_CN" stays whole. A
    // text with no '_' is sent as it is.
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
    // An unset country (-1) falls back to the device's current region code.
    return country == -1 ? QSLocale::currentRegionCode() : QSLocale::countryToString(country);
}

void QSRequest::beginExec(std::function<void()> continuation)
{
    startTime_ = nowSeconds();
    execCompleteBlock_ = std::move(continuation);
}

bool QSRequest::reportRefusal(std::shared_ptr<QSResult> result)
{
    if (result)
        result->requestTag = requestType_;
    if (requestCompleteBlock_) {
        // The completion is moved into the posted task. After this the request holds none, so a
        // later onPostExec would call nothing.
        qs_runOnMainThread([completeBlock = std::move(requestCompleteBlock_), result = std::move(result)] {
            completeBlock(result);
        });
    }
    requestCompleteBlock_ = nullptr;
    return false;
}

void QSRequest::execFinish()
{
    auto block = std::move(execCompleteBlock_);
    // A moved-from std::function is left in an unspecified state, so it is cleared explicitly.
    // Clearing before the call means the continuation runs once, even if execFinish is reached
    // again from inside it.
    execCompleteBlock_ = nullptr;
    if (block)
        block();
}
