#pragma once

// The texture module: the registry of every GL texture the engine owns.
// Textures, render targets (texture + framebuffer object) and temporary
// scratch textures are named by small integer ids from one counter (0 is
// never an id). Textures with a signature are shared: gtexture_reuse hands
// out another id for an existing texture, and the last delete frees it.
// The registry itself is textureregistry.h; its GL work, texturework.h.
//
// Calls come from logic (the main thread). A texture's GL texture is named
// by a handle (gtexture_handle), never by its GL name: the GL work makes,
// changes and frees the GL texture behind it, and only the thread that has
// the context turns a handle into a GL name (gtexture_glName; the drawing
// layer does when a bind reaches GL). Framed (the player's frame loop),
// logic runs no GL for textures: creations with pixels, loads, updates and
// deletions are recorded, with a copy of the pixels, until a frame takes
// them (gtexture_takeWork) for the context's owner to run around its draws
// (an update may hand over pixels it keeps unchanged instead of a copy).
// Pixel reads and render targets cannot wait: they take the context
// (glcontext_need), whose owner runs the work not yet run first. Not framed
// (tests, tools, the caller having the context), the work runs as it is
// recorded. The registry takes no lock (the frame lock orders the hand-offs).

#include <cstddef>
#include <cstdint>
#include <memory>

typedef uint32_t gtexture_id;

// The name of a GL texture in the texture work, not a GL name;
// gtexture_handle{} is none.
enum class gtexture_handle : uint32_t
{
};

class TextureWork;

// Platform codes (the scene layer has its own numbering; see
// TextureParameters).
enum
{
    GTEXTURE_ALPHA = 0,
    GTEXTURE_RGB = 1,
    GTEXTURE_RGBA = 2,
    GTEXTURE_LUMINANCE = 3,
    GTEXTURE_LUMINANCE_ALPHA = 4,
};

enum
{
    GTEXTURE_UNSIGNED_BYTE = 0,
    GTEXTURE_UNSIGNED_SHORT_5_6_5 = 1,
    GTEXTURE_UNSIGNED_SHORT_4_4_4_4 = 2,
    GTEXTURE_UNSIGNED_SHORT_5_5_5_1 = 3,
};

enum
{
    GTEXTURE_REPEAT = 0,
    GTEXTURE_CLAMP = 1,
};

enum
{
    GTEXTURE_NEAREST = 0,
    GTEXTURE_LINEAR = 1,
};

void gtexture_init();
// With the context: what is still recorded runs, then everything is freed.
void gtexture_cleanup();

// Framed or not (see above); not framed at start.
void gtexture_setFramed(bool framed);
// Moves the work recorded so far to the end of work (a frame's record).
void gtexture_takeWork(TextureWork* work);
// Runs the work recorded so far, now: the caller has the context, and every
// work taken before has run.
void gtexture_runWork();
// The GL texture behind a handle, once its creation has run (0 before and
// for none); the context's owner only.
unsigned int gtexture_glName(gtexture_handle texture);

// One RGBA pixel in a 16-bit layout (GTEXTURE_UNSIGNED_SHORT_*), each channel
// cut to its top bits; 0 for any other type.
uint16_t gtexture_packPixel(int type, uint8_t r, uint8_t g, uint8_t b, uint8_t a);

// Bytes a texture of this layout takes (0 for codes outside the tables, or a
// size that does not fit in 31 bits).
int gtexture_memorySize(int width, int height, int format, int type);

gtexture_id gtexture_create(int width, int height, int format, int type, int wrap, int filter,
                            const void* pixels, const void* signature, size_t siglength);
// Shows a shared transparent placeholder until gtexture_load fills it.
gtexture_id gtexture_createDelayed(int width, int height, int format, int type, int wrap, int filter,
                                   const void* signature, size_t siglength);
// Replaces the pixels of an existing texture. A delayed texture getting its
// first pixels keeps its signature. A texture that already had pixels stops
// answering to its signature, so a later load of the original file gets the
// original pixels: the id is given a texture of its own when others share
// the old one (they keep it), and the old one loses its key otherwise.
void gtexture_load(gtexture_id id, int width, int height, int format, int type, int wrap, int filter,
                   const void* pixels);
// Replaces a rectangle of a texture's pixels in place (no new GL texture):
// pixels holds width x height in the texture's layout, rows back to back. For
// unshared textures that change often (in-memory frames); a rectangle outside
// the texture is refused with an error line.
void gtexture_update(gtexture_id id, int x, int y, int width, int height, const void* pixels);
// The same without a copy (large frames): the pixels stay unchanged while
// owner lives, and the work keeps owner until the update has run.
void gtexture_update(gtexture_id id, int x, int y, int width, int height, std::shared_ptr<const void> owner,
                     const void* pixels);
// Another id for the texture with this signature and layout, or 0.
gtexture_id gtexture_reuse(int format, int type, int wrap, int filter, const void* signature, size_t siglength);
// 1 when the texture or render target was freed, else 0.
int gtexture_delete(gtexture_id id);

// The handle of a texture's or render target's GL texture; none for an
// unknown id.
gtexture_handle gtexture_getInternalId(gtexture_id id);
void gtexture_setUserData(gtexture_id id, void* userdata);
void* gtexture_getUserData(gtexture_id id);

// Fills a texture that still shows the placeholder with another texture's
// pixels.
void gtexture_copyContentFromTo(gtexture_id from, gtexture_id to);

// 0 when it cannot be had (textureregistry.h).
gtexture_id gtexture_RenderTargetCreate(int width, int height, int wrap, int filter);
unsigned int gtexture_RenderTargetGetFBO(gtexture_id id);

gtexture_id gtexture_TempTextureCreate(int width, int height);
void gtexture_TempTextureDelete(gtexture_id id);
gtexture_handle gtexture_TempTextureGetName(gtexture_id id);

// Bytes of all uploaded textures and render targets.
int64_t gtexture_getMemoryUsage();
void gtexture_tick();

// Live counts (textures are counted per element, not per id), for checks
// that everything was released.
int gtexture_textureCount();
int gtexture_renderTargetCount();
int gtexture_tempTextureCount();
