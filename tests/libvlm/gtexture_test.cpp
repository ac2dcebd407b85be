/*
 * Exercises the texture manager through its C API on the headless GL context that the fixture
 * provides. It covers signature-keyed sharing counted per id, byte accounting, size-keyed
 * temporary textures, render targets, delayed textures backed by one placeholder, in-place updates
 * and copies, and framed mode, where GL work is recorded and later run through a TextureWork.
 * Results are checked against GL itself with readTexture, glIsTexture and binding queries. Most
 * tests delete every id they made, so that the texture count and memory usage end where they
 * started.
 */
#include "gtexture.h"
#include "texturework.h"

#include "gloes.h"
#include "glsurface.h"
#include "testutil/gltexture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using testutil::readTexture;
using testutil::rgbaPixels;

// Fixture whose helpers fix the format, type, wrap and filter (RGBA, unsigned byte, clamp,
// nearest), so that only size, pixels and signature vary; the surface checked at the render-target
// test comes from the HeadlessTextures base.
class GTexture : public testutil::HeadlessTextures
{
protected:
    // With the default signature the size passed is zero, which leaves the texture unnamed; the
    // unnamed-texture test shows such a texture is never found by reuse.
    gtexture_id createRgba(int w, int h, const std::vector<uint8_t>& pixels, const std::string& sig = "")
    {
        return gtexture_create(w, h, GTEXTURE_RGBA, GTEXTURE_UNSIGNED_BYTE, GTEXTURE_CLAMP, GTEXTURE_NEAREST,
                               pixels.data(), sig.data(), sig.size());
    }

    // A match needs both the signature and the same format, type, wrap and filter; reuse returns 0
    // when nothing matches, as the LINEAR lookup below shows.
    gtexture_id reuseRgba(const std::string& sig)
    {
        return gtexture_reuse(GTEXTURE_RGBA, GTEXTURE_UNSIGNED_BYTE, GTEXTURE_CLAMP, GTEXTURE_NEAREST, sig.data(),
                              sig.size());
    }

    // The length is given explicitly so that the trailing NUL is kept; without the count, the
    // std::string constructor would stop at the '\0' and produce a 5-byte key.
    const std::string fileSig = std::string("a.png\0", 6);
};

} // namespace

// Each reuse hands out a fresh id, but all three ids share one internal texture, and delete
// returns 1 only for the call that actually frees it.
TEST_F(GTexture, SharedTextureLivesUntilItsLastId)
{
    const gtexture_id first = createRgba(2, 2, rgbaPixels(4, 255, 0, 0, 255), fileSig);
    const gtexture_id second = reuseRgba(fileSig);
    const gtexture_id third = reuseRgba(fileSig);
    EXPECT_NE(first, 0u);
    EXPECT_NE(second, first);
    EXPECT_NE(third, second);
    EXPECT_NE(third, first);
    // The GL name is captured now because, once the ids are deleted, lookups no longer lead to it.
    const GLuint name = gtexture_glName(gtexture_getInternalId(first));
    EXPECT_EQ(gtexture_getInternalId(third), gtexture_getInternalId(first));
    EXPECT_EQ(gtexture_textureCount(), 1);

    // Another layout of the same file is another texture.
    EXPECT_EQ(gtexture_reuse(GTEXTURE_RGBA, GTEXTURE_UNSIGNED_BYTE, GTEXTURE_CLAMP, GTEXTURE_LINEAR, fileSig.data(),
                             fileSig.size()),
              0u);

    // If the repeated delete below dropped the share count a second time, deleting first would
    // free the texture and the glIsTexture check would fail.
    EXPECT_EQ(gtexture_delete(second), 0);
    EXPECT_EQ(gtexture_delete(second), 0); // twice: nothing more happens
    EXPECT_EQ(gtexture_delete(first), 0);
    EXPECT_TRUE(glIsTexture(name));
    // third is the last holder, so this delete frees the GL texture and also removes the
    // signature, which is why the reuse that follows finds nothing.
    EXPECT_EQ(gtexture_delete(third), 1);
    EXPECT_FALSE(glIsTexture(name));
    EXPECT_EQ(reuseRgba(fileSig), 0u);
    EXPECT_EQ(gtexture_textureCount(), 0);
    EXPECT_EQ(gtexture_getMemoryUsage(), 0);
    // An id that was never issued is ignored and reports 0.
    EXPECT_EQ(gtexture_delete(12345), 0);
}

