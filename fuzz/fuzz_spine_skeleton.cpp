// Skeleton JSON from memory: the attachment-name reader, then the skeleton
// reader over an atlas of those names. A skeleton that reads is posed by
// each of its animations for a few steps, and every attachment's world
// vertices are computed, since all their counts and indices are the file's.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "spine.h"

// Reads the input twice, first for its attachment names and then as a skeleton over an atlas built
// from those names, so every attachment the skeleton names can find a region.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Inputs over 1 MiB are skipped, since the size is passed on as an int.
    if (size > 1 << 20)
        return 0;
    const char* text = reinterpret_cast<const char*>(data);
    int code = 0;
    spAttachmentNames* names = spAttachmentNames_createFromText(text, static_cast<int>(size), &code);
    if (!names) {
        // A failed name read must report code 2 or 3; any other code, including an untouched 0,
        // traps.
        if (code != 2 && code != 3)
            __builtin_trap();
        return 0;
    }
    std::vector<const char*> list;
    for (int i = 0; i < names->count; ++i)
        list.push_back(names->names[i]->name);
    // The list holds pointers into names, which is why names is disposed only after the atlas.
    spAtlas* atlas = spAtlas_createFromNames(nullptr, list.data(), static_cast<int>(list.size()));

    spSkeletonJson* reader = spSkeletonJson_create(atlas);
    spSkeletonData* skeletonData = spSkeletonJson_readSkeletonData(reader, text, static_cast<int>(size));
    // A skeleton that does not read must leave a reason in the reader's error.
    if (!skeletonData && reader->error.empty())
        __builtin_trap();
    spSkeletonJson_dispose(reader);

    // The reader is already gone here, so skeleton data must stand on its own.
    if (skeletonData) {
        spSkeleton* skeleton = spSkeleton_create(skeletonData);
        spAnimationStateData* mixes = spAnimationStateData_create(skeletonData);
        spAnimationState* state = spAnimationState_create(mixes);
        std::vector<float> vertices;
        // At most eight animations, each posed for four steps of 0.3 s; the last argument
        // alternates with the index, e.g. animation 3 gets 1.
        for (size_t a = 0; a < skeletonData->animations.size() && a < 8; ++a) {
            spAnimationState_setAnimation(state, 0, skeletonData->animations[a], static_cast<int>(a % 2));
            for (int step = 0; step < 4; ++step) {
                spAnimationState_update(state, 0.3f);
                spAnimationState_apply(state, skeleton);
                spSkeleton_updateWorldTransform(skeleton);
                for (spSlot* slot : skeleton->drawOrder) {
                    spAttachment* attachment = slot->attachment;
                    if (!attachment)
                        continue;
                    if (attachment->type == SP_ATTACHMENT_REGION) {
                        vertices.resize(8);
                        spRegionAttachment_computeWorldVertices(static_cast<spRegionAttachment*>(attachment),
                                                                slot->bone, vertices.data());
                    } else if (attachment->type == SP_ATTACHMENT_MESH) {
                        auto* m = static_cast<spMeshAttachment*>(attachment);
                        // The buffer is sized by the file's own count, so the computation can
                        // write no further than the file declares.
                        vertices.resize(static_cast<size_t>(m->verticesCount));
                        spMeshAttachment_computeWorldVertices(m, slot, vertices.data());
                        // The floats are x, y pairs, so a triangle index must be below half the
                        // count: 6 floats give vertices 0 to 2.
                        if (m->trianglesValid)
                            for (int t : m->triangles)
                                if (t < 0 || t >= m->verticesCount / 2)
                                    __builtin_trap();
                    } else if (attachment->type == SP_ATTACHMENT_SKINNED_MESH) {
                        auto* m = static_cast<spSkinnedMeshAttachment*>(attachment);
                        vertices.resize(static_cast<size_t>(m->uvsCount));
                        spSkinnedMeshAttachment_computeWorldVertices(m, slot, vertices.data());
                    }
                }
            }
        }
        // Every skin is set in turn on the posed skeleton.
        for (spSkin* skin : skeletonData->skins)
            spSkeleton_setSkin(skeleton, skin);
        // Disposal runs in reverse order of creation.
        spAnimationState_dispose(state);
        spAnimationStateData_dispose(mixes);
        spSkeleton_dispose(skeleton);
        spSkeletonData_dispose(skeletonData);
    }
    spAtlas_dispose(atlas);
    spAttachmentNames_dispose(names);
    return 0;
}
