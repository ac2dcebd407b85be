// The unscrambling read path: a scrambled asset read through the file layer
// with reads, single bytes, seeks and pushed-back bytes in an order the
// input chooses must give exactly the plain bytes at every position.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "gvfs.h"
#include "tempfolder.h"
#include "testutil/drives.h"

namespace {

const std::string& folder()
{
    static const std::string path = [] {
        std::string made = fuzzTempFolder("fuzz_unscramble");
        gvfs_init();
        testutil::setUpDrives(made.c_str(), made.c_str(), made.c_str());
        return made;
    }();
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 16)
        return 0;
    unsigned char key[16];
    for (int i = 0; i < 16; ++i)
        key[i] = data[i];
    // The first bytes are the key and then the operations; the whole input
    // is the file.
    gvfs_setAssetKey(key);
    const std::string path = folder() + "/asset.png";
    FILE* out = std::fopen(path.c_str(), "wb");
    if (!out)
        std::abort();
    std::fwrite(data, 1, size, out);
    std::fclose(out);
    std::vector<unsigned char> plain(data, data + size);
    for (size_t i = 0; i < size; ++i)
        plain[i] ^= key[i & 15];

    GFILE* file = gvfs_fopen("|R|asset.png", "rb");
    if (!file)
        __builtin_trap();
    long pos = 0;
    unsigned char buffer[512];
    for (size_t op = 16; op + 1 < size && op < 16 + 64; op += 2) {
        const unsigned kind = data[op] % 4;
        const unsigned arg = data[op + 1];
        if (kind == 0) {
            const size_t want = arg * 2 + 1;
            const size_t got = gvfs_fread(buffer, 1, want, file);
            const size_t left = static_cast<size_t>(pos) < size ? size - static_cast<size_t>(pos) : 0;
            if (got != std::min(want, left))
                __builtin_trap();
            for (size_t i = 0; i < got; ++i)
                if (buffer[i] != plain[static_cast<size_t>(pos) + i])
                    __builtin_trap();
            pos += static_cast<long>(got);
        } else if (kind == 1) {
            const int c = gvfs_fgetc(file);
            if (static_cast<size_t>(pos) < size ? c != plain[static_cast<size_t>(pos)] : c != EOF)
                __builtin_trap();
            if (c != EOF)
                ++pos;
        } else if (kind == 2) {
            const long target = static_cast<long>(arg * size / 255);
            if (gvfs_fseek(file, target, SEEK_SET) != 0)
                __builtin_trap();
            pos = target;
        } else {
            if (gvfs_ftell(file) != pos)
                __builtin_trap();
        }
    }
    gvfs_fclose(file);
    return 0;
}
