// Texture-pack index files: the reader must refuse only with "no region",
// and every name it keeps must lead to a region.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "memfiles.h"
#include "texturepack.h"
#include "velmoraexception.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool installed = [] {
        memfiles::install();
        return true;
    }();
    (void)installed;
    memfiles::put("index.txt", data, size);

    std::vector<TexturePack::Rect> regions;
    TexturePack::NameMap names;
    try {
        TexturePack::readIndex("index.txt", &regions, &names);
    } catch (const VelmoraException& e) {
        if (e.status().errorCode() != 6008)
            __builtin_trap();
        if (!memfiles::allClosed())
            __builtin_trap();
        return 0;
    }
    if (regions.empty())
        __builtin_trap();
    for (const auto& entry : names)
        if (entry.second < 0 || static_cast<size_t>(entry.second) >= regions.size())
            __builtin_trap();
    if (!memfiles::allClosed())
        __builtin_trap();
    return 0;
}
