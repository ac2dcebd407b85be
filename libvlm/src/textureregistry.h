#pragma once

// The texture registry behind the gtexture_ calls (gtexture.h): ids,
// signatures and sharing, the placeholder of delayed textures, render
// targets and scratch textures, memory. One per engine. It calls no GL
// itself: what it asks of GL is texture work (texturework.h), recorded for
// the frames when framed, else run as it is recorded.

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "gtexture.h"
#include "texturework.h"

class TextureRegistry
{
public:
    TextureRegistry();
    // The caller has the context: the work not yet run runs, then every GL
    // object still held is freed.
    ~TextureRegistry();

    TextureRegistry(const TextureRegistry&) = delete;
    TextureRegistry& operator=(const TextureRegistry&) = delete;

    gtexture_id create(const TextureLayout& layout, const void* pixels, const void* signature, size_t siglength);
    gtexture_id createDelayed(const TextureLayout& layout, const void* signature, size_t siglength);
    void load(gtexture_id id, const TextureLayout& layout, const void* pixels);
    // owner: keeps the pixels, unchanged, for the work to upload without a
    // copy (null: the work copies them).
    void update(gtexture_id id, int x, int y, int width, int height, const void* pixels,
                std::shared_ptr<const void> owner = nullptr);
    gtexture_id reuse(int format, int type, int wrap, int filter, const void* signature, size_t siglength);
    int deleteTexture(gtexture_id id);
    gtexture_handle getInternalId(gtexture_id id) const;
    void setUserData(gtexture_id id, void* userdata);
    void* getUserData(gtexture_id id) const;
    // The caller has the context.
    void copyContentFromTo(gtexture_id from, gtexture_id to);

    // The caller has the context. 0 when it cannot be had: GL or the
    // memory refused it, or it would not leave the GL driver its room under
    // an address-space limit (addressroom.h).
    gtexture_id RenderTargetCreate(int width, int height, int wrap, int filter);
    unsigned int RenderTargetGetFBO(gtexture_id id) const;

    // Create: the caller has the context.
    gtexture_id TempTextureCreate(int width, int height);
    void TempTextureDelete(gtexture_id id);
    gtexture_handle TempTextureGetName(gtexture_id id) const;

    int64_t getMemoryUsage() const { return memory_; }
    int textureCount() const;
    int renderTargetCount() const { return static_cast<int>(renderTargets_.size()); }
    int tempTextureCount() const;

    void setFramed(bool framed) { framed_ = framed; }
    void takeWork(TextureWork& work) { work.take(pending_); }
    void runWork();

private:
    // What textures and render targets have in common.
    struct CommonElement
    {
        int refcount = 1;
        TextureLayout layout;
        gtexture_handle texture{};
    };

    struct TextureElement : CommonElement
    {
        int memory = 0;
        std::string signature; // caller's bytes + format, type, wrap, filter
        void* userdata = nullptr;
    };

    struct RenderTargetElement : CommonElement
    {
        unsigned int framebuffer = 0;
        int memory = 0;
        void* userdata = nullptr;
    };

    struct TempTextureElement
    {
        int refcount = 1;
        int width = 0;
        int height = 0;
        gtexture_handle texture{};
    };

    // A new handle: one given back by a deletion only once that deletion
    // has run, so that no creation runs before the deletion of the texture
    // that had its handle.
    gtexture_handle newHandle();
    // The element gets a new GL texture of its layout: recorded, or made now
    // (the caller has the context).
    void recordCreate(CommonElement* element, const void* pixels);
    // False when GL refused the texture's storage.
    bool createNow(CommonElement* element, const void* pixels);
    void recordDelete(gtexture_handle texture, unsigned int framebuffer = 0);
    // Not framed: the work recorded runs at once.
    void settle();
    gtexture_handle nullTexture();
    // Registers the element under its signature (if any) and a new id.
    gtexture_id addTexture(TextureElement* element, const void* signature, size_t siglength);
    void addMemory(long long bytes) { memory_ += bytes; }
    double memoryKB() const { return static_cast<double>(memory_) / 1024.0; }

    std::map<gtexture_id, TempTextureElement*> tempTextures_;
    gtexture_handle nullTexture_{};
    gtexture_id nextId_ = 1;
    std::map<gtexture_id, TextureElement*> textures_;
    std::map<std::string, TextureElement*> signatureMap_;
    std::map<gtexture_id, RenderTargetElement*> renderTargets_;
    long long memory_ = 0;

    bool framed_ = false;
    // The work recorded and not yet taken by a frame.
    TextureWork pending_;
    // Handles given back, each with the count of deletions that must have
    // run before it is handed out again.
    std::vector<std::pair<gtexture_handle, uint64_t>> released_;
    size_t releasedHead_ = 0;
    uint64_t deletionsRecorded_;
    uint32_t nextHandle_ = 1;
};