TEST_F(GTexture, UnnamedTexturesAreNeverShared)
{
    const gtexture_id id = createRgba(1, 1, rgbaPixels(1, 1, 2, 3, 4));
    EXPECT_EQ(reuseRgba(""), 0u);
    EXPECT_EQ(gtexture_delete(id), 1);
}

// Past 2 GB the total goes on counting instead of stopping or wrapping
// around. (No pixels are given: the driver does not fill the storage.)
TEST_F(GTexture, MemoryCountsPastTwoGigabytes)
{
    const int64_t before = gtexture_getMemoryUsage();
    std::vector<gtexture_id> ids;
    for (int i = 0; i < 9; ++i)
        ids.push_back(gtexture_create(8192, 8192, GTEXTURE_RGBA, GTEXTURE_UNSIGNED_BYTE, GTEXTURE_CLAMP,
                                      GTEXTURE_NEAREST, nullptr, nullptr, 0));
    // Each texture is 8192*8192*4 = 268,435,456 bytes, so nine of them total 2,415,919,104, beyond
    // 2,147,483,647; the int64_t{8192} makes the expected product 64-bit as well.
    EXPECT_EQ(gtexture_getMemoryUsage() - before, 9 * int64_t{8192} * 8192 * 4);
    for (const gtexture_id id : ids)
        gtexture_delete(id);
    EXPECT_EQ(gtexture_getMemoryUsage(), before);
}

TEST_F(GTexture, MemoryCountsUploadedBytes)
{
    const int64_t before = gtexture_getMemoryUsage();
    // 256*256*4 = 262,144 bytes.
    const gtexture_id big = createRgba(256, 256, std::vector<uint8_t>(256 * 256 * 4));
    EXPECT_EQ(gtexture_getMemoryUsage() - before, 262144);

    // A delayed texture counts nothing yet: it shows the shared placeholder until it gets pixels.
    const gtexture_id delayed = gtexture_createDelayed(64, 64, GTEXTURE_RGBA, GTEXTURE_UNSIGNED_BYTE, GTEXTURE_CLAMP,
                                                       GTEXTURE_NEAREST, nullptr, 0);
    EXPECT_EQ(gtexture_getMemoryUsage() - before, 262144);
    gtexture_load(delayed, 64, 64, GTEXTURE_RGBA, GTEXTURE_UNSIGNED_BYTE, GTEXTURE_CLAMP, GTEXTURE_NEAREST,
                  std::vector<uint8_t>(64 * 64 * 4).data());
    // The load adds 64*64*4 = 16,384 bytes.
    EXPECT_EQ(gtexture_getMemoryUsage() - before, 262144 + 16384);

    const std::vector<uint16_t> shorts(16 * 16);
    // 5_6_5 packs each pixel into 2 bytes, so 16*16*2 = 512.
    const gtexture_id rgb565 = gtexture_create(16, 16, GTEXTURE_RGB, GTEXTURE_UNSIGNED_SHORT_5_6_5, GTEXTURE_CLAMP,
                                               GTEXTURE_NEAREST, shorts.data(), nullptr, 0);
    EXPECT_EQ(gtexture_getMemoryUsage() - before, 262144 + 16384 + 512);

    gtexture_delete(big);
    gtexture_delete(delayed);
    gtexture_delete(rgb565);
    EXPECT_EQ(gtexture_getMemoryUsage(), before);

    // Bytes per pixel: ALPHA 1 (3*5 = 15), RGB 3 (45), LUMINANCE_ALPHA 2 (30), 4_4_4_4 2 (30); an
    // unknown format (7) or type (9) gives 0, and 65536*65536*4 = 17,179,869,184 gives 0 instead
    // of a wrapped value.
    struct Case { int w, h, format, type, bytes; };
    const Case cases[] = {
        {3, 5, GTEXTURE_ALPHA, GTEXTURE_UNSIGNED_BYTE, 15},
        {3, 5, GTEXTURE_RGB, GTEXTURE_UNSIGNED_BYTE, 45},
        {3, 5, GTEXTURE_LUMINANCE_ALPHA, GTEXTURE_UNSIGNED_BYTE, 30},
        {3, 5, GTEXTURE_RGBA, GTEXTURE_UNSIGNED_SHORT_4_4_4_4, 30},
        {3, 5, 7, GTEXTURE_UNSIGNED_BYTE, 0},
        {3, 5, GTEXTURE_RGBA, 9, 0},
        {65536, 65536, GTEXTURE_RGBA, GTEXTURE_UNSIGNED_BYTE, 0}, // would not fit
    };
    // The streamed format and type identify which case failed.
    for (const auto& c : cases)
        EXPECT_EQ(gtexture_memorySize(c.w, c.h, c.format, c.type), c.bytes) << c.format << "/" << c.type;
}

