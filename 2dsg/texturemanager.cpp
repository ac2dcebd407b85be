/*
 * Turns image files, decoded images, coverage bytes and size requests into TextureData records
 * backed by gtexture platform textures. A file load first computes a signature from the path and
 * the options, and for real writable files also from the file's time and size. A non-empty
 * signature lets a later load with the same layout reuse the platform texture, whose user data
 * holds a TextureData copy that each new holder duplicates. Pixels are premultiplied and converted
 * to the requested format before upload. checkRoom refuses images whose upload would not fit the
 * address-space budget.
 */
#include "texturemanager.h"

#include "addressroom.h"
#include "application.h"
#include "dib.h"
#include "gassert.h"
#include "gpath.h"
#include "gprint.h"
#include "gtexture.h"
#include "velmoraexception.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

// A format outside the enum keeps the starting alpha/unsigned-byte layout. Wrap and filter map
// each option value to one of two codes.
TexturePlatformLayout texturePlatformLayout(const TextureParameters& parameters)
{
    TexturePlatformLayout layout{GTEXTURE_ALPHA, GTEXTURE_UNSIGNED_BYTE, GTEXTURE_REPEAT, GTEXTURE_NEAREST};
    switch (parameters.format) {
    case TextureParameters::eRGBA8888: layout.format = GTEXTURE_RGBA; layout.type = GTEXTURE_UNSIGNED_BYTE; break;
    case TextureParameters::eRGB888: layout.format = GTEXTURE_RGB; layout.type = GTEXTURE_UNSIGNED_BYTE; break;
    case TextureParameters::eRGB565: layout.format = GTEXTURE_RGB; layout.type = GTEXTURE_UNSIGNED_SHORT_5_6_5; break;
    case TextureParameters::eRGBA4444: layout.format = GTEXTURE_RGBA; layout.type = GTEXTURE_UNSIGNED_SHORT_4_4_4_4; break;
    case TextureParameters::eRGBA5551: layout.format = GTEXTURE_RGBA; layout.type = GTEXTURE_UNSIGNED_SHORT_5_5_5_1; break;
    default: break;
    }
    layout.wrap = parameters.wrap == TextureParameters::eClamp ? GTEXTURE_CLAMP : GTEXTURE_REPEAT;
    layout.filter = parameters.filtering == TextureParameters::eLinear ? GTEXTURE_LINEAR : GTEXTURE_NEAREST;
    return layout;
}

