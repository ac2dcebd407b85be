// The unscrambling read path: a scrambled asset read through the file layer
// with reads, single bytes, seeks (absolute and relative) and pushed-back
// bytes (any byte, the byte just read, or more than the push-back buffer
// holds) in an order the input chooses must give exactly the plain bytes,
// and the pushed ones, at every position.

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
    // pos is the file offset of the next plain byte; pushed-back bytes come
    // first, last pushed first, and each moves the position back by one.
    long pos = 0;
    std::vector<unsigned char> pushed;
    const auto next = [&]() -> int {
        if (!pushed.empty())
            return pushed.back();
        return static_cast<size_t>(pos) < size ? plain[static_cast<size_t>(pos)] : EOF;
    };
    const auto take = [&] {
        if (!pushed.empty())
            pushed.pop_back();
        else
            ++pos;
    };
    const auto unget = [&](unsigned char c) {
        if (gvfs_ungetc(c, file) != c)
            __builtin_trap();
        pushed.push_back(c);
    };
    int last = EOF;
    unsigned char buffer[512];
    for (size_t op = 16; op + 1 < size && op < 16 + 64; op += 2) {
        const unsigned kind = data[op] % 8;
        const unsigned arg = data[op + 1];
        if (kind == 0) {
            const size_t want = arg * 2 + 1;
            const size_t got = gvfs_fread(buffer, 1, want, file);
            const size_t left = static_cast<size_t>(pos) < size ? size - static_cast<size_t>(pos) : 0;
            if (got != std::min(want, pushed.size() + left))
                __builtin_trap();
            for (size_t i = 0; i < got; ++i) {
                if (buffer[i] != next())
                    __builtin_trap();
                take();
            }
            if (got)
                last = buffer[got - 1];
        } else if (kind == 1) {
            const int c = gvfs_fgetc(file);
            if (c != next())
                __builtin_trap();
            if (c != EOF) {
                take();
                last = c;
            }
        } else if (kind == 2) {
            const long target = static_cast<long>(arg * size / 255);
            if (gvfs_fseek(file, target, SEEK_SET) != 0)
                __builtin_trap();
            pos = target;
            pushed.clear();
        } else if (kind == 3) {
            if (gvfs_ftell(file) != pos - static_cast<long>(pushed.size()))
                __builtin_trap();
        } else if (kind == 4) {
            unget(static_cast<unsigned char>(arg));
        } else if (kind == 5) {
            // Past the built-in bytes and through the buffer's growth.
            for (unsigned i = 0; i < arg * 8 + 1; ++i)
                unget(static_cast<unsigned char>(arg + i));
        } else if (kind == 6) {
            // The byte just read goes back where it came from.
            if (last != EOF)
                unget(static_cast<unsigned char>(last));
        } else {
            // Relative to the position, pushed-back bytes included.
            const long target = pos - static_cast<long>(pushed.size()) - static_cast<long>(arg % 32);
            if (target < 0)
                continue;
            if (gvfs_fseek(file, target - (pos - static_cast<long>(pushed.size())), SEEK_CUR) != 0)
                __builtin_trap();
            pos = target;
            pushed.clear();
        }
    }
    gvfs_fclose(file);
    return 0;
}