// Temporary textures are keyed by width and height: the two 64x64 requests share one GL texture,
// and the 64x32 request makes a second, hence a count of 2.
TEST_F(GTexture, TemporaryTexturesShareBySize)
{
    const gtexture_id a = gtexture_TempTextureCreate(64, 64);
    const gtexture_id b = gtexture_TempTextureCreate(64, 64);
    const gtexture_id c = gtexture_TempTextureCreate(64, 32);
    EXPECT_NE(a, b);
    EXPECT_EQ(gtexture_TempTextureGetName(a), gtexture_TempTextureGetName(b));
    EXPECT_NE(gtexture_TempTextureGetName(c), gtexture_TempTextureGetName(a));
    EXPECT_EQ(gtexture_tempTextureCount(), 2);
    const GLuint name = gtexture_glName(gtexture_TempTextureGetName(a));
    // The GL texture survives until the last id of its size is deleted; after that, the id's name
    // lookup returns an empty handle.
    gtexture_TempTextureDelete(a);
    EXPECT_TRUE(glIsTexture(name));
    gtexture_TempTextureDelete(b);
    EXPECT_FALSE(glIsTexture(name));
    EXPECT_EQ(gtexture_TempTextureGetName(b), gtexture_handle{});
    gtexture_TempTextureDelete(b); // unknown: nothing
    gtexture_TempTextureDelete(c);
    EXPECT_EQ(gtexture_tempTextureCount(), 0);
    EXPECT_EQ(gtexture_getMemoryUsage(), 0);
}

TEST_F(GTexture, RenderTargetStartsTransparent)
{
    // The render target gets a framebuffer object; an unknown id reports 0, and the memory is
    // 8*4*4 = 128 bytes.
    const gtexture_id id = gtexture_RenderTargetCreate(8, 4, GTEXTURE_CLAMP, GTEXTURE_LINEAR);
    EXPECT_NE(gtexture_RenderTargetGetFBO(id), 0u);
    EXPECT_EQ(gtexture_RenderTargetGetFBO(id + 100), 0u);
    EXPECT_EQ(gtexture_getMemoryUsage(), 8 * 4 * 4);
    int dummy = 0;
    gtexture_setUserData(id, &dummy);
    EXPECT_EQ(gtexture_getUserData(id), &dummy);
    // The storage is cleared to zero, so every RGBA byte reads back as 0.
    EXPECT_EQ(readTexture(gtexture_getInternalId(id), 8, 4), std::vector<uint8_t>(8 * 4 * 4, 0));

    // Creation binds the new framebuffer in order to clear it; if the surface's framebuffer were
    // not bound again, later drawing would go into the target instead.
    GLint bound = -1;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING_OES, &bound);
    EXPECT_EQ(static_cast<GLuint>(bound), surface->framebuffer()) << "the previous framebuffer is re-bound";

    // Deleting frees the texture, so the id's handle and user data lookups then give empty values.
    EXPECT_EQ(gtexture_delete(id), 1);
    EXPECT_EQ(gtexture_getInternalId(id), gtexture_handle{});
    EXPECT_EQ(gtexture_getUserData(id), nullptr);
    EXPECT_EQ(gtexture_getMemoryUsage(), 0);
}

