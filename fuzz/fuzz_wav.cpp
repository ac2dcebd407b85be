// The WAV reader over an engine stream: whatever the header claims, reads
// stay within the announced frames and whole frames, seeks stay within the
// data, and the stream is closed again.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "gwavreader.h"
#include "memfiles.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool installed = (memfiles::install(), true);
    (void)installed;
    memfiles::put("sound.wav", data, size);

    int channels = 0, rate = 0, bits = 0, error = -1;
    unsigned int frames = 0;
    void* wav = wavReaderOpen("sound.wav", &channels, &rate, &bits, &frames, &error);
    if (!wav) {
        if (error < 1 || error > 4)
            __builtin_trap();
    } else {
        if (error != 0 || (channels != 1 && channels != 2) || (bits != 8 && bits != 16) || rate <= 0 || frames == 0)
            __builtin_trap();
        const size_t block = static_cast<size_t>(channels) * (bits / 8);
        // The frames are those the file holds, so this is bounded by the input.
        if (static_cast<uint64_t>(frames) * block > size)
            __builtin_trap();
        static std::vector<unsigned char> buf(4099);
        uint64_t total = 0;
        while (const size_t n = wavReaderRead(wav, buf.size(), buf.data())) {
            if (n % block || n > buf.size())
                __builtin_trap();
            total += n;
        }
        if (total != static_cast<uint64_t>(frames) * block)
            __builtin_trap();
        const long offsets[] = {-1, 0, 1, static_cast<long>(frames) / 2, static_cast<long>(frames) + 1, -0x7fffffffL};
        for (int whence = 0; whence < 3; ++whence) {
            for (long offset : offsets) {
                const long at = wavReaderSeek(wav, offset, whence);
                if (at < 0 || at > static_cast<long>(frames) || wavReaderTell(wav) != at)
                    __builtin_trap();
            }
        }
        wavReaderClose(wav);
    }
    if (!memfiles::allClosed())
        __builtin_trap();
    return 0;
}
