/*
 * Forwards each gtexture_ entry point to one file-local TextureRegistry, which gtexture_init
 * creates and gtexture_cleanup deletes; only the layout size and 16-bit pixel packing are computed
 * here. Pixel copies, render targets and temporary textures take the GL context with
 * glcontext_need before the registry is asked. The creating, changing and lookup calls use the
 * registry without a check, so they belong between init and cleanup. The memory, count and work
 * calls instead check it and give 0 or do nothing when it is absent.
 */
#include "gtexture.h"

#include "glcontext.h"
#include "textureregistry.h"

#include <climits>

namespace {

// Null before gtexture_init and after gtexture_cleanup.
TextureRegistry* s_registry = nullptr;

} // namespace

int gtexture_memorySize(int width, int height, int format, int type)
{
    // Bytes per pixel for the unsigned-byte type, indexed by format code: ALPHA 1, RGB 3, RGBA 4,
    // LUMINANCE 1, LUMINANCE_ALPHA 2.
    static const int perPixel[] = {1, 3, 4, 1, 2};
    long long bpp = 0;
    // Types 1 to 3 pack a whole pixel into 16 bits, so they take 2 bytes whatever the format; any
    // other type or format code leaves bpp at 0, and the result is 0.
    if (type >= 1 && type <= 3)
        bpp = 2;
    else if (type == 0 && format >= 0 && format <= 4)
        bpp = perPixel[format];
    if (width <= 0 || height <= 0 || bpp == 0)
        return 0;
    // Computed in long long so a large texture cannot overflow: 40000 x 40000 x 4 is 6.4e9, above
    // INT_MAX, and gives 0, while 256 x 128 RGBA gives 131072.
    const long long bytes = static_cast<long long>(width) * height * bpp;
    return bytes > INT_MAX ? 0 : static_cast<int>(bytes);
}

uint16_t gtexture_packPixel(int type, uint8_t r, uint8_t g, uint8_t b, uint8_t a)
{
    switch (type) {
    case GTEXTURE_UNSIGNED_SHORT_5_6_5:
        // Each channel keeps its top bits in place, so white (r, g and b all 0xFF) becomes 0xF800
        // | 0x07E0 | 0x1F = 0xFFFF.
        return uint16_t(((r << 8) & 0xF800) | ((g << 3) & 0x07E0) | (b >> 3));
    case GTEXTURE_UNSIGNED_SHORT_4_4_4_4:
        // Red goes to bits 12-15, green to 8-11, blue to 4-7 and alpha to 0-3, each as its top
        // four bits.
        return uint16_t(((r << 8) & 0xF000) | ((g << 4) & 0x0F00) | (b & 0xF0) | (a >> 4));
    case GTEXTURE_UNSIGNED_SHORT_5_5_5_1:
        // The single alpha bit is a >> 7, so it is set only for alpha 128 or more.
        return uint16_t(((r << 8) & 0xF800) | ((g << 3) & 0x07C0) | ((b >> 2) & 0x3E) | (a >> 7));
    default:
        return 0;
    }
}

void gtexture_init()
{
    s_registry = new TextureRegistry;
}

void gtexture_cleanup()
{
    delete s_registry;
    s_registry = nullptr;
}

gtexture_id gtexture_create(int width, int height, int format, int type, int wrap, int filter, const void* pixels,
                            const void* signature, size_t siglength)
{
    // The braced list fills the registry's parameter aggregate in this order: width, height,
    // format, type, wrap, filter.
    return s_registry->create({width, height, format, type, wrap, filter}, pixels, signature, siglength);
}

gtexture_id gtexture_createDelayed(int width, int height, int format, int type, int wrap, int filter,
                                   const void* signature, size_t siglength)
{
    return s_registry->createDelayed({width, height, format, type, wrap, filter}, signature, siglength);
}

void gtexture_load(gtexture_id id, int width, int height, int format, int type, int wrap, int filter,
                   const void* pixels)
{
    s_registry->load(id, {width, height, format, type, wrap, filter}, pixels);
}

void gtexture_update(gtexture_id id, int x, int y, int width, int height, const void* pixels)
{
    s_registry->update(id, x, y, width, height, pixels);
}

void gtexture_update(gtexture_id id, int x, int y, int width, int height, std::shared_ptr<const void> owner,
                     const void* pixels)
{
    // The owner is moved in, so the registry now holds this reference to the pixels.
    s_registry->update(id, x, y, width, height, pixels, std::move(owner));
}

gtexture_id gtexture_reuse(int format, int type, int wrap, int filter, const void* signature, size_t siglength)
{
    return s_registry->reuse(format, type, wrap, filter, signature, siglength);
}

int gtexture_delete(gtexture_id id)
{
    return s_registry->deleteTexture(id);
}

gtexture_handle gtexture_getInternalId(gtexture_id id)
{
    return s_registry->getInternalId(id);
}

void gtexture_setUserData(gtexture_id id, void* userdata)
{
    s_registry->setUserData(id, userdata);
}

void* gtexture_getUserData(gtexture_id id)
{
    return s_registry->getUserData(id);
}

void gtexture_copyContentFromTo(gtexture_id from, gtexture_id to)
{
    // A pixel copy cannot wait for a frame, so the context is taken before the registry copies.
    glcontext_need(GlContextUse::PixelRead);
    s_registry->copyContentFromTo(from, to);
}

gtexture_id gtexture_RenderTargetCreate(int width, int height, int wrap, int filter)
{
    glcontext_need(GlContextUse::RenderTarget);
    return s_registry->RenderTargetCreate(width, height, wrap, filter);
}

unsigned int gtexture_RenderTargetGetFBO(gtexture_id id)
{
    return s_registry->RenderTargetGetFBO(id);
}

gtexture_id gtexture_TempTextureCreate(int width, int height)
{
    glcontext_need(GlContextUse::RenderTarget);
    return s_registry->TempTextureCreate(width, height);
}

void gtexture_TempTextureDelete(gtexture_id id)
{
    s_registry->TempTextureDelete(id);
}

gtexture_handle gtexture_TempTextureGetName(gtexture_id id)
{
    return s_registry->TempTextureGetName(id);
}

int64_t gtexture_getMemoryUsage()
{
    // The null check lets memory and count queries run before init or after cleanup, and they
    // answer 0.
    return s_registry ? s_registry->getMemoryUsage() : 0;
}

// Does nothing.
void gtexture_tick()
{
}

int gtexture_textureCount()
{
    return s_registry ? s_registry->textureCount() : 0;
}

int gtexture_renderTargetCount()
{
    return s_registry ? s_registry->renderTargetCount() : 0;
}

int gtexture_tempTextureCount()
{
    return s_registry ? s_registry->tempTextureCount() : 0;
}

void gtexture_setFramed(bool framed)
{
    s_registry->setFramed(framed);
}

void gtexture_takeWork(TextureWork* work)
{
    // Dereferences work, so the caller must pass a non-null record; with no registry, nothing is
    // moved.
    if (s_registry)
        s_registry->takeWork(*work);
}

void gtexture_runWork()
{
    if (s_registry)
        s_registry->runWork();
}
