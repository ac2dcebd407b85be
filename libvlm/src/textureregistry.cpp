/*
 * Keeps every texture handed out by id and turns create, load, update and delete requests into
 * work recorded in pending_, which runs at once unless framed_ is set. Textures with a signature
 * are keyed by it plus their layout, so reuse can share one element between ids under a refcount.
 * Delayed textures borrow a shared 4x4 placeholder until they are loaded. Deleted handles go to a
 * released list, each stamped with a deletion count, and are handed out again only after
 * TextureWork reports that many deletions run. Render targets and scratch textures have their own
 * maps but draw ids from the same counter.
 */
#include "textureregistry.h"

#include "addressroom.h"
#include "gassert.h"
#include "gprint.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>

namespace {

// The size of one pixel, taken as the memory size of a 1x1 texture.
int bytesPerPixel(int format, int type)
{
    return gtexture_memorySize(1, 1, format, type);
}

std::string makeKey(const void* signature, size_t siglength, const TextureLayout& layout)
{
    std::string key(static_cast<const char*>(signature), siglength);
    // The key is the signature bytes followed by format, type, wrap and filter as 4 little-endian
    // bytes each (siglength + 16 bytes in all). The same file under another layout therefore gets
    // its own entry; a value of 0x0102 appends 02 01 00 00.
    for (int value : {layout.format, layout.type, layout.wrap, layout.filter}) {
        const uint32_t v = static_cast<uint32_t>(value);
        const char bytes[4] = {char(v & 0xff), char((v >> 8) & 0xff), char((v >> 16) & 0xff), char((v >> 24) & 0xff)};
        key.append(bytes, 4);
    }
    return key;
}

// The key's leading text (callers start their signature with a file name);
// bounded by the key, which need not hold a terminator.
int keyTextLength(const std::string& key)
{
    // With no zero byte, the whole key, layout bytes included, is printed.
    const size_t nul = key.find('\0');
    return static_cast<int>(nul == std::string::npos ? key.size() : nul);
}

// Pixels read back as RGBA bytes, repacked for a texture of another layout.
std::vector<uint8_t> repack(const std::vector<uint8_t>& rgba, int count, int format, int type)
{
    // RGBA bytes pass through unchanged.
    if (format == GTEXTURE_RGBA && type == GTEXTURE_UNSIGNED_BYTE)
        return rgba;
    const int bpp = bytesPerPixel(format, type);
    std::vector<uint8_t> out(static_cast<size_t>(count) * bpp);
    for (int i = 0; i < count; ++i) {
        const uint8_t r = rgba[i * 4], g = rgba[i * 4 + 1], b = rgba[i * 4 + 2], a = rgba[i * 4 + 3];
        uint8_t* p = &out[static_cast<size_t>(i) * bpp];
        uint16_t v = 0;
        // The 16-bit types are packed into one value that the memcpy below stores in native byte
        // order. Byte types copy channels per format and skip the memcpy through continue;
        // luminance takes the red channel. An unlisted format leaves its bytes zero.
        switch (type) {
        case GTEXTURE_UNSIGNED_SHORT_5_6_5:
        case GTEXTURE_UNSIGNED_SHORT_4_4_4_4:
        case GTEXTURE_UNSIGNED_SHORT_5_5_5_1:
            v = gtexture_packPixel(type, r, g, b, a);
            break;
        default:
            switch (format) {
            case GTEXTURE_ALPHA: p[0] = a; break;
            case GTEXTURE_RGB: p[0] = r; p[1] = g; p[2] = b; break;
            case GTEXTURE_LUMINANCE: p[0] = r; break;
            case GTEXTURE_LUMINANCE_ALPHA: p[0] = r; p[1] = a; break;
            }
            continue;
        }
        std::memcpy(p, &v, 2);
    }
    return out;
}

int memoryOf(const TextureLayout& l)
{
    return gtexture_memorySize(l.width, l.height, l.format, l.type);
}

} // namespace

// deletionsRecorded_ starts at the count TextureWork has already run, so stamps on released
// handles compare against the same counter.
TextureRegistry::TextureRegistry() : deletionsRecorded_(TextureWork::deletionsRun())
{
}

