// The packed-file unpacker on any container: the first byte is the start
// offset, the rest the container with its scrambled range in plain form (it
// is scrambled here, so the fuzzer shapes what the unpacker parses). The
// worker runs on this thread; the queue is drained to its end.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "smallfileunpacker.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const size_t offset = data[0];
    std::vector<uint8_t> container(data + 1, data + size);
    const size_t start = ((offset < container.size() ? offset : container.size()) + 3) & ~size_t(3);
    if (start <= container.size())
        Unscramble(container.data() + start, container.size() - start);

    SmallFileUnpacker unpacker(std::move(container), offset);
    unpacker.Run();
    size_t items = 0;
    while (auto item = unpacker.Next()) {
        if (!item->error.empty() && (!item->name.empty() || !item->content.empty()))
            __builtin_trap();
        ++items;
    }
    // Every block takes at least a header's 8 bytes.
    if (items > size / 8 + 1)
        __builtin_trap();
    return 0;
}
