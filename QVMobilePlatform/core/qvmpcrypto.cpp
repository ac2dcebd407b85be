/*
 * Wraps the crypto library reached through cryptoapi() for hex conversion, random bytes,
 * HMAC-SHA256, AES-128 in ECB mode and MD5. Failure is carried in the result. An absent key or
 * message, a size the library's int parameters cannot hold, or a failing library call yields
 * std::nullopt, or an empty vector for md5.
 */
#include "qvmpcrypto.h"

#include <climits>
#include <memory>

#include "cryptoapi.h"
#include "stringutil.h"

std::optional<std::string> QVMPCrypto::dataToHex(const QVOptBytes& data)
{
    if (!data || data->empty())
        return std::nullopt;
    static const char digits[] = "0123456789ABCDEF";
    std::string hex;
    hex.reserve(data->size() * 2);
    for (uint8_t b : *data) {
        // The high nibble comes first, so byte 0x3A becomes "3A".
        hex += digits[b >> 4];
        hex += digits[b & 0x0f];
    }
    return hex;
}

QVBytes QVMPCrypto::hexToData(const std::string& hex)
{
    QVBytes out;
    out.reserve(hex.size() / 2);
    // Pairs are read while two characters remain, so "ABC" gives one byte, 0xAB.
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        // Like strtol on the pair: digits up to the first non-digit.
        int value = 0;
        for (size_t k = i; k < i + 2; ++k) {
            const int d = hexDigitValue(hex[k]);
            // A non-hex character ends the pair early. "G1" gives 0 and "1G" gives 1, and the pair
            // still produces a byte.
            if (d < 0)
                break;
            value = value * 16 + d;
        }
        out.push_back(static_cast<uint8_t>(value));
    }
    return out;
}

QVOptBytes QVMPCrypto::generateRandomDataWithSize(size_t size)
{
    // RAND_bytes takes an int length, so larger sizes are refused rather than cut short.
    if (size > INT_MAX)
        return std::nullopt;
    QVBytes out(size);
    // A size of 0 returns an empty vector without calling the library. RAND_bytes reports success
    // with 1.
    if (size > 0 && cryptoapi().RAND_bytes(out.data(), static_cast<int>(size)) != 1)
        return std::nullopt;
    return out;
}

static std::optional<QVBytes> hmacSha256(const std::optional<std::string>& key, const std::optional<std::string>& dest)
{
    if (!key || !dest)
        return std::nullopt;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    const CryptoApi& crypto = cryptoapi();
    // HMAC returns a null pointer on failure. On success length is set to the digest size, 32
    // bytes for SHA-256.
    if (!crypto.HMAC(crypto.EVP_sha256(), key->data(), static_cast<int>(key->size()),
                     reinterpret_cast<const unsigned char*>(dest->data()), dest->size(), digest, &length))
        return std::nullopt;
    return QVBytes(digest, digest + length);
}

std::optional<std::string> QVMPCrypto::encHmacSha256ToHexStringWithKey(const std::optional<std::string>& key,
                                                                       const std::optional<std::string>& dest)
{
    const auto digest = hmacSha256(key, dest);
    return digest ? dataToHex(*digest) : std::nullopt;
}

std::optional<std::string> QVMPCrypto::encHmacSha256ToBase64StringWithKey(const std::optional<std::string>& key,
                                                                          const std::optional<std::string>& dest)
{
    const auto digest = hmacSha256(key, dest);
    if (!digest)
        return std::nullopt;
    return QVDataBase64::base64Encoding(*digest);
}

static QVOptBytes aes128(const QVOptBytes& key, const QVBytes& data, bool encrypt)
{
    // For example, a 10-byte key is used as those 10 bytes followed by 6 zero bytes, and a 20-byte
    // key as its first 16 bytes.
    unsigned char k[16] = {0};
    if (key) {
        for (size_t i = 0; i < 16 && i < key->size(); ++i)
            k[i] = (*key)[i];
    }
    // The output needs data.size() plus 16 bytes, and the lengths go to the library as int. The
    // limit keeps both within INT_MAX.
    if (data.size() > static_cast<size_t>(INT_MAX) - 32)
        return std::nullopt;
    const CryptoApi& crypto = cryptoapi();
    // The unique_ptr frees the cipher context on every return path, including the failures.
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(crypto.EVP_CIPHER_CTX_new(),
                                                                        crypto.EVP_CIPHER_CTX_free);
    if (!ctx ||
        crypto.EVP_CipherInit_ex(ctx.get(), crypto.EVP_aes_128_ecb(), nullptr, k, nullptr, encrypt ? 1 : 0) != 1)
        return std::nullopt;
    // One extra block leaves room for padding when encrypting: 16 bytes in gives 32 out.
    // Decryption never outputs more than its input.
    QVBytes out(data.size() + 16);
    int written = 0;
    int last = 0;
    if (crypto.EVP_CipherUpdate(ctx.get(), out.data(), &written, data.data(), static_cast<int>(data.size())) != 1)
        return std::nullopt;
    if (crypto.EVP_CipherFinal_ex(ctx.get(), out.data() + written, &last) != 1)
        return std::nullopt;
    // Encrypting 5 bytes writes 0 in the update and 16 in the final step, giving 16 bytes.
    // Decrypting those 16 bytes writes 0 and then 5.
    out.resize(static_cast<size_t>(written + last));
    return out;
}

QVOptBytes QVMPCrypto::encAES128EncryptToDataWithKey(const QVOptBytes& key, const QVBytes& data)
{
    return aes128(key, data, true);
}

QVOptBytes QVMPCrypto::decAES128DecryptToDataWithKey(const QVOptBytes& key, const QVBytes& data)
{
    return aes128(key, data, false);
}

QVBytes QVMPCrypto::md5(const QVBytes& data)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    const CryptoApi& crypto = cryptoapi();
    // MD5 yields 16 bytes. A failing digest gives an empty vector, not std::nullopt.
    if (crypto.EVP_Digest(data.data(), data.size(), digest, &length, crypto.EVP_md5(), nullptr) != 1)
        return QVBytes();
    return QVBytes(digest, digest + length);
}