TextureRegistry::~TextureRegistry()
{
    // Torn down with the context: what is still recorded runs first.
    framed_ = false;
    // With framed_ cleared, everything still recorded runs here, and each recordDelete below runs
    // at once.
    runWork();
    // deleteTexture erases the id it is given on every path and frees the element with its last
    // id, so the loop ends when the map is empty.
    while (!textures_.empty())
        deleteTexture(textures_.begin()->first);
    if (nullTexture_ != gtexture_handle{})
        recordDelete(nullTexture_);
    // Render targets and scratch textures still alive at teardown are freed
    // with their GL objects too.
    for (auto& [id, element] : renderTargets_) {
        recordDelete(element->texture, element->framebuffer);
        delete element;
    }
    for (auto& [id, element] : tempTextures_) {
        // Scratch elements are shared by ids; counting down once per id frees each element at its
        // last id.
        if (--element->refcount == 0) {
            recordDelete(element->texture);
            delete element;
        }
    }
}

gtexture_handle TextureRegistry::newHandle()
{
    // A released handle is reused only once the deletion stamped on it has run, so no name is
    // recreated while its delete is still pending. Handles go out in release order, and the list
    // is emptied once consumed; otherwise the next fresh handle is counted up.
    if (releasedHead_ < released_.size() && released_[releasedHead_].second <= TextureWork::deletionsRun()) {
        const gtexture_handle texture = released_[releasedHead_++].first;
        if (releasedHead_ == released_.size()) {
            released_.clear();
            releasedHead_ = 0;
        }
        return texture;
    }
    return static_cast<gtexture_handle>(nextHandle_++);
}

void TextureRegistry::recordCreate(CommonElement* element, const void* pixels)
{
    element->texture = newHandle();
    pending_.create(element->texture, element->layout, pixels);
    settle();
}

bool TextureRegistry::createNow(CommonElement* element, const void* pixels)
{
    element->texture = newHandle();
    return TextureWork::createNow(element->texture, element->layout, pixels);
}

void TextureRegistry::recordDelete(gtexture_handle texture, unsigned int framebuffer)
{
    pending_.destroy(texture, framebuffer);
    // The stamp is this deletion's ordinal: with 5 recorded, the handle is stamped 6 and becomes
    // reusable once 6 deletions have run.
    released_.emplace_back(texture, ++deletionsRecorded_);
    settle();
}

void TextureRegistry::settle()
{
    // While framed_ is set, work waits for runWork.
    if (!framed_)
        runWork();
}

void TextureRegistry::runWork()
{
    pending_.run();
}

gtexture_handle TextureRegistry::nullTexture()
{
    if (nullTexture_ != gtexture_handle{})
        return nullTexture_;
    // Made once and kept until the registry's destructor. Its memory is never counted, and only
    // its handle outlives the local element.
    static const uint8_t zeros[4 * 4 * 4] = {};
    CommonElement element;
    element.layout = {4, 4, GTEXTURE_RGBA, GTEXTURE_UNSIGNED_BYTE, GTEXTURE_CLAMP, GTEXTURE_NEAREST};
    recordCreate(&element, zeros);
    nullTexture_ = element.texture;
    return nullTexture_;
}

gtexture_id TextureRegistry::create(const TextureLayout& layout, const void* pixels, const void* signature,
                                    size_t siglength)
{
    auto* element = new TextureElement;
    element->layout = layout;
    recordCreate(element, pixels);
    element->memory = memoryOf(layout);
    addMemory(element->memory);

    const gtexture_id id = addTexture(element, signature, siglength);
    if (element->signature.empty())
        gprint_verbose("Creating texture %s. Total memory is %g KB.", "*unnamed*", memoryKB());
    else
        gprint_verbose("Creating texture %.*s. Total memory is %g KB.", keyTextLength(element->signature),
                       element->signature.data(), memoryKB());
    return id;
}

gtexture_id TextureRegistry::createDelayed(const TextureLayout& layout, const void* signature, size_t siglength)
{
    auto* element = new TextureElement;
    element->layout = layout;
    // No create is recorded: the element shares the placeholder's handle, and its memory is set
    // but not added to the total until load.
    element->texture = nullTexture();
    element->memory = memoryOf(layout);
    return addTexture(element, signature, siglength);
}

gtexture_id TextureRegistry::addTexture(TextureElement* element, const void* signature, size_t siglength)
{
    if (siglength > 0) {
        element->signature = makeKey(signature, siglength, element->layout);
        // A key may be registered once; a second id reaches an existing key through reuse.
        G_ASSERT(signatureMap_.find(element->signature) == signatureMap_.end());
        signatureMap_[element->signature] = element;
    }
    // Ids come from the one counter shared with reuse, render targets and scratch textures, so an
    // id names an entry in at most one map.
    const gtexture_id id = nextId_++;
    textures_[id] = element;
    return id;
}

