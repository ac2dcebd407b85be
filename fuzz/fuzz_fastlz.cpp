// The FastLZ decoder alone: the first three bytes give the output capacity
// (up to 128 KiB), the rest is the stream. What decodes must decode the same
// into exactly its own length, and not at all into one byte less.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fastlz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 3)
        return 0;
    const size_t capacity = (data[0] | data[1] << 8 | data[2] << 16) & 0x1ffff;
    const uint8_t* stream = data + 3;
    const size_t length = size - 3;

    std::vector<uint8_t> out(capacity);
    const size_t n = fastlz_decompress(stream, length, out.data(), capacity);
    if (n > capacity)
        __builtin_trap();
    if (n == 0)
        return 0;
    std::vector<uint8_t> exact(n);
    if (fastlz_decompress(stream, length, exact.data(), n) != n || std::memcmp(exact.data(), out.data(), n) != 0)
        __builtin_trap();
    std::vector<uint8_t> tight(n - 1);
    if (fastlz_decompress(stream, length, tight.data(), n - 1) != 0)
        __builtin_trap();
    return 0;
}
