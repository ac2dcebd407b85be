/*
 * Answers the kit's questions about the device on a Linux host. There are no carrier codes; the
 * advertising id is random UUID text, stored once in the user defaults and reused after that. The
 * model name comes from the settings, else the firmware's product name, else the kernel's machine
 * field.
 */
#include "qsdeviceutil.h"

#include "qsconfig.h"
#include "qvmpcrypto.h"
#include "userdefaults.h"

#include <sys/utsname.h>

#include <fstream>
#include <mutex>

namespace {

const char* const kAdvertisingIDKey = "qsaAdvertisingID";

// The stored id must be 36 characters, with hyphens at 8, 13, 18 and 23 and upper-case hex digits
// everywhere else; anything else, lower case included, is replaced by a new id.
bool isUUIDText(const std::string& text)
{
    if (text.size() != 36)
        return false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != '-')
                return false;
        } else if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) {
            return false;
        }
    }
    return true;
}

std::string newUUIDText()
{
    QVBytes bytes = QVMPCrypto::generateRandomDataWithSize(16).value_or(QVBytes(16, 0));
    // The resize keeps indexes 6 and 8 in range even if the generator returns fewer than 16 bytes.
    bytes.resize(16, 0);
    // These two lines set the version nibble and the variant bits, so the 13th hex digit of the
    // text is always 4.
    bytes[6] = static_cast<uint8_t>((bytes[6] & 0x0f) | 0x40); // version 4
    bytes[8] = static_cast<uint8_t>((bytes[8] & 0x3f) | 0x80); // variant 1
    const std::string hex = QVMPCrypto::dataToHex(bytes).value_or(std::string(32, '0'));
    // The 32 hex digits are sliced 8-4-4-4-12, giving the 36-character shape that isUUIDText
    // checks.
    return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" + hex.substr(16, 4) + "-" +
           hex.substr(20);
}

} // namespace

std::optional<std::string> QSDeviceUtil::mcc()
{
    return std::nullopt;
}

std::optional<std::string> QSDeviceUtil::mnc()
{
    return std::nullopt;
}

std::string QSDeviceUtil::advertisingIdentifier()
{
    static std::mutex mutex;
    // The lock makes read-check-create one step within the process, so two first callers cannot
    // each store a different id.
    std::lock_guard<std::mutex> lock(mutex);
    UserDefaults& defaults = UserDefaults::standardUserDefaults();
    const nlohmann::json stored = defaults.objectForKey(kAdvertisingIDKey);
    if (stored.is_string() && isUUIDText(stored.get<std::string>()))
        return stored.get<std::string>();
    const std::string made = newUUIDText();
    defaults.setObject(kAdvertisingIDKey, made);
    defaults.writeBehind();
    return made;
}

std::string QSDeviceUtil::deviceModel()
{
    const std::string configured = QSConfig::get().deviceModel;
    if (!configured.empty())
        return configured;
    // Trailing spaces and carriage returns are trimmed; a name that is empty after trimming falls
    // through to uname.
    std::ifstream product("/sys/devices/virtual/dmi/id/product_name");
    std::string name;
    if (product && std::getline(product, name)) {
        while (!name.empty() && (name.back() == ' ' || name.back() == '\r'))
            name.pop_back();
        if (!name.empty())
            return name;
    }
    struct utsname machine;
    if (uname(&machine) == 0)
        return machine.machine;
    return "Linux";
}