// Delayed textures share one transparent placeholder until they get pixels.
TEST_F(GTexture, DelayedTextureShowsThePlaceholderUntilLoaded)
{
    // a has a signature and b does not, and their sizes differ (2x2 and 8x8), yet both start on
    // the same placeholder.
    const gtexture_id a = gtexture_createDelayed(2, 2, GTEXTURE_RGBA, GTEXTURE_UNSIGNED_BYTE, GTEXTURE_CLAMP,
                                                 GTEXTURE_NEAREST, fileSig.data(), fileSig.size());
    const gtexture_id b = gtexture_createDelayed(8, 8, GTEXTURE_RGBA, GTEXTURE_UNSIGNED_BYTE, GTEXTURE_CLAMP,
                                                 GTEXTURE_NEAREST, nullptr, 0);
    const gtexture_handle placeholder = gtexture_getInternalId(a);
    EXPECT_NE(placeholder, gtexture_handle{});
    EXPECT_EQ(gtexture_getInternalId(b), placeholder);
    // The placeholder reads back as 4x4 pixels of zero: 4*4*4 = 64 bytes.
    EXPECT_EQ(readTexture(placeholder, 4, 4), std::vector<uint8_t>(64, 0));

    // Its first pixels keep the signature: a later load of the file shares them.
    gtexture_load(a, 2, 2, GTEXTURE_RGBA, GTEXTURE_UNSIGNED_BYTE, GTEXTURE_CLAMP, GTEXTURE_NEAREST,
                  rgbaPixels(4, 0, 255, 0, 255).data());
    // Loading moves a onto a texture of its own; reuse then finds that texture by the signature a
    // was created with.
    EXPECT_NE(gtexture_getInternalId(a), placeholder);
    const gtexture_id again = reuseRgba(fileSig);
    EXPECT_EQ(gtexture_getInternalId(again), gtexture_getInternalId(a));
    EXPECT_EQ(readTexture(gtexture_getInternalId(again), 2, 2), rgbaPixels(4, 0, 255, 0, 255));

    gtexture_load(999, 2, 2, GTEXTURE_RGBA, GTEXTURE_UNSIGNED_BYTE, GTEXTURE_CLAMP, GTEXTURE_NEAREST,
                  rgbaPixels(4, 0, 0, 0, 0).data()); // unknown id: an error line, no change
    gtexture_delete(a);
    gtexture_delete(again);
    gtexture_delete(b);
    // The placeholder itself is not counted, so the count returns to 0 once all three ids are
    // gone.
    EXPECT_EQ(gtexture_textureCount(), 0);
}

// A delayed texture dropped before it ever got pixels is freed, and its
// signature with it.
TEST_F(GTexture, DelayedTextureDeletedUnloadedIsFreed)
{
    // a never got pixels, so deleting it returns 1 and leaves nothing counted, while the
    // placeholder, shared by any other delayed texture, stays in GL.
    const gtexture_id a = gtexture_createDelayed(2, 2, GTEXTURE_RGBA, GTEXTURE_UNSIGNED_BYTE, GTEXTURE_CLAMP,
                                                 GTEXTURE_NEAREST, fileSig.data(), fileSig.size());
    const GLuint placeholder = gtexture_glName(gtexture_getInternalId(a));
    EXPECT_EQ(gtexture_delete(a), 1);
    EXPECT_EQ(gtexture_textureCount(), 0);
    EXPECT_EQ(reuseRgba(fileSig), 0u);
    EXPECT_TRUE(glIsTexture(placeholder)) << "the shared placeholder stays";
    // The key is free again for a fresh texture.
    const gtexture_id b = createRgba(1, 1, rgbaPixels(1, 1, 1, 1, 1), fileSig);
    EXPECT_EQ(gtexture_delete(b), 1);
}

