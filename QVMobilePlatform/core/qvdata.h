#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Raw bytes as the kit passes them around; an absent value (std::nullopt)
// stands for "no data", which several operations distinguish from empty.
using QVBytes = std::vector<uint8_t>;
using QVOptBytes = std::optional<QVBytes>;

QVBytes qvdata_fromString(const std::string& text);
std::string qvdata_toString(const QVBytes& bytes);

// The kit's own Base64 and byte tests. Not the RFC decoder: it skips any
// character outside the alphabet, stops at the first "=" and drops an
// unfinished last group.
class QVDataBase64
{
public:
    static QVBytes dataWithBase64EncodedString(const std::optional<std::string>& text);
    static std::string base64Encoding(const QVBytes& data);
    // A "\n" after every group of 4 that brings the line to lineLength or
    // more (also after the last group); 0 means no line breaks.
    static std::string base64EncodingWithLineLength(const QVBytes& data, size_t lineLength);

    static bool hasPrefix(const QVBytes& data, const QVOptBytes& prefix);
    static bool hasSuffix(const QVBytes& data, const QVOptBytes& suffix);
    static bool hasPrefixBytes(const QVBytes& data, const void* bytes, size_t length);
    static bool hasSuffixBytes(const QVBytes& data, const void* bytes, size_t length);
};
