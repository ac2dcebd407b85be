// The kit's Base64: any text decodes without fault, and what it decodes to
// survives encoding (with and without line breaks) and decoding again.

#include <cstddef>
#include <cstdint>
#include <string>

#include "qvdata.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    const QVBytes decoded = QVDataBase64::dataWithBase64EncodedString(text);
    if (decoded.size() > size)
        __builtin_trap();

    const std::string encoded = QVDataBase64::base64Encoding(decoded);
    if (encoded.size() != (decoded.size() + 2) / 3 * 4)
        __builtin_trap();
    if (QVDataBase64::dataWithBase64EncodedString(encoded) != decoded)
        __builtin_trap();

    const size_t lineLength = size ? data[0] % 80 : 0;
    const std::string wrapped = QVDataBase64::base64EncodingWithLineLength(decoded, lineLength);
    if (QVDataBase64::dataWithBase64EncodedString(wrapped) != decoded)
        __builtin_trap();

    // The raw input as bytes also round-trips.
    const QVBytes raw(data, data + size);
    if (QVDataBase64::dataWithBase64EncodedString(QVDataBase64::base64Encoding(raw)) != raw)
        __builtin_trap();
    return 0;
}
