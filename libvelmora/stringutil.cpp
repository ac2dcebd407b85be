/*
 * Byte-string helpers with no shared state: splitting, trimming, Base64 and percent encoding, hex
 * digit values, a JSON nesting check and extension extraction. Each works byte by byte on ASCII
 * rules. Bytes outside ASCII are never white space, letters or digits here.
 */
#include "stringutil.h"

#include <cctype>
#include <cstring>

namespace {

bool isWhite(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool inSet(char c, const std::string& chars)
{
    // An empty set means white space, so stripString(text, "") trims blanks.
    return chars.empty() ? isWhite(c) : chars.find(c) != std::string::npos;
}

} // namespace

void splitString(const std::string& text, std::vector<std::string>& out, const std::string& separator, int maxSplits)
{
    out.clear();
    const size_t length = text.size();

    if (!separator.empty()) {
        const size_t n = separator.size();
        size_t start = 0;
        size_t p = 0;
        // Each separator match cuts, and the tail after the last cut is always pushed, so the
        // output is never empty. For example, "a,,b" on "," gives "a", "", "b", and empty text
        // gives one empty string. With maxSplits 1, "a,b,c" gives "a" and "b,c".
        while (p + n <= length) {
            if (text.compare(p, n, separator) == 0) {
                if (maxSplits == 0)
                    break;
                if (maxSplits > 0)
                    --maxSplits;
                out.push_back(text.substr(start, p - start));
                // The scan resumes past the whole separator, so matches never overlap: "aaa" on
                // "aa" gives "" and "a".
                start = p = p + n;
            } else {
                ++p;
            }
        }
        out.push_back(text.substr(start));
        return;
    }

    size_t p = 0;
    // In white-space mode, leading and trailing runs make no empty pieces, and empty or all-blank
    // text gives an empty vector. For example, "  a  b " gives "a" and "b". With maxSplits 1, "a
    // b c " gives "a" and then "b c ".
    while (p < length && isWhite(text[p]))
        ++p;
    while (p < length) {
        size_t end = p;
        while (end < length && !isWhite(text[end]))
            ++end;
        if (maxSplits == 0) {
            // The rest of the text as it stands, inner and trailing white
            // space included.
            out.push_back(text.substr(p));
            return;
        }
        if (maxSplits > 0)
            --maxSplits;
        out.push_back(text.substr(p, end - p));
        p = end;
        while (p < length && isWhite(text[p]))
            ++p;
    }
}

std::string trimString(const std::string& text, int mode, const std::string& chars)
{
    size_t start = 0;
    size_t end = text.size();
    // Mode 1 skips the start and mode 0 skips the end. The end walk stops at start, so text made
    // only of trimmed characters becomes "".
    if (mode != 1)
        while (start < end && inSet(text[start], chars))
            ++start;
    if (mode != 0)
        while (end > start && inSet(text[end - 1], chars))
            --end;
    return text.substr(start, end - start);
}

std::string stripString(const std::string& text, const std::string& chars)
{
    return trimString(text, 2, chars);
}

std::string base64Encode(const unsigned char* data, size_t size, size_t lineLength)
{
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // Four characters per started group of three bytes, plus room for the line breaks.
    out.reserve((size + 2) / 3 * 4 + (lineLength ? size / lineLength + 2 : 0));
    size_t lineCount = 0;
    for (size_t i = 0; i < size; i += 3) {
        const size_t left = size - i;
        const unsigned b0 = data[i];
        // Missing bytes count as zero, and the characters they alone produce become '='. For
        // example, the single byte 0x4D gives 19 ('T'), then 16 ('Q'), then "==", so "TQ==".
        const unsigned b1 = left > 1 ? data[i + 1] : 0;
        const unsigned b2 = left > 2 ? data[i + 2] : 0;
        out += alphabet[b0 >> 2];
        out += alphabet[((b0 & 0x03) << 4) | (b1 >> 4)];
        out += left > 1 ? alphabet[((b1 & 0x0f) << 2) | (b2 >> 6)] : '=';
        out += left > 2 ? alphabet[b2 & 0x3f] : '=';
        if (lineLength > 0) {
            lineCount += 4;
            // lineCount grows by 4, so a break follows the first group that reaches lineLength.
            // With 76 that is exactly 76 characters; with 10 it comes after 12.
            if (lineCount >= lineLength) {
                out += '\n';
                lineCount = 0;
            }
        }
    }
    return out;
}

std::string percentEncode(const std::string& text, const char* keep)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (const unsigned char c : text) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
            (c != 0 && std::strchr(keep, c))) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

int hexDigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool jsonNestsDeeperThan(const char* text, size_t length, int maxDepth)
{
    int depth = 0;
    bool inString = false;
    for (size_t i = 0; i < length; ++i) {
        const char c = text[i];
        if (inString) {
            // A backslash skips the next character, so an escaped quote does not end the string.
            // Brackets inside strings never count.
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '{' || c == '[') {
            // Only the depth count is checked, not whether the JSON is well formed. "[[1]]" with
            // maxDepth 1 returns true at the second '['.
            if (++depth > maxDepth)
                return true;
        } else if (c == '}' || c == ']') {
            --depth;
        }
    }
    return false;
}

std::string lowerExtension(const std::string& path)
{
    const size_t dot = path.rfind('.');
    const size_t slash = path.rfind('/');
    // For example, "dir.d/file" and "file" give "", "a.TXT" gives "txt", ".bashrc" gives "bashrc"
    // and "a." gives "".
    if (dot == std::string::npos || (slash != std::string::npos && slash > dot))
        return std::string();
    std::string extension = path.substr(dot + 1);
    for (char& c : extension)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return extension;
}