void TextureRegistry::load(gtexture_id id, const TextureLayout& layout, const void* pixels)
{
    auto iter = textures_.find(id);
    if (iter == textures_.end()) {
        gprint_error("gtexture_load failed. Given id is not found.");
        return;
    }
    TextureElement* element = iter->second;
    // This creates the placeholder if it does not exist yet.
    const gtexture_handle placeholder = nullTexture();

    if (element->texture != placeholder && !element->signature.empty()) {
        // New content under an old key would hand these pixels to the next
        // load of the original file.
        if (element->refcount > 1) {
            // The other ids keep the shared element. This id gets a fresh element with no key and
            // the placeholder as its texture, so nothing is deleted for it below.
            element->refcount--;
            gprint_verbose("Decreasing refcount of %.*s. New refcount is %d.", keyTextLength(element->signature),
                           element->signature.data(), element->refcount);
            element = new TextureElement;
            element->texture = placeholder; // nothing of its own to free yet
            iter->second = element;
        } else {
            // The only holder drops the key instead and keeps its element.
            signatureMap_.erase(element->signature);
            element->signature.clear();
        }
    }

    // An element that had real pixels gives back its memory and handle before the new create.
    if (element->texture != placeholder) {
        addMemory(-element->memory);
        recordDelete(element->texture);
    }
    element->layout = layout;
    recordCreate(element, pixels);
    element->memory = memoryOf(layout);
    addMemory(element->memory);
}

void TextureRegistry::update(gtexture_id id, int x, int y, int width, int height, const void* pixels,
                             std::shared_ptr<const void> owner)
{
    auto iter = textures_.find(id);
    // Ids still on the placeholder (delayed and never loaded) are refused.
    if (iter == textures_.end() || iter->second->texture == nullTexture_) {
        gprint_error("gtexture_update failed. Given id is not found or has no pixels yet.");
        return;
    }
    const TextureElement* element = iter->second;
    const TextureLayout& l = element->layout;
    // Written as width > l.width - x rather than x + width > l.width, so the sum cannot overflow:
    // a texture 64 wide with x 60 and width 8 fails because 8 > 4.
    if (x < 0 || y < 0 || width < 0 || height < 0 || width > l.width - x || height > l.height - y) {
        gprint_error("gtexture_update failed. The rectangle is outside the texture.");
        return;
    }
    // With an owner, the shared pointer travels with the pixels into the recorded update.
    if (owner)
        pending_.update(element->texture, x, y, width, height, l.format, l.type, std::move(owner), pixels);
    else
        pending_.update(element->texture, x, y, width, height, l.format, l.type, pixels);
    settle();
}

gtexture_id TextureRegistry::reuse(int format, int type, int wrap, int filter, const void* signature,
                                   size_t siglength)
{
    // A texture without a signature is never shared.
    if (siglength == 0)
        return 0;
    TextureLayout layout;
    layout.format = format;
    layout.type = type;
    layout.wrap = wrap;
    layout.filter = filter;
    // Size is not part of the key, so any texture with the same signature and layout matches.
    auto iter = signatureMap_.find(makeKey(signature, siglength, layout));
    if (iter == signatureMap_.end())
        return 0;
    TextureElement* element = iter->second;
    // The new id points at the same element; each id counts once in refcount, and each
    // deleteTexture undoes one.
    element->refcount++;
    const gtexture_id id = nextId_++;
    textures_[id] = element;
    gprint_verbose("Increasing refcount of %.*s. New refcount is %d.", keyTextLength(element->signature),
                   element->signature.data(), element->refcount);
    return id;
}