// New pixels in a loaded texture must not answer to the old file's key.
TEST_F(GTexture, ReloadedTextureLeavesItsOldSignature)
{
    // Each colour is four RGBA pixels for a 2x2 texture.
    const auto red = rgbaPixels(4, 255, 0, 0, 255);
    const auto blue = rgbaPixels(4, 0, 0, 255, 255);

    // Shared: the reloaded id gets a texture of its own; the other keeps red.
    const gtexture_id a = createRgba(2, 2, red, fileSig);
    const gtexture_id b = reuseRgba(fileSig);
    int userdata = 0;
    gtexture_setUserData(a, &userdata);
    // a shares the red texture with b, so new pixels cannot overwrite it; a moves to a new
    // texture, and the user data stays with the shared texture, reachable from b but not from a.
    gtexture_load(a, 2, 2, GTEXTURE_RGBA, GTEXTURE_UNSIGNED_BYTE, GTEXTURE_CLAMP, GTEXTURE_NEAREST, blue.data());
    EXPECT_NE(gtexture_getInternalId(a), gtexture_getInternalId(b));
    EXPECT_EQ(readTexture(gtexture_getInternalId(a), 2, 2), blue);
    EXPECT_EQ(readTexture(gtexture_getInternalId(b), 2, 2), red);
    EXPECT_EQ(gtexture_getUserData(b), &userdata);
    EXPECT_EQ(gtexture_getUserData(a), nullptr);
    // The signature still leads to the red texture, now held by b and c; with two textures of
    // 2*2*4 bytes, memory is 32.
    const gtexture_id c = reuseRgba(fileSig);
    EXPECT_EQ(readTexture(gtexture_getInternalId(c), 2, 2), red);
    EXPECT_EQ(gtexture_textureCount(), 2);
    EXPECT_EQ(gtexture_getMemoryUsage(), 2 * 16);

    // Alone: it keeps its id and GL texture but loses the key.
    EXPECT_EQ(gtexture_delete(b), 0);
    EXPECT_EQ(gtexture_delete(c), 1);
    // d holds its texture alone, so the reload keeps d on it but removes the key, and reuse no
    // longer matches.
    const gtexture_id d = createRgba(2, 2, red, fileSig);
    gtexture_load(d, 2, 2, GTEXTURE_RGBA, GTEXTURE_UNSIGNED_BYTE, GTEXTURE_CLAMP, GTEXTURE_NEAREST, blue.data());
    EXPECT_EQ(reuseRgba(fileSig), 0u);

    EXPECT_EQ(gtexture_delete(a), 1);
    EXPECT_EQ(gtexture_delete(d), 1);
    EXPECT_EQ(gtexture_textureCount(), 0);
    EXPECT_EQ(gtexture_getMemoryUsage(), 0);
}

