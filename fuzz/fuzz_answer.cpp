// A server answer as the kit decodes it: the deciphering step on the raw
// bytes, then the JSON parse and the filling of result objects of several
// shapes (nested models, lists, dictionaries), rendered back to JSON.
// Whatever the answer holds, the rendering is JSON again.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "qsresultcontent.h"
#include "qsresultlogin.h"
#include "qsresultservices.h"
#include "qvdata.h"
#include "qvmpcrypto.h"

namespace {

template <class R>
void fill(const nlohmann::json& answer)
{
    const auto result = QSObject::qsobjectFromDictionary<R>(answer);
    const std::string text = result->toJsonString();
    const nlohmann::json again = nlohmann::json::parse(text, nullptr, false);
    if (!again.is_object())
        __builtin_trap();
    // Filling from its own rendering changes nothing.
    const auto copy = QSObject::qsobjectFromDictionary<R>(again);
    if (copy->toJsonString() != text)
        __builtin_trap();
    (void)result->description();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QVBytes bytes(data, data + size);

    static const QVBytes key = QVMPCrypto::hexToData("000102030405060708090a0b0c0d0e0f");
    const QVOptBytes plain = QVMPCrypto::decAES128DecryptToDataWithKey(key, bytes);
    if (plain && (size % 16 != 0 || plain->size() >= size + 1))
        __builtin_trap(); // only whole blocks decipher, and padding only shrinks

    const nlohmann::json answer = qsobject_parseAnswer(bytes.data(), bytes.data() + bytes.size());
    if (!answer.is_object())
        return 0;
    fill<QSResult>(answer);
    fill<QSLoginResult>(answer);
    fill<QSUserInfoResult>(answer);
    fill<QSGetFriendsResult>(answer);
    fill<QSGetQSSNsResult>(answer);
    fill<QSGetEmailUserInfoResult>(answer);
    fill<QSGetSvcInfoForCSResult>(answer);
    fill<QSGetPlateInfoResult>(answer);
    fill<QSPutCouponResult>(answer);
    return 0;
}