int TextureRegistry::deleteTexture(gtexture_id id)
{
    auto iter = textures_.find(id);
    if (iter != textures_.end()) {
        TextureElement* element = iter->second;
        // The name is read before the element may be freed and its key erased; 9 is the length of
        // "*unnamed*".
        const char* name = element->signature.empty() ? "*unnamed*" : element->signature.data();
        const int nameLength = element->signature.empty() ? 9 : keyTextLength(element->signature);
        if (--element->refcount == 0) {
            // A delayed texture that never got pixels is freed too; it only
            // borrowed the placeholder. Deleting makes nothing (a destructor
            // calls it): no placeholder yet, none borrowed.
            if (element->texture != nullTexture_) {
                addMemory(-element->memory);
                recordDelete(element->texture);
            }
            gprint_verbose("Deleting texture %.*s. Total memory is %g KB.", nameLength, name, memoryKB());
            if (!element->signature.empty())
                signatureMap_.erase(element->signature);
            delete element;
            textures_.erase(iter);
            return 1;
        }
        gprint_verbose("Decreasing refcount of %.*s. New refcount is %d.", nameLength, name, element->refcount);
        textures_.erase(iter);
        return 0;
    }

    auto rt = renderTargets_.find(id);
    if (rt != renderTargets_.end()) {
        RenderTargetElement* element = rt->second;
        // Render targets are not shared, so the texture and framebuffer are freed in one recorded
        // delete.
        addMemory(-element->memory);
        gprint_verbose("Deleting render target. Total memory is %g KB.", memoryKB());
        recordDelete(element->texture, element->framebuffer);
        delete element;
        renderTargets_.erase(rt);
        return 1;
    }
    return 0;
}

gtexture_handle TextureRegistry::getInternalId(gtexture_id id) const
{
    auto iter = textures_.find(id);
    if (iter != textures_.end())
        return iter->second->texture;
    auto rt = renderTargets_.find(id);
    if (rt != renderTargets_.end())
        return rt->second->texture;
    // Unknown ids and scratch-texture ids give the empty handle.
    return gtexture_handle{};
}

void TextureRegistry::setUserData(gtexture_id id, void* userdata)
{
    auto iter = textures_.find(id);
    if (iter != textures_.end()) {
        iter->second->userdata = userdata;
        return;
    }
    auto rt = renderTargets_.find(id);
    if (rt != renderTargets_.end())
        rt->second->userdata = userdata;
}

void* TextureRegistry::getUserData(gtexture_id id) const
{
    auto iter = textures_.find(id);
    if (iter != textures_.end())
        return iter->second->userdata;
    auto rt = renderTargets_.find(id);
    if (rt != renderTargets_.end())
        return rt->second->userdata;
    return nullptr;
}

// Messages go to standard error: standard output belongs to the scripts.
// The texture indexes they print are GL names.
void TextureRegistry::copyContentFromTo(gtexture_id from, gtexture_id to)
{
    auto toIter = textures_.find(to);
    if (toIter == textures_.end()) {
        std::fprintf(stderr, "gtexture_copyContentFromTo failed. textureElement[idTo(%d)] is null.\n", int(to));
        return;
    }
    TextureElement* toElement = toIter->second;
    const gtexture_handle placeholder = nullTexture();
    // Only a destination still on the placeholder can be filled; the call above creates the
    // placeholder if needed.
    if (toElement->texture != placeholder) {
        std::fprintf(stderr, "gtexture_copyContentFromTo failed. toElement has not null texture content.\n");
        return;
    }
    std::fprintf(stderr, "gtexture_copyContentFromTo. old texture index(%d).\n",
                 int(gtexture_glName(toElement->texture)));

    auto fromIter = textures_.find(from);
    if (fromIter == textures_.end()) {
        std::fprintf(stderr, "gtexture_copyContentFromTo failed. textureElement[idFrom(%d)] is null.\n", int(from));
        return;
    }
    std::fprintf(stderr, "gtexture_copyContentFromTo. fromElement buffer size(%d), output_length(%d).\n", 0, 0);
    TextureElement* fromElement = fromIter->second;
    if (fromElement->texture == placeholder) {
        std::fprintf(stderr, "gtexture_copyContentFromTo failed. textureElement[idFrom(%d)] is nulltexture.\n",
                     int(from));
        return;
    }

    const int width = fromElement->layout.width;
    const int height = fromElement->layout.height;
    // An empty or unsized source returns silently, before any read.
    if (width <= 0 || height <= 0 || gtexture_memorySize(width, height, GTEXTURE_RGBA, GTEXTURE_UNSIGNED_BYTE) == 0)
        return;

    // Only colour-renderable layouts can be read back; leave the
    // destination untouched otherwise.
    std::vector<uint8_t> rgba;
    if (!TextureWork::readRgba(fromElement->texture, width, height, &rgba)) {
        std::fprintf(stderr, "gtexture_copyContentFromTo failed. textureElement[idFrom(%d)] cannot be read.\n",
                     int(from));
        return;
    }

    // The destination takes the source's size but keeps its own format, type, wrap and filter.
    toElement->layout.width = width;
    toElement->layout.height = height;
    // The read-back is RGBA; store it in the destination's own layout.
    createNow(toElement, repack(rgba, width * height, toElement->layout.format, toElement->layout.type).data());
    // createNow runs immediately rather than being recorded, because the repacked vector is a
    // temporary freed at the end of that statement.
    toElement->memory = memoryOf(toElement->layout);
    std::fprintf(stderr, "gtexture_copyContentFromTo. new texture index(%d).\n",
                 int(gtexture_glName(toElement->texture)));
    addMemory(toElement->memory);
}