// A copy only fills a delayed texture that still shows the placeholder; a texture that already has
// pixels keeps both its handle and its pixels.
TEST_F(GTexture, CopyFillsOnlyAPlaceholder)
{
    const auto pixels = rgbaPixels(4, 10, 20, 30, 255);
    const gtexture_id source = createRgba(2, 2, pixels);
    const gtexture_id loaded = createRgba(2, 2, rgbaPixels(4, 1, 1, 1, 1));
    const gtexture_id delayed = gtexture_createDelayed(2, 2, GTEXTURE_RGBA, GTEXTURE_UNSIGNED_BYTE, GTEXTURE_CLAMP,
                                                       GTEXTURE_NEAREST, nullptr, 0);
    const gtexture_id never = gtexture_createDelayed(2, 2, GTEXTURE_RGBA, GTEXTURE_UNSIGNED_BYTE, GTEXTURE_CLAMP,
                                                     GTEXTURE_NEAREST, nullptr, 0);

    const gtexture_handle loadedName = gtexture_getInternalId(loaded);
    gtexture_copyContentFromTo(source, loaded);
    EXPECT_EQ(gtexture_getInternalId(loaded), loadedName);
    EXPECT_EQ(readTexture(loadedName, 2, 2), rgbaPixels(4, 1, 1, 1, 1));

    const gtexture_handle placeholder = gtexture_getInternalId(delayed);
    // A source without pixels, an unknown source and an unknown destination all leave the
    // destination on the placeholder.
    gtexture_copyContentFromTo(never, delayed);   // source without pixels
    gtexture_copyContentFromTo(4242, delayed);    // unknown source
    gtexture_copyContentFromTo(source, 4242);     // unknown destination
    EXPECT_EQ(gtexture_getInternalId(delayed), placeholder);

    const int64_t before = gtexture_getMemoryUsage();
    // The copy gives delayed a texture of its own holding the source pixels and adds 2*2*4 = 16
    // bytes.
    gtexture_copyContentFromTo(source, delayed);
    EXPECT_NE(gtexture_getInternalId(delayed), placeholder);
    EXPECT_EQ(readTexture(gtexture_getInternalId(delayed), 2, 2), pixels);
    EXPECT_EQ(gtexture_getMemoryUsage() - before, 16);

    // The pack alignment must be back at 4, the GL default, after the copies.
    GLint pack = 0;
    glGetIntegerv(GL_PACK_ALIGNMENT, &pack);
    EXPECT_EQ(pack, 4);
    // Each delete returns 1, including for never, which was freed while still unloaded.
    for (gtexture_id id : {source, loaded, delayed, never})
        EXPECT_EQ(gtexture_delete(id), 1);
    EXPECT_EQ(gtexture_getMemoryUsage(), 0);
}

// Rows of narrow RGB textures are not multiples of 4 bytes: they must still
// land pixel for pixel.
TEST_F(GTexture, NarrowRgbRowsUploadExactly)
{
    // Each row is 2*3 = 6 bytes; with an unpack alignment of 4, GL would expect rows of 8 bytes
    // and would read the second row from offset 8, shifting its pixels.
    const uint8_t rgb[] = {
        10, 20, 30,   40, 50, 60,   // row 0: 6 bytes
        70, 80, 90,   100, 110, 120,
    };
    const gtexture_id id = gtexture_create(2, 2, GTEXTURE_RGB, GTEXTURE_UNSIGNED_BYTE, GTEXTURE_CLAMP,
                                           GTEXTURE_NEAREST, rgb, nullptr, 0);
    // Read back as RGBA, so GL fills in alpha 255 for each RGB pixel.
    const std::vector<uint8_t> want = {10, 20, 30, 255, 40, 50, 60, 255, 70, 80, 90, 255, 100, 110, 120, 255};
    EXPECT_EQ(readTexture(gtexture_getInternalId(id), 2, 2), want);
    GLint unpack = 0;
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &unpack);
    EXPECT_EQ(unpack, 4) << "the default alignment is restored";
    GLint bound = -1;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(bound, 0) << "the previous binding is restored";
    gtexture_delete(id);
}

// An update replaces a rectangle in the same GL texture; one outside is
// refused and changes nothing.
TEST_F(GTexture, UpdateReplacesARectangleInPlace)
{
    // Only the first update fits: x 1 + width 2 runs past the width of 2, x -1 is negative, and id
    // + 100 is unknown, so each of those three is refused.
    const gtexture_id id = createRgba(2, 2, rgbaPixels(4, 0, 0, 0, 255));
    const gtexture_handle name = gtexture_getInternalId(id);
    const int64_t memory = gtexture_getMemoryUsage();
    const uint8_t rgb[] = {10, 20, 30};
    gtexture_update(id, 1, 1, 1, 1, rgbaPixels(1, 200, 100, 50, 255).data());
    gtexture_update(id, 1, 1, 2, 1, rgb);
    gtexture_update(id, -1, 0, 1, 1, rgb);
    gtexture_update(id + 100, 0, 0, 1, 1, rgb);
    // The update writes into the existing GL texture, so the handle and the memory usage stay
    // unchanged.
    EXPECT_EQ(gtexture_getInternalId(id), name);
    EXPECT_EQ(gtexture_getMemoryUsage(), memory);
    // Only pixel (1,1), bytes 12 to 15, changes.
    const std::vector<uint8_t> want = {0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255, 200, 100, 50, 255};
    EXPECT_EQ(readTexture(name, 2, 2), want);
    GLint bound = -1;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(bound, 0) << "the previous binding is restored";
    gtexture_delete(id);
}

