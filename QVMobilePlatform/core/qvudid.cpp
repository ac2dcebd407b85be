/*
 * Produces a per-device identifier and shares it among apps of the same maker through numbered
 * named pasteboards. valueWithError uses the cached value, else the identifier in the user
 * defaults, else the most frequent one among the pasteboard slots, else a fresh one. It may record
 * its dictionary in the defaults and the first free slot, then caches the answer for the process.
 * getDeviceKey keeps the result in a keychain item and reads it back from there first.
 * valueWithError2 reads the same sources but generates, writes and caches nothing.
 */
#include "qvudid.h"

#include "keychainitem.h"
#include "pasteboard.h"
#include "qsconfig.h"
#include "qvmpcrypto.h"
#include "userdefaults.h"

#include <cstdio>
#include <ctime>
#include <map>
#include <mutex>

namespace {

std::mutex s_mutex; // guards the first search, so it never runs twice at once
// Never destroyed, made on first use: nothing of the kit is left for the exit
// handlers.
std::optional<std::string>& cachedIdentifier()
{
    static auto* value = new std::optional<std::string>;
    return *value;
}

const char* const kDefaultsKey = "QVUDIDKey";
const char* const kAppUID = "UDID_appUID";
const char* const kCreatedTS = "UDID_createdTS";
const char* const kSlot = "UDID_slot";
// Slots 0 to 99 are opened on every uncached call.
const int kSlotCount = 100;

std::string uuidText()
{
    const QVOptBytes random = QVMPCrypto::generateRandomDataWithSize(16);
    QVBytes b = random.value_or(QVBytes(16, 0));
    // The version nibble is set to 4 and the variant bits to 10, as in a random UUID. The result
    // is 36 upper-case characters, and text[37] leaves room for the terminator.
    b[6] = static_cast<uint8_t>((b[6] & 0x0f) | 0x40);
    b[8] = static_cast<uint8_t>((b[8] & 0x3f) | 0x80);
    char text[37];
    snprintf(text, sizeof(text), "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", b[0], b[1],
             b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
    return text;
}

std::string textMember(const nlohmann::json& dict, const char* key)
{
    if (!dict.is_object())
        return std::string();
    const auto it = dict.find(key);
    // A non-object dictionary, a missing key or a non-string value gives the empty text, which the
    // callers treat as absent.
    return it != dict.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The top-level app UID is read but never written: without it every call
// names this installation afresh.
std::string appUIDFrom(const UserDefaults& defaults)
{
    const nlohmann::json v = defaults.objectForKey(kAppUID);
    return v.is_string() && !v.get_ref<const std::string&>().empty() ? v.get<std::string>() : uuidText();
}

struct SlotScan
{
    std::optional<std::string> freeSlot;
    std::optional<std::string> mySlot;
    std::optional<std::string> mostFrequent;
};

SlotScan scanSlots(const std::string& appUID, std::optional<std::string> mySlot)
{
    SlotScan scan;
    scan.mySlot = std::move(mySlot);
    std::map<std::string, int> counts;
    for (int n = 0; n < kSlotCount; ++n) {
        const std::string name = QVUDID::slotName(n);
        const auto pasteboard = Pasteboard::pasteboardWithName(name, false);
        const nlohmann::json dict = pasteboard ? QVUDID::_getDictFromPasteboard(*pasteboard) : nlohmann::json::object();
        const std::string identifier = textMember(dict, kDefaultsKey);
        // Only the first empty slot is kept as freeSlot. Later empty slots are passed over.
        if (identifier.empty()) {
            if (!scan.freeSlot)
                scan.freeSlot = name;
            continue;
        }
        ++counts[identifier];
        // A slot carrying this app's UID replaces the slot recorded in the defaults. When several
        // match, the last one scanned wins.
        if (textMember(dict, kAppUID) == appUID)
            scan.mySlot = name;
    }
    int best = 0;
    // std::map iterates in key order, and only a strictly greater count replaces the best one. A
    // tie such as {"A": 2, "B": 2} therefore picks "A".
    for (const auto& [identifier, count] : counts) {
        if (count > best) {
            best = count;
            scan.mostFrequent = identifier;
        }
    }
    return scan;
}

void setError(QVUDIDError* error, int code, const char* description)
{
    if (!error)
        return;
    error->code = code;
    error->description = description;
    error->domain = QSConfig::get().makerDomain;
}

const char* const kCompromised =
    "Found a discrepancy between stored UDID (reliable) and redundant copies; one of the apps on the device is most "
    "likely corrupting the UDID protocol";

} // namespace

std::string QVUDID::slotName(int slot)
{
    // The slot number is appended as decimal text, so slot 7 becomes makerDomain followed by
    // ".UDIDSlot.7".
    return QSConfig::get().makerDomain + ".UDIDSlot." + std::to_string(slot);
}

std::string QVUDID::value()
{
    return getDeviceKey();
}

std::string QVUDID::getDeviceKey()
{
    KeychainItem item(kKeychainIdentifier);
    std::string key = item.account();
    // An empty keychain account means nothing is stored yet. The generated value is saved so that
    // later calls skip the slot scan.
    if (key.empty()) {
        key = valueWithError(nullptr);
        item.setAccount(key);
    }
    return key;
}

std::optional<std::string> QVUDID::getDeviceKeyDontGenerate()
{
    const std::string key = KeychainItem(kKeychainIdentifier).account();
    if (key.empty())
        return std::nullopt;
    return key;
}

std::string QVUDID::valueWithError(QVUDIDError* error)
{
    std::lock_guard<std::mutex> lock(s_mutex);
    // Once cached, later calls read neither the defaults nor the pasteboards until
    // forgetCachedValue clears the cache.
    if (cachedIdentifier()) {
        setError(error, 0, "UDID in cache from first call");
        return *cachedIdentifier();
    }
    UserDefaults& defaults = UserDefaults::standardUserDefaults();
    const std::string appUID = appUIDFrom(defaults);

    nlohmann::json local = defaults.objectForKey(kDefaultsKey);
    const bool haveLocal = local.is_object();
    std::string identifier = textMember(local, kDefaultsKey);
    std::optional<std::string> mySlot;
    // The slot recorded in the defaults seeds mySlot. scanSlots replaces it if it finds this app's
    // UID in another slot.
    if (haveLocal && !textMember(local, kSlot).empty())
        mySlot = textMember(local, kSlot);

    const SlotScan scan = scanSlots(appUID, mySlot);
    bool save = false;
    bool compromised = false;
    // With no stored identifier, the majority slot value is adopted so the apps converge. A new
    // dictionary is built only when the defaults hold none. A dictionary that lacks only the
    // identifier is left as it is.
    if (identifier.empty()) {
        identifier = scan.mostFrequent ? *scan.mostFrequent : _generateFreshUDID();
        if (!haveLocal) {
            local = {{kDefaultsKey, identifier}, {kAppUID, appUID}, {kCreatedTS, static_cast<double>(time(nullptr))}};
            save = true;
        }
    } else if (scan.mostFrequent && *scan.mostFrequent != identifier) {
        compromised = true;
    }

    // The free slot is written only when this app has no slot yet or its recorded slot is that
    // empty one. With mySlot unset and slot 3 free, slot 3 receives the dictionary. A recorded
    // slot that still holds data stops the write.
    if (scan.freeSlot && (!scan.mySlot || *scan.mySlot == *scan.freeSlot)) {
        auto pasteboard = Pasteboard::pasteboardWithName(*scan.freeSlot, true);
        if (pasteboard) {
            pasteboard->setPersistent(true);
            if (local.is_object()) {
                local[kSlot] = *scan.freeSlot;
                _setDict(local, *pasteboard);
                save = true;
            }
        }
    }
    if (save) {
        defaults.setObject(kDefaultsKey, local);
        defaults.writeBehind();
    }
    if (compromised)
        setError(error, 2, kCompromised);
    else
        setError(error, 0, "UDID succesfully retrieved");
    // The answer is cached even when it was reported as compromised.
    cachedIdentifier() = identifier;
    return identifier;
}

std::optional<std::string> QVUDID::valueWithError2(QVUDIDError* error)
{
    std::lock_guard<std::mutex> lock(s_mutex);
    if (cachedIdentifier()) {
        setError(error, 0, "UDID in cache from first call");
        return cachedIdentifier();
    }
    UserDefaults& defaults = UserDefaults::standardUserDefaults();
    const std::string appUID = appUIDFrom(defaults);
    const nlohmann::json local = defaults.objectForKey(kDefaultsKey);
    const std::string identifier = textMember(local, kDefaultsKey);
    const SlotScan scan = scanSlots(appUID, std::nullopt);
    if (identifier.empty()) {
        setError(error, 0, "UDID succesfully retrieved");
        // Without a stored identifier, the majority slot value is returned as it is, or nothing
        // when no slot holds one. The result is reported with code 0.
        return scan.mostFrequent;
    }
    if (scan.mostFrequent && *scan.mostFrequent != identifier)
        setError(error, 2, kCompromised);
    else
        setError(error, 0, "UDID succesfully retrieved");
    return identifier;
}

std::string QVUDID::_generateFreshUDID()
{
    const std::string uuid = uuidText();
    // The result is "I", 32 lower-case hex digits of the UUID's MD5, 4 hex digits from two random
    // bytes, then twelve zeros: 49 characters.
    const QVBytes digest = QVMPCrypto::md5(qvdata_fromString(uuid));
    std::string hex;
    char pair[3];
    for (uint8_t b : digest) {
        snprintf(pair, sizeof(pair), "%02x", b);
        hex += pair;
    }
    const QVOptBytes r = QVMPCrypto::generateRandomDataWithSize(2);
    const unsigned n = r ? (static_cast<unsigned>((*r)[0]) << 8 | (*r)[1]) % 65535u : 0u;
    char tail[5];
    snprintf(tail, sizeof(tail), "%04x", n);
    return "I" + hex + tail + "000000000000";
}

void QVUDID::_setDict(const nlohmann::json& dict, Pasteboard& pasteboard)
{
    // The whole dictionary goes into the pasteboard under the maker's domain as its type.
    pasteboard.setData(dict, QSConfig::get().makerDomain);
}

nlohmann::json QVUDID::_getDictFromPasteboard(const Pasteboard& pasteboard)
{
    const auto data = pasteboard.dataForType(QSConfig::get().makerDomain);
    // Missing or non-object data reads as an empty object, so scanSlots counts that slot as free.
    return data && data->is_object() ? *data : nlohmann::json::object();
}

void QVUDID::forgetCachedValue()
{
    std::lock_guard<std::mutex> lock(s_mutex);
    // Only the in-process cache is cleared. The keychain item stays, so getDeviceKey still returns
    // the stored key.
    cachedIdentifier().reset();
}