gtexture_id TextureRegistry::RenderTargetCreate(int width, int height, int wrap, int filter)
{
    TextureLayout layout = {width, height, GTEXTURE_RGBA, GTEXTURE_UNSIGNED_BYTE, wrap, filter};
    const size_t memory = static_cast<size_t>(memoryOf(layout));
    // The zeros and the driver's copy of them, with the driver's room left
    // (a size too large to count gets no pixels: GL refuses it anyway).
    if (!addressroom_allows(2 * memory))
        return 0;
    // Starts transparent black: zero pages the driver copies from.
    void* zeros = memory ? std::calloc(memory, 1) : nullptr;
    // If allocation fails, 0 is returned before anything is made.
    if (memory && !zeros)
        return 0;
    auto* element = new RenderTargetElement;
    element->layout = layout;
    element->memory = static_cast<int>(memory);
    // Created at once, not recorded, because the framebuffer needs the texture to exist and the
    // zeros are freed on the next line.
    const bool made = createNow(element, zeros);
    std::free(zeros);
    element->framebuffer = made ? TextureWork::createFramebuffer(element->texture) : 0;
    // If either the texture or its framebuffer failed, the handle is still released through
    // recordDelete; no memory has been added yet.
    if (!element->framebuffer) {
        recordDelete(element->texture);
        delete element;
        return 0;
    }
    addMemory(element->memory);
    gprint_verbose("Creating render target. Total memory is %g KB.", memoryKB());

    const gtexture_id id = nextId_++;
    renderTargets_[id] = element;
    return id;
}

unsigned int TextureRegistry::RenderTargetGetFBO(gtexture_id id) const
{
    auto iter = renderTargets_.find(id);
    return iter == renderTargets_.end() ? 0 : iter->second->framebuffer;
}

gtexture_id TextureRegistry::TempTextureCreate(int width, int height)
{
    TempTextureElement* match = nullptr;
    // A scratch texture of the same size is shared whenever it was made.
    for (auto& [id, element] : tempTextures_) {
        if (element->width == width && element->height == height) {
            match = element;
            break;
        }
    }
    if (match) {
        match->refcount++;
    } else {
        match = new TempTextureElement;
        match->width = width;
        match->height = height;
        // Contents undefined: they are drawn over before use.
        match->texture = newHandle();
        // Made immediately, and its memory is never added to the registry total.
        TextureWork::createNow(match->texture,
                               {width, height, GTEXTURE_RGBA, GTEXTURE_UNSIGNED_BYTE, GTEXTURE_CLAMP, GTEXTURE_NEAREST},
                               nullptr);
    }
    const gtexture_id id = nextId_++;
    tempTextures_[id] = match;
    return id;
}

void TextureRegistry::TempTextureDelete(gtexture_id id)
{
    auto iter = tempTextures_.find(id);
    if (iter == tempTextures_.end())
        return;
    TempTextureElement* element = iter->second;
    // The element goes with its last id; every id is erased from the map.
    if (--element->refcount == 0) {
        recordDelete(element->texture);
        delete element;
    }
    tempTextures_.erase(iter);
}

gtexture_handle TextureRegistry::TempTextureGetName(gtexture_id id) const
{
    auto iter = tempTextures_.find(id);
    return iter == tempTextures_.end() ? gtexture_handle{} : iter->second->texture;
}

namespace {

// Ids that share an element (reused textures) count once.
template <typename Elements>
int distinctCount(const Elements& elements)
{
    // Counts element pointers, not ids: two ids from reuse on one element give 1.
    std::set<const void*> seen;
    for (const auto& [id, element] : elements)
        seen.insert(element);
    return static_cast<int>(seen.size());
}

} // namespace

int TextureRegistry::textureCount() const
{
    return distinctCount(textures_);
}

int TextureRegistry::tempTextureCount() const
{
    return distinctCount(tempTextures_);
}
