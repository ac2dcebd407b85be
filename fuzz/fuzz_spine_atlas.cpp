// Skeletal-animation atlas text, read from memory with a page texture of a
// fixed size; every region read is then looked up by its name.

#include <cstddef>
#include <cstdint>

#include "spine.h"

namespace {

void createTexture(spAtlasPage* page, void*, void*)
{
    page->width = 256;
    page->height = 128;
    page->imageWidth = 250;
    page->imageHeight = 120;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool installed = [] {
        spHost_install({createTexture, nullptr, nullptr});
        return true;
    }();
    (void)installed;
    if (size > 1 << 20)
        return 0;
    spAtlas* atlas = spAtlas_create(reinterpret_cast<const char*>(data), static_cast<int>(size), nullptr, nullptr,
                                    nullptr);
    if (!atlas)
        return 0;
    for (spAtlasRegion* r = atlas->regions; r; r = r->next)
        if (spAtlas_findRegion(atlas, r->name) == nullptr || r->page == nullptr)
            __builtin_trap();
    spAtlas_dispose(atlas);
    return 0;
}
