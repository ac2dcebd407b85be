// The MP3 decode loop over mpg123's feed interface, from memory: it ends
// (no hang), yields whole sample frames within the buffer it is given, and
// seeks anywhere without harm.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "audio/mp3decoder.h"

namespace {

class MemorySource : public Mp3Decoder::Source
{
public:
    MemorySource(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    long read(void* buf, size_t count) override
    {
        const size_t n = std::min(count, size_ - pos_);
        std::memcpy(buf, data_ + pos_, n);
        pos_ += n;
        return static_cast<long>(n);
    }
    bool seek(int64_t offset) override
    {
        if (offset < 0 || static_cast<uint64_t>(offset) > size_)
            return false;
        pos_ = static_cast<size_t>(offset);
        return true;
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

constexpr size_t kRoom = 4093; // not a multiple of a frame
constexpr size_t kGuard = 16;

void decode(Mp3Decoder& decoder, int64_t limit)
{
    // The guard right after the room given: mpg123 is not instrumented.
    static unsigned char buf[kRoom + kGuard];
    std::memset(buf + kRoom, 0xA5, kGuard);
    int64_t frames = 0;
    while (frames < limit) {
        const size_t n = decoder.read(buf, kRoom);
        if (n == 0)
            break;
        if (n > kRoom || n % decoder.frameBytes())
            __builtin_trap();
        frames += static_cast<int64_t>(n) / decoder.frameBytes();
    }
    for (size_t i = 0; i < kGuard; ++i)
        if (buf[kRoom + i] != 0xA5)
            __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    MemorySource source(data, size);
    Mp3Decoder decoder(&source);
    if (!decoder.open())
        return 0;
    if ((decoder.channels() != 1 && decoder.channels() != 2) || decoder.rate() <= 0)
        __builtin_trap();
    // A few seconds of sound at most: enough to cover every frame of a
    // fuzz input.
    decode(decoder, 1 << 20);
    const int64_t target = size > 0 ? data[0] * 1000 : 0;
    if (decoder.seek(target))
        decode(decoder, 1 << 20);
    return 0;
}
