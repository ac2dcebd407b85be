// "properties.bin": any bytes give either the whole settings or the
// defaults with a reason, and never a read past the end.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "projectfiles.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A copy of exactly size bytes, so a read past the end hits the redzone.
    auto* copy = static_cast<unsigned char*>(std::malloc(size ? size : 1));
    if (size)
        std::memcpy(copy, data, size);

    ProjectProperties p;
    p.fps = 12345; // must be reset on failure, kept only from the file on success
    std::string error;
    const bool ok = p.parse(copy, size, &error);
    if (ok) {
        // Four leading fields, seven trailing ones, five bytes at least per scale.
        if (size < 44 || p.imageScales.size() > (size - 44) / 5)
            __builtin_trap();
    } else {
        const ProjectProperties defaults;
        if (error.empty() || p.fps != defaults.fps || !p.imageScales.empty() ||
            p.logicalWidth != defaults.logicalWidth)
            __builtin_trap();
    }
    std::free(copy);
    return 0;
}
