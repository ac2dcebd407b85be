/*
 * Converts between text and byte vectors, decodes and encodes Base64, and tests byte prefixes and
 * suffixes. The decoder is hand-written and tolerant of stray characters. Encoding is passed to
 * base64Encode with an optional line length.
 */
#include "qvdata.h"

#include <cstring>

#include "stringutil.h"

QVBytes qvdata_fromString(const std::string& text)
{
    return QVBytes(text.begin(), text.end());
}

std::string qvdata_toString(const QVBytes& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

namespace {

int decodeChar(unsigned char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

} // namespace

QVBytes QVDataBase64::dataWithBase64EncodedString(const std::optional<std::string>& text)
{
    QVBytes out;
    if (!text)
        return out;
    // group collects up to four 6-bit values, and count says how many are filled. Each full group
    // becomes three bytes.
    int group[4];
    int count = 0;
    for (unsigned char c : *text) {
        // For example, "TWE=" gives 19, 22 and 4 before the "=", so count is 3 and the output is
        // 0x4D 0x61 ("Ma").
        if (c == '=') {
            // The padding ends the data: keep what the partial group holds.
            if (count >= 2)
                out.push_back(static_cast<uint8_t>((group[0] << 2) | (group[1] >> 4)));
            if (count >= 3)
                out.push_back(static_cast<uint8_t>(((group[1] & 0x0f) << 4) | (group[2] >> 2)));
            // A single leftover character still yields one byte holding its six bits shifted up by
            // two.
            if (count == 1)
                out.push_back(static_cast<uint8_t>(group[0] << 2));
            return out;
        }
        const int v = decodeChar(c);
        // Line breaks, spaces and other characters outside the alphabet are skipped, so wrapped
        // Base64 decodes whole.
        if (v < 0)
            continue;
        group[count++] = v;
        if (count == 4) {
            out.push_back(static_cast<uint8_t>((group[0] << 2) | (group[1] >> 4)));
            out.push_back(static_cast<uint8_t>(((group[1] & 0x0f) << 4) | (group[2] >> 2)));
            out.push_back(static_cast<uint8_t>(((group[2] & 0x03) << 6) | group[3]));
            count = 0;
        }
    }
    return out; // an unfinished group without "=" is dropped
}

std::string QVDataBase64::base64Encoding(const QVBytes& data)
{
    return base64EncodingWithLineLength(data, 0);
}

std::string QVDataBase64::base64EncodingWithLineLength(const QVBytes& data, size_t lineLength)
{
    return base64Encode(data.data(), data.size(), lineLength);
}

bool QVDataBase64::hasPrefix(const QVBytes& data, const QVOptBytes& prefix)
{
    // An absent prefix never matches. An empty one is refused by hasPrefixBytes.
    return prefix && hasPrefixBytes(data, prefix->data(), prefix->size());
}

bool QVDataBase64::hasSuffix(const QVBytes& data, const QVOptBytes& suffix)
{
    return suffix && hasSuffixBytes(data, suffix->data(), suffix->size());
}

bool QVDataBase64::hasPrefixBytes(const QVBytes& data, const void* bytes, size_t length)
{
    // An empty pattern, a null pointer or a pattern longer than the data never matches. A 3-byte
    // prefix tested on 2-byte data returns false before any memcmp.
    if (!bytes || length == 0 || length > data.size())
        return false;
    return memcmp(data.data(), bytes, length) == 0;
}

bool QVDataBase64::hasSuffixBytes(const QVBytes& data, const void* bytes, size_t length)
{
    if (!bytes || length == 0 || length > data.size())
        return false;
    return memcmp(data.data() + data.size() - length, bytes, length) == 0;
}