namespace {

// Writes the low `bytes` bytes of value, least significant first: 0x0102 with 4 bytes gives 02 01
// 00 00.
void appendLE(std::string* out, uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out->push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

// A buffer's pixels in the texture's format; null for a format with none.
struct Pixels
{
    // bytes and shorts own any converted pixels. data points at one of them or straight into the
    // Dib, so both must outlive the upload.
    std::vector<unsigned char> bytes;
    std::vector<uint16_t> shorts;
    const void* data = nullptr;
};

void convert(Dib& dib, const TextureParameters& parameters, Pixels* pixels)
{
    // The mask is made before premultiplying, so premultiplication uses the mask's alpha.
    if (parameters.mask)
        dib.convertToAlphaMask();
    dib.premultiplyAlpha();
    switch (parameters.format) {
    // RGBA8888 uploads the Dib's own buffer without a copy.
    case TextureParameters::eRGBA8888: pixels->data = dib.data(); break;
    case TextureParameters::eRGB888: pixels->bytes = dib.toRGB888(); pixels->data = pixels->bytes.data(); break;
    case TextureParameters::eRGB565: pixels->shorts = dib.toRGB565(); pixels->data = pixels->shorts.data(); break;
    case TextureParameters::eRGBA4444: pixels->shorts = dib.toRGBA4444(); pixels->data = pixels->shorts.data(); break;
    case TextureParameters::eRGBA5551: pixels->shorts = dib.toRGBA5551(); pixels->data = pixels->shorts.data(); break;
    // An unknown format leaves data null, and the callers then upload nothing.
    default: break;
    }
}

void takeSizes(TextureData* data, const Dib& dib)
{
    data->width = dib.width();
    data->height = dib.height();
    data->paddedWidth = dib.paddedWidth();
    data->paddedHeight = dib.paddedHeight();
    data->baseWidth = dib.baseWidth();
    data->baseHeight = dib.baseHeight();
}

void copySizes(TextureData* to, const TextureData& from)
{
    to->width = from.width;
    to->height = from.height;
    to->paddedWidth = from.paddedWidth;
    to->paddedHeight = from.paddedHeight;
    to->baseWidth = from.baseWidth;
    to->baseHeight = from.baseHeight;
}

// A new holder of the platform texture already made from the same file with
// the same layout; null when there is none.
TextureData* holdShared(const std::string& sig, const TexturePlatformLayout& layout)
{
    // An empty signature (no filename, or a drive that is neither read-only nor real) is never
    // shared.
    if (sig.empty())
        return nullptr;
    // The lookup returns 0 when no texture has this signature with this layout.
    const gtexture_id id =
        gtexture_reuse(layout.format, layout.type, layout.wrap, layout.filter, sig.data(), sig.size());
    if (!id)
        return nullptr;
    const auto* shared = static_cast<const TextureData*>(gtexture_getUserData(id));
    G_ASSERT(shared != nullptr);
    // Each holder gets its own copy of the record. The shared record itself stays with the
    // platform texture.
    auto* data = new TextureData(*shared);
    data->id = id;
    return data;
}

// floor(scale * size + 0.5), kept inside int range for any scale.
int scaledSize(float scale, int size)
{
    // For example, scale 1.5 and size 101 give floor(151.5 + 0.5) = 152. `!(v > 0)` also catches
    // NaN.
    const double v = std::floor(static_cast<double>(scale) * size + 0.5);
    if (!(v > 0))
        return 0;
    return v > 1e9 ? 1000000000 : static_cast<int>(v);
}

} // namespace

std::string TextureManager::signature(const char* filename, const TextureParameters& parameters)
{
    if (!filename)
        return std::string();
    const int flags = gpath_getDriveFlags(gpath_getPathDrive(filename));
    if (!(flags & (GPATH_RO | GPATH_REAL)))
        return std::string();

    // The +1 keeps the terminating NUL, which separates the name from the option bytes that
    // follow.
    std::string key(filename, std::strlen(filename) + 1);
    appendLE(&key, static_cast<uint32_t>(parameters.filtering), 4);
    appendLE(&key, static_cast<uint32_t>(parameters.wrap), 4);
    // The format is not in the key. It is compared through the layout that is passed to
    // gtexture_reuse next to the key.
    appendLE(&key, parameters.maketransparent ? 1 : 0, 1);
    appendLE(&key, parameters.transparentcolor, 4);
    appendLE(&key, parameters.mask ? 1 : 0, 1);

    // Files on read-only drives are keyed by name and options alone; only other files are checked
    // with stat.
    if (!(flags & GPATH_RO)) {
        // Whole seconds would miss a file rewritten within the same second:
        // the nanoseconds and the size go into the key as well.
        struct stat st;
        const std::string path = gpath_transform(filename);
        if (!path.empty() && stat(path.c_str(), &st) == 0) {
            // Only the low 32 bits of the seconds go into the key.
            appendLE(&key, static_cast<uint64_t>(st.st_mtim.tv_sec), 4);
            appendLE(&key, static_cast<uint64_t>(st.st_mtim.tv_nsec), 4);
            appendLE(&key, static_cast<uint64_t>(st.st_size), 8);
        } else {
            appendLE(&key, 0, 16);
        }
    }
    return key;
}

namespace {

// The pixels recorded for the frame and then the driver's copy of them must
// leave the GL driver its room under an address-space limit: past that the
// texture is refused, as a file that cannot be read is.
void checkRoom(const char* filename, const Dib& dib, const TexturePlatformLayout& layout)
{
    // Measured at the padded size, which is what gets uploaded; twice gtexture_memorySize is asked
    // of addressroom_allows.
    const int width = dib.paddedWidth(), height = dib.paddedHeight();
    const auto bytes = static_cast<size_t>(gtexture_memorySize(width, height, layout.format, layout.type));
    if (addressroom_allows(2 * bytes))
        return;
    char reason[96];
    std::snprintf(reason, sizeof(reason), "Not enough memory for a texture of %dx%d pixels", width, height);
    // The exception propagates before any TextureData or platform texture exists.
    throw VelmoraException(GStatus(6024, filename, reason));
}

} // namespace

TextureData* TextureManager::createTextureFromFile(const char* filename, const TextureParameters& parameters)
{
    const std::string sig = signature(filename, parameters);
    const TexturePlatformLayout layout = texturePlatformLayout(parameters);

    // A reuse hit skips decoding the file entirely.
    if (TextureData* shared = holdShared(sig, layout))
        return shared;

    Dib dib(application_, filename, true, true, parameters.maketransparent, parameters.transparentcolor);
    // The check comes before conversion, so an oversized image allocates no converted buffers.
    checkRoom(filename, dib, layout);
    Pixels pixels;
    convert(dib, parameters, &pixels);

    auto* data = new TextureData;
    data->parameters = parameters;
    takeSizes(data, dib);
    // With an unknown format the record keeps id 0 and its sizes, but has no platform texture.
    if (pixels.data) {
        data->id = gtexture_create(dib.paddedWidth(), dib.paddedHeight(), layout.format, layout.type, layout.wrap,
                                   layout.filter, pixels.data, sig.data(), sig.size());
        // This copy is what holdShared and copyTextureContent read later; destroyTexture frees it.
        gtexture_setUserData(data->id, new TextureData(*data));
    }
    return data;
}

TextureData* TextureManager::createDelayedTexture(int width, int height, const char* /*filename*/,
                                                  const TextureParameters& parameters)
{
    // Never shared: the file is not read, so its name says nothing of the
    // pixels. Each has the size it was asked for and shows nothing until it
    // is filled itself.
    const TexturePlatformLayout layout = texturePlatformLayout(parameters);

    auto* data = new TextureData;
    data->parameters = parameters;
    data->width = width;
    data->height = height;
    data->paddedWidth = Dib::nextpow2(width);
    data->paddedHeight = Dib::nextpow2(height);
    data->baseWidth = width;
    data->baseHeight = height;
    // No signature is passed, so gtexture_reuse never returns this texture.
    data->id = gtexture_createDelayed(width, height, layout.format, layout.type, layout.wrap, layout.filter,
                                      nullptr, 0);
    gtexture_setUserData(data->id, new TextureData(*data));
    return data;
}

// The Dib is taken by value, so converting it leaves the caller's image untouched. No signature
// and no user data are set, so this texture is never reused, and copies to or from it keep their
// sizes.
TextureData* TextureManager::createTextureFromDib(Dib dib, const TextureParameters& parameters)
{
    Pixels pixels;
    convert(dib, parameters, &pixels);
    const TexturePlatformLayout layout = texturePlatformLayout(parameters);

    auto* data = new TextureData;
    data->parameters = parameters;
    takeSizes(data, dib);
    if (pixels.data)
        data->id = gtexture_create(dib.paddedWidth(), dib.paddedHeight(), layout.format, layout.type, layout.wrap,
                                   layout.filter, pixels.data, nullptr, 0);
    return data;
}

TextureData* TextureManager::createCoverageTexture(int width, int height, const unsigned char* coverage,
                                                   const TextureParameters& parameters)
{
    const TexturePlatformLayout layout = texturePlatformLayout(parameters);
    auto* data = new TextureData;
    data->parameters = parameters;
    data->width = data->baseWidth = width;
    data->height = data->baseHeight = height;
    data->paddedWidth = Dib::nextpow2(width);
    data->paddedHeight = Dib::nextpow2(height);
    const int pw = data->paddedWidth, ph = data->paddedHeight;
    // The texture is made without pixels and then filled strip by strip below.
    data->id = gtexture_create(pw, ph, GTEXTURE_LUMINANCE_ALPHA, GTEXTURE_UNSIGNED_BYTE, layout.wrap, layout.filter,
                               nullptr, nullptr, 0);
    // A zero-sized texture has nothing to fill.
    if (pw <= 0 || ph <= 0)
        return data;
    // Filled in strips, so that no buffer of the whole texture is made (GL
    // leaves a texture made without pixels undefined: glyph quads filter
    // into the texels around their cells).
    const size_t rowBytes = static_cast<size_t>(pw) * 2;
    // Rows per strip are 64 KiB divided by the row bytes, clamped to at least 1 and at most ph.
    // For example, pw 256 gives 512-byte rows and 128 rows, cut to 64 if ph is 64.
    const int rows = static_cast<int>(std::clamp<size_t>(64 * 1024 / rowBytes, 1, static_cast<size_t>(ph)));
    std::vector<unsigned char> strip(rowBytes * static_cast<size_t>(rows));
    for (int y = 0; y < ph; y += rows) {
        const int n = std::min(rows, ph - y);
        // With no coverage the strip stays zero-filled, so the whole texture is zero.
        if (coverage) {
            // Coverage is indexed at the padded width, so it must hold pw × ph bytes laid out row
            // by row at that width.
            const unsigned char* in = coverage + static_cast<size_t>(y) * static_cast<size_t>(pw);
            for (size_t i = 0; i < static_cast<size_t>(n) * static_cast<size_t>(pw); ++i)
                strip[i * 2] = strip[i * 2 + 1] = in[i];
        }
        gtexture_update(data->id, 0, y, pw, n, strip.data());
    }
    return data;
}

void TextureManager::renderTargetPixelSize(Application* application, int width, int height, bool pixelExact,
                                           int* pixelWidth, int* pixelHeight)
{
    if (pixelExact) {
        *pixelWidth = width;
        *pixelHeight = height;
        return;
    }
    // Without an application the scale is 1.
    const float sx = application ? application->getLogicalScaleX() : 1.0f;
    const float sy = application ? application->getLogicalScaleY() : 1.0f;
    *pixelWidth = scaledSize(sx, width);
    *pixelHeight = scaledSize(sy, height);
}

TextureData* TextureManager::createRenderTarget(int width, int height, const TextureParameters& parameters,
                                                bool pixelExact)
{
    int pw, ph;
    renderTargetPixelSize(application_, width, height, pixelExact, &pw, &ph);
    const TexturePlatformLayout layout = texturePlatformLayout(parameters);

    auto* data = new TextureData;
    data->parameters = parameters;
    data->width = pw;
    data->height = ph;
    data->paddedWidth = Dib::nextpow2(pw);
    data->paddedHeight = Dib::nextpow2(ph);
    // The base keeps the logical size while the width holds pixels. For example, 100 logical at
    // scale 2 gives 200 pixels with a base of 100, so the UV scale is 2.
    data->baseWidth = width;
    data->baseHeight = height;
    // Render targets get no user data, so copies to or from them keep their sizes.
    data->id = gtexture_RenderTargetCreate(data->paddedWidth, data->paddedHeight, layout.wrap, layout.filter);
    return data;
}

void TextureManager::loadTextureFromFile(TextureData* data, const char* filename, const TextureParameters& parameters)
{
    // Null data is reported and otherwise ignored.
    if (!data) {
        gprint_error("TextureManager::loadTextureFromFile failed. Given texture data is null.");
        return;
    }
    // Nothing in data changes before gtexture_load, so if the Dib or checkRoom throws, the texture
    // is left as it was.
    Dib dib(application_, filename, true, true, parameters.maketransparent, parameters.transparentcolor);
    const TexturePlatformLayout layout = texturePlatformLayout(parameters);
    checkRoom(filename, dib, layout);
    Pixels pixels;
    convert(dib, parameters, &pixels);
    // An unknown format returns here with the texture unchanged.
    if (!pixels.data)
        return;
    gtexture_load(data->id, dib.paddedWidth(), dib.paddedHeight(), layout.format, layout.type, layout.wrap,
                  layout.filter, pixels.data);
    data->parameters = parameters;
    takeSizes(data, dib);
    // Kept for copies from this texture, which take the sizes of the pixels
    // it now holds.
    if (auto* shared = static_cast<TextureData*>(gtexture_getUserData(data->id)))
        copySizes(shared, *data);
}

void TextureManager::copyTextureContent(gtexture_id fromId, gtexture_id toId)
{
    // Comparing the handle before and after the copy is the only test of whether it happened.
    const gtexture_handle before = gtexture_getInternalId(toId);
    gtexture_copyContentFromTo(fromId, toId);
    // A refused copy (the destination had pixels already) changes no sizes.
    if (gtexture_getInternalId(toId) == before)
        return;
    auto* to = static_cast<TextureData*>(gtexture_getUserData(toId));
    const auto* from = static_cast<const TextureData*>(gtexture_getUserData(fromId));
    // If either side has no user data, as with Dib-made textures or render targets, no sizes are
    // copied.
    if (to && from)
        copySizes(to, *from);
}

void TextureManager::destroyTexture(TextureData* data)
{
    // The shared record is read before the delete call and freed only when gtexture_delete returns
    // 1; the holder's own record is freed in every case.
    auto* shared = static_cast<TextureData*>(gtexture_getUserData(data->id));
    if (gtexture_delete(data->id) == 1)
        delete shared;
    delete data;
}
