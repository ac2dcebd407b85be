#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

class Pasteboard;

struct QVUDIDError
{
    int code = 0;
    std::string description;
    std::string domain;
};

// The device identifier sent with every request. It lives in the keychain;
// when the keychain has none it is taken from, or made and spread over,
// 100 shared slots that every application of the maker on this device
// reads, so that they agree on one identifier.
class QVUDID
{
public:
    static std::string value();
    static std::string getDeviceKey();
    static std::optional<std::string> getDeviceKeyDontGenerate();
    static std::string valueWithError(QVUDIDError* error);
    // Finds without making, writing or remembering anything.
    static std::optional<std::string> valueWithError2(QVUDIDError* error);

    // "I" + 32 hex digits of an MD5 + 4 hex digits + 12 zeros.
    static std::string _generateFreshUDID();
    static void _setDict(const nlohmann::json& dict, Pasteboard& pasteboard);
    static nlohmann::json _getDictFromPasteboard(const Pasteboard& pasteboard);

    static std::string slotName(int slot);
    static constexpr const char* kKeychainIdentifier = "quarn_key_device_key_";

    // Forgets the identifier remembered by this process (as a new process
    // would). For tests.
    static void forgetCachedValue();
};
