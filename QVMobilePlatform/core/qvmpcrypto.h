#pragma once

#include "qvdata.h"

#include <optional>
#include <string>

// Hexadecimal, random bytes, HMAC-SHA256 and AES-128 for the kit.
class QVMPCrypto
{
public:
    // Two upper-case digits per byte; nothing for absent or empty bytes.
    static std::optional<std::string> dataToHex(const QVOptBytes& data);
    // Two characters per byte; a last odd character is ignored.
    static QVBytes hexToData(const std::string& hex);

    static QVOptBytes generateRandomDataWithSize(size_t size);

    // HMAC-SHA256 keyed with the key text's bytes; nothing when either is absent.
    static std::optional<std::string> encHmacSha256ToHexStringWithKey(const std::optional<std::string>& key,
                                                                      const std::optional<std::string>& dest);
    static std::optional<std::string> encHmacSha256ToBase64StringWithKey(const std::optional<std::string>& key,
                                                                         const std::optional<std::string>& dest);

    // AES-128, ECB, PKCS#7. The key is cut or zero-filled to 16 bytes (an
    // absent key is 16 zero bytes). Nothing when the cipher fails (a cipher
    // text of bad length or bad padding).
    static QVOptBytes encAES128EncryptToDataWithKey(const QVOptBytes& key, const QVBytes& data);
    static QVOptBytes decAES128DecryptToDataWithKey(const QVOptBytes& key, const QVBytes& data);

    static QVBytes md5(const QVBytes& data);
};
