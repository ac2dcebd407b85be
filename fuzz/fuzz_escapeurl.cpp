// The URL escaping of the scripts' loads: any bytes escape without fault;
// the result only grows by whole escapes, and escaping it again changes
// nothing, since every % it holds starts an escape.

#include <cstddef>
#include <cstdint>
#include <string>

#include "ghttp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string escaped = escapeUrl(reinterpret_cast<const char*>(data), size);
    if (escaped.size() < size || (escaped.size() - size) % 2 != 0 || escaped.size() > size * 3)
        __builtin_trap();
    for (unsigned char c : escaped) {
        if (c >= 0x80 || c == ' ')
            __builtin_trap();
    }
    if (escapeUrl(escaped.data(), escaped.size()) != escaped)
        __builtin_trap();
    return 0;
}