// An update may hand over pixels it keeps unchanged instead of a copy: the
// work holds them until it has run and is cleared, through the frame that
// takes it (after work recorded before, in order), or at once unframed.
TEST_F(GTexture, HeldPixelsAreUploadedWithoutACopy)
{
    // This update overload takes a shared_ptr owner alongside the pointer, and the recorded work
    // keeps a reference to the owner until the work is cleared.
    const gtexture_id id = createRgba(2, 1, rgbaPixels(2, 0, 0, 0, 255));
    const gtexture_handle name = gtexture_getInternalId(id);
    auto red = std::make_shared<std::vector<uint8_t>>(rgbaPixels(1, 255, 0, 0, 255));
    auto green = std::make_shared<std::vector<uint8_t>>(rgbaPixels(1, 0, 255, 0, 255));
    // Unframed, the work runs and is released within the call, so the test's pointer is again the
    // only owner.
    gtexture_update(id, 0, 0, 1, 1, red, red->data());
    EXPECT_EQ(red.use_count(), 1) << "unframed, run and let go at once";
    EXPECT_EQ(readTexture(name, 2, 1), (std::vector<uint8_t>{255, 0, 0, 255, 0, 0, 0, 255}));

    gtexture_setFramed(true);
    TextureWork frame;
    auto blue = std::make_shared<std::vector<uint8_t>>(rgbaPixels(1, 0, 0, 255, 255));
    // Framed, blue is only recorded; the first takeWork moves it into frame.
    gtexture_update(id, 1, 0, 1, 1, blue, blue->data());
    gtexture_takeWork(&frame);
    // The copied update of 9s and the held green update both target (0,0); the second takeWork
    // appends them after blue, so green is written last and wins.
    gtexture_update(id, 0, 0, 1, 1, rgbaPixels(1, 9, 9, 9, 255).data());
    gtexture_update(id, 0, 0, 1, 1, green, green->data());
    // The count of 2 is the test's reference plus the one held by the pending work.
    EXPECT_EQ(green.use_count(), 2);
    gtexture_takeWork(&frame); // after what it holds already
    frame.runCreations();
    EXPECT_EQ(readTexture(name, 2, 1), (std::vector<uint8_t>{0, 255, 0, 255, 0, 0, 255, 255}));
    // Until clear, each of the two held buffers has two owners, 2 + 2 = 4; after clear, only the
    // test's references remain.
    EXPECT_EQ(blue.use_count() + green.use_count(), 4) << "held until cleared";
    frame.runDeletions();
    frame.clear();
    EXPECT_EQ(blue.use_count() + green.use_count(), 2);
    gtexture_delete(id);
    // The delete was recorded while framed, and runWork carries it out outside any frame.
    gtexture_runWork();
    gtexture_setFramed(false);
}

