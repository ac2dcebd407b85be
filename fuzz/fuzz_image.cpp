// The PNG and JPEG decoders over an engine stream: the same bytes are
// offered as both kinds. A header that parses must decode into exactly the
// announced buffer (the decoders themselves are not instrumented, so the
// bytes after the buffer are checked by hand).

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "gimage.h"
#include "memfiles.h"

namespace {

constexpr size_t kGuard = 64;
constexpr unsigned char kGuardByte = 0xA5;

void decodeAs(const char* name)
{
    int width = -1, height = -1, comp = -1;
    if (gimageio_parseImage(name, &width, &height, &comp) != GIMAGE_NO_ERROR)
        return;
    if (!gimageio_sizeAllowed(width, height) || comp < 1 || comp > 4)
        __builtin_trap(); // a parsed header is always within the limits
    const size_t bytes = static_cast<size_t>(width) * height * comp;
    auto* buf = static_cast<unsigned char*>(std::malloc(bytes + kGuard));
    std::memset(buf + bytes, kGuardByte, kGuard);
    const int status = gimageio_loadImage(name, buf, bytes);
    for (size_t i = 0; i < kGuard; ++i)
        if (buf[bytes + i] != kGuardByte)
            __builtin_trap();
    if (status == GIMAGE_NO_ERROR && comp == 4)
        gimageio_premultiplyAlpha(width, height, buf);
    // A wrong size is refused before anything is written.
    if (bytes > 1 && gimageio_loadImage(name, buf, bytes - 1) == GIMAGE_NO_ERROR)
        __builtin_trap();
    std::free(buf);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool installed = (memfiles::install(), true);
    (void)installed;
    memfiles::put("image.png", data, size);
    memfiles::put("image.jpg", data, size);
    decodeAs("image.png");
    decodeAs("image.jpg");
    if (!memfiles::allClosed())
        __builtin_trap(); // every path closes its stream
    return 0;
}
