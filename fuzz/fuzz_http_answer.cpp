// The network layer's reading of an answer: the input is split into header
// lines up to the first blank line and body chunks after it, and each piece
// goes through the layer's curl callbacks as curl would hand it over. No
// input may crash it, grow the body beyond the cap or set aside more than
// the preallocation limit before the bytes arrive.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "ghttp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    constexpr size_t kCap = 4096;
    ghttp_Answer answer(kCap);
    std::string input(reinterpret_cast<const char*>(data), size);
    size_t at = 0;
    bool go = true;
    bool inBody = false;
    while (go && at < input.size()) {
        if (!inBody) {
            size_t end = input.find('\n', at);
            end = end == std::string::npos ? input.size() : end + 1;
            const size_t n = end - at;
            inBody = n <= 2 && (input[at] == '\n' || input[at] == '\r');
            go = ghttp_Answer::headerCallback(&input[at], 1, n, &answer) == n;
            at = end;
        } else {
            // Chunk sizes taken from the data itself.
            const size_t n = std::min<size_t>(input.size() - at, 1 + static_cast<unsigned char>(input[at]) % 97);
            go = ghttp_Answer::writeCallback(&input[at], 1, n, &answer) == n;
            at += n;
        }
        if (answer.body().size() > kCap || answer.body().capacity() > ghttp_Answer::kMaxPreallocation + kCap * 2)
            __builtin_trap();
        if (answer.headers().size() > ghttp_Answer::kMaxHeaders)
            __builtin_trap();
    }
    if (!go && answer.failure() == ghttp_Failure::None)
        __builtin_trap();
    return 0;
}