// Clean-up frees every GL object the manager still holds.
TEST_F(GTexture, CleanupFreesEverything)
{
    // One of each kind is created; the second reuse and the second 4x4 temporary share the first
    // ones' GL objects.
    const gtexture_id texture = createRgba(1, 1, rgbaPixels(1, 0, 0, 0, 0), fileSig);
    reuseRgba(fileSig);
    gtexture_createDelayed(2, 2, GTEXTURE_RGBA, GTEXTURE_UNSIGNED_BYTE, GTEXTURE_CLAMP, GTEXTURE_NEAREST, nullptr, 0);
    const gtexture_id target = gtexture_RenderTargetCreate(4, 4, GTEXTURE_CLAMP, GTEXTURE_NEAREST);
    const gtexture_id temp = gtexture_TempTextureCreate(4, 4);
    gtexture_TempTextureCreate(4, 4);

    // The GL names are read before cleanup, while the ids still resolve.
    const GLuint names[] = {gtexture_glName(gtexture_getInternalId(texture)),
                            gtexture_glName(gtexture_getInternalId(target)),
                            gtexture_glName(gtexture_TempTextureGetName(temp))};
    const GLuint fbo = gtexture_RenderTargetGetFBO(target);
    gtexture_cleanup();
    for (GLuint name : names)
        EXPECT_FALSE(glIsTexture(name)) << name;
    EXPECT_FALSE(glIsFramebufferOES(fbo));
    EXPECT_EQ(gtexture_textureCount(), 0);
    gtexture_init(); // for TearDown
}

// Framed, logic touches no GL: a texture's handle gets its GL texture when
// the creations of the frame that took the work run, with the pixels as they
// were when recorded; a deletion frees it only after that frame's draws, and
// its handle goes to a new texture only once that deletion has run.
TEST_F(GTexture, FramedWorkRunsWithTheFrameThatTookIt)
{
    // While framed, creation only records work: the handle exists, but it has no GL name until the
    // creations run.
    gtexture_setFramed(true);
    std::vector<uint8_t> pixels = rgbaPixels(4, 255, 0, 0, 255);
    const gtexture_id id = createRgba(2, 2, pixels);
    pixels.assign(pixels.size(), 0); // the record kept its own copy
    const gtexture_handle handle = gtexture_getInternalId(id);
    // Zeroing the caller's buffer above would show up in the read-back if the record did not hold
    // the pixels.
    EXPECT_EQ(gtexture_glName(handle), 0u) << "no GL texture before the creations run";
    const std::vector<uint8_t> green = rgbaPixels(1, 0, 255, 0, 255);
    gtexture_update(id, 1, 1, 1, 1, green.data());

    TextureWork frame;
    gtexture_takeWork(&frame);
    frame.runCreations();
    const GLuint name = gtexture_glName(handle);
    ASSERT_NE(name, 0u);
    std::vector<uint8_t> want = rgbaPixels(4, 255, 0, 0, 255);
    // Pixel (1,1) of a 2x2 RGBA texture starts at byte (1*2+1)*4 = 12.
    std::memcpy(&want[12], green.data(), 4);
    EXPECT_EQ(readTexture(name, 2, 2), want);
    frame.runDeletions();
    frame.clear();

    // Deleted while the frame that draws it may still be submitted: freed by
    // the next frame's deletions, after its draws.
    EXPECT_EQ(gtexture_delete(id), 1);
    const gtexture_id next = createRgba(2, 2, rgbaPixels(4, 0, 0, 255, 255));
    // next gets a different handle because the old handle's GL texture is still pending deletion.
    EXPECT_NE(gtexture_getInternalId(next), handle) << "the handle waits for its GL texture to go";
    gtexture_takeWork(&frame);
    frame.runCreations();
    EXPECT_TRUE(glIsTexture(name)) << "still there for the frame's draws";
    frame.runDeletions();
    frame.clear();
    EXPECT_FALSE(glIsTexture(name));

    // Once the deletion has run, the handle is free and the next creation receives it.
    const gtexture_id reused = createRgba(2, 2, rgbaPixels(4, 255, 255, 255, 255));
    EXPECT_EQ(gtexture_getInternalId(reused), handle) << "reused once its deletion ran";
    // runWork carries out the recorded creation outside a frame so that the pixels can be read
    // back.
    gtexture_runWork();
    EXPECT_EQ(readTexture(handle, 2, 2), rgbaPixels(4, 255, 255, 255, 255));
    gtexture_delete(next);
    gtexture_delete(reused);
    gtexture_runWork();
    gtexture_setFramed(false);
}
