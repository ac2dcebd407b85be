/*
 * Converts between strings and byte vectors and does Base64 in both directions with the standard
 * alphabet, plus prefix and suffix tests on bytes.
 */
#include "qvdata.h"

#include <cstring>

QVBytes qvdata_fromString(const std::string& text)
{
    return QVBytes(text.begin(), text.end());
}

std::string qvdata_toString(const QVBytes& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

namespace {

const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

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

// Skips every character outside the alphabet, so newlines and spaces are ignored, and decodes each
// full group of four into three bytes; a missing text gives no bytes.
QVBytes QVDataBase64::dataWithBase64EncodedString(const std::optional<std::string>& text)
{
    QVBytes out;
    if (!text)
        return out;
    int group[4];
    int count = 0;
    for (unsigned char c : *text) {
        // "TWE=" reaches here with three values 19, 22 and 4, and yields the bytes 77 and 97, the
        // text "Ma".
        if (c == '=') {
            // The padding ends the data: keep what the partial group holds.
            if (count >= 2)
                out.push_back(static_cast<uint8_t>((group[0] << 2) | (group[1] >> 4)));
            if (count >= 3)
                out.push_back(static_cast<uint8_t>(((group[1] & 0x0f) << 4) | (group[2] >> 2)));
            if (count == 1)
                out.push_back(static_cast<uint8_t>(group[0] << 2));
            return out;
        }
        const int v = decodeChar(c);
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

// Each 3 input bytes become 4 characters, the last group padded with "=", so "Ma" gives "TWE=".
// With a line length, a newline follows the group that brings the count to it or past it, so 10
// breaks after every 12 characters, and the text may end with a newline.
std::string QVDataBase64::base64EncodingWithLineLength(const QVBytes& data, size_t lineLength)
{
    std::string out;
    // Room for the groups plus about one newline per line length.
    out.reserve((data.size() + 2) / 3 * 4 + (lineLength ? data.size() / lineLength + 2 : 0));
    size_t lineCount = 0;
    for (size_t i = 0; i < data.size(); i += 3) {
        const size_t left = data.size() - i;
        const uint32_t b0 = data[i];
        const uint32_t b1 = left > 1 ? data[i + 1] : 0;
        const uint32_t b2 = left > 2 ? data[i + 2] : 0;
        out += kAlphabet[b0 >> 2];
        out += kAlphabet[((b0 & 0x03) << 4) | (b1 >> 4)];
        out += left > 1 ? kAlphabet[((b1 & 0x0f) << 2) | (b2 >> 6)] : '=';
        out += left > 2 ? kAlphabet[b2 & 0x3f] : '=';
        if (lineLength > 0) {
            lineCount += 4;
            if (lineCount >= lineLength) {
                out += '\n';
                lineCount = 0;
            }
        }
    }
    return out;
}

bool QVDataBase64::hasPrefix(const QVBytes& data, const QVOptBytes& prefix)
{
    return prefix && hasPrefixBytes(data, prefix->data(), prefix->size());
}

bool QVDataBase64::hasSuffix(const QVBytes& data, const QVOptBytes& suffix)
{
    return suffix && hasSuffixBytes(data, suffix->data(), suffix->size());
}

bool QVDataBase64::hasPrefixBytes(const QVBytes& data, const void* bytes, size_t length)
{
    // An empty or absent pattern, or one longer than the data, never matches.
    if (!bytes || length == 0 || length > data.size())
        return false;
    return memcmp(data.data(), bytes, length) == 0;
}

bool QVDataBase64::hasSuffixBytes(const QVBytes& data, const void* bytes, size_t length)
{
    if (!bytes || length == 0 || length > data.size())
        return false;
    // Compares the last length bytes of the data.
    return memcmp(data.data() + data.size() - length, bytes, length) == 0;
}
