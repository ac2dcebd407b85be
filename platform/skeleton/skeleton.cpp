// Posed skeletons: bone world transforms, slots, skins and the world
// vertices of the attachments.

#include <algorithm>
#include <cmath>
#include <cstring>

#include "spine.h"

namespace {

const float kDegRad = 3.14159265358979323846f / 180.0f;

} // namespace

spSkin::~spSkin()
{
    for (Entry& e : entries)
        delete e.attachment;
}

spAttachment* spSkin_getAttachment(const spSkin* skin, int slotIndex, const char* name)
{
    for (const spSkin::Entry& e : skin->entries)
        if (e.slotIndex == slotIndex && e.name == name)
            return e.attachment;
    return nullptr;
}

spAnimation::~spAnimation()
{
    for (spTimeline* t : timelines)
        delete t;
}

spSkeletonData::~spSkeletonData()
{
    for (spSkin* s : skins)
        delete s;
    for (spEventData* e : events)
        delete e;
    for (spAnimation* a : animations)
        delete a;
}

spAnimation* spSkeletonData_findAnimation(const spSkeletonData* data, const char* name)
{
    for (spAnimation* a : data->animations)
        if (a->name == name)
            return a;
    return nullptr;
}

spSkin* spSkeletonData_findSkin(const spSkeletonData* data, const char* name)
{
    for (spSkin* s : data->skins)
        if (s->name == name)
            return s;
    return nullptr;
}

int spSkeletonData_findBoneIndex(const spSkeletonData* data, const char* name)
{
    for (size_t i = 0; i < data->bones.size(); ++i)
        if (data->bones[i].name == name)
            return static_cast<int>(i);
    return -1;
}

int spSkeletonData_findSlotIndex(const spSkeletonData* data, const char* name)
{
    for (size_t i = 0; i < data->slots.size(); ++i)
        if (data->slots[i].name == name)
            return static_cast<int>(i);
    return -1;
}

void spSkeletonData_dispose(spSkeletonData* data)
{
    delete data;
}

spSkeleton* spSkeleton_create(spSkeletonData* data)
{
    auto* self = new spSkeleton;
    self->data = data;
    self->bones.resize(data->bones.size());
    for (size_t i = 0; i < data->bones.size(); ++i) {
        spBone& bone = self->bones[i];
        std::memset(static_cast<void*>(&bone), 0, sizeof bone);
        bone.data = &data->bones[i];
        bone.skeleton = self;
        bone.parent = data->bones[i].parent >= 0 ? &self->bones[static_cast<size_t>(data->bones[i].parent)] : nullptr;
    }
    self->slots.resize(data->slots.size());
    self->drawOrder.resize(data->slots.size());
    for (size_t i = 0; i < data->slots.size(); ++i) {
        spSlot& slot = self->slots[i];
        slot.data = &data->slots[i];
        slot.bone = &self->bones[static_cast<size_t>(data->slots[i].bone)];
        slot.attachment = nullptr;
        self->drawOrder[i] = &slot;
    }
    self->skin = nullptr;
    self->r = self->g = self->b = self->a = 1;
    self->time = 0;
    self->x = self->y = 0;
    spSkeleton_setToSetupPose(self);
    // A new skeleton shows its setup pose before anything advances it.
    spSkeleton_updateWorldTransform(self);
    return self;
}

void spSkeleton_dispose(spSkeleton* self)
{
    delete self;
}

void spSkeleton_updateWorldTransform(spSkeleton* self)
{
    // Parents come before their children in the bone list.
    for (spBone& bone : self->bones) {
        const spBone* parent = bone.parent;
        if (parent) {
            bone.worldX = bone.x * parent->m00 + bone.y * parent->m01 + parent->worldX;
            bone.worldY = bone.x * parent->m10 + bone.y * parent->m11 + parent->worldY;
            if (bone.data->inheritScale) {
                bone.worldScaleX = parent->worldScaleX * bone.scaleX;
                bone.worldScaleY = parent->worldScaleY * bone.scaleY;
            } else {
                bone.worldScaleX = bone.scaleX;
                bone.worldScaleY = bone.scaleY;
            }
            bone.worldRotation = bone.data->inheritRotation ? parent->worldRotation + bone.rotation : bone.rotation;
        } else {
            bone.worldX = bone.x + self->x;
            bone.worldY = bone.y + self->y;
            bone.worldScaleX = bone.scaleX;
            bone.worldScaleY = bone.scaleY;
            bone.worldRotation = bone.rotation;
        }
        const float radians = bone.worldRotation * kDegRad;
        const float c = std::cos(radians), s = std::sin(radians);
        bone.m00 = c * bone.worldScaleX;
        bone.m10 = s * bone.worldScaleX;
        bone.m01 = -s * bone.worldScaleY;
        bone.m11 = c * bone.worldScaleY;
    }
}

void spSkeleton_setToSetupPose(spSkeleton* self)
{
    spSkeleton_setBonesToSetupPose(self);
    spSkeleton_setSlotsToSetupPose(self);
}

void spSkeleton_setBonesToSetupPose(spSkeleton* self)
{
    for (spBone& bone : self->bones) {
        bone.x = bone.data->x;
        bone.y = bone.data->y;
        bone.rotation = bone.data->rotation;
        bone.scaleX = bone.data->scaleX;
        bone.scaleY = bone.data->scaleY;
    }
}

void spSkeleton_setSlotsToSetupPose(spSkeleton* self)
{
    for (size_t i = 0; i < self->slots.size(); ++i) {
        spSlot& slot = self->slots[i];
        self->drawOrder[i] = &slot;
        slot.r = slot.data->r;
        slot.g = slot.data->g;
        slot.b = slot.data->b;
        slot.a = slot.data->a;
        slot.attachment = slot.data->attachmentName.empty()
                              ? nullptr
                              : spSkeleton_getAttachmentForSlotIndex(self, static_cast<int>(i),
                                                                     slot.data->attachmentName.c_str());
    }
}

spAttachment* spSkeleton_getAttachmentForSlotIndex(const spSkeleton* self, int slotIndex, const char* name)
{
    if (self->skin)
        if (spAttachment* a = spSkin_getAttachment(self->skin, slotIndex, name))
            return a;
    if (self->data->defaultSkin)
        return spSkin_getAttachment(self->data->defaultSkin, slotIndex, name);
    return nullptr;
}

void spSkeleton_setSkin(spSkeleton* self, spSkin* skin)
{
    if (skin) {
        if (self->skin) {
            // Attachments of the old skin that are showing give way to the
            // new skin's attachments of the same name.
            for (const spSkin::Entry& e : self->skin->entries) {
                spSlot& slot = self->slots[static_cast<size_t>(e.slotIndex)];
                if (slot.attachment == e.attachment)
                    if (spAttachment* a = spSkin_getAttachment(skin, e.slotIndex, e.name.c_str()))
                        slot.attachment = a;
            }
        } else {
            for (size_t i = 0; i < self->slots.size(); ++i) {
                const std::string& name = self->slots[i].data->attachmentName;
                if (!name.empty())
                    if (spAttachment* a = spSkin_getAttachment(skin, static_cast<int>(i), name.c_str()))
                        self->slots[i].attachment = a;
            }
        }
    }
    self->skin = skin;
}

int spSkeleton_setSkinByName(spSkeleton* self, const char* name)
{
    spSkin* skin = spSkeletonData_findSkin(self->data, name);
    if (!skin)
        return 0;
    spSkeleton_setSkin(self, skin);
    return 1;
}

void spSkeleton_update(spSkeleton* self, float delta)
{
    self->time += delta;
}

void spRegionAttachment_setUVs(spRegionAttachment* self, float u, float v, float u2, float v2, int rotate)
{
    // Bottom left, top left, top right, bottom right; a rotated region lies
    // turned a quarter on its page.
    const float plain[8] = {u, v2, u, v, u2, v, u2, v2};
    const float turned[8] = {u2, v2, u, v2, u, v, u2, v};
    std::copy(rotate ? turned : plain, (rotate ? turned : plain) + 8, self->uvs);
}

void spRegionAttachment_computeWorldVertices(const spRegionAttachment* self, const spBone* bone, float* vertices)
{
    // The region's trimmed rectangle inside the attachment's full one.
    const float sx = self->regionOriginalWidth != 0 ? self->width / self->regionOriginalWidth * self->scaleX : 0;
    const float sy = self->regionOriginalHeight != 0 ? self->height / self->regionOriginalHeight * self->scaleY : 0;
    const float x1 = -self->width / 2 * self->scaleX + self->regionOffsetX * sx;
    const float y1 = -self->height / 2 * self->scaleY + self->regionOffsetY * sy;
    const float x2 = x1 + self->regionWidth * sx;
    const float y2 = y1 + self->regionHeight * sy;
    const float radians = self->rotation * kDegRad;
    const float c = std::cos(radians), s = std::sin(radians);
    const float local[8] = {
        x1 * c - y1 * s + self->x, x1 * s + y1 * c + self->y, // bottom left
        x1 * c - y2 * s + self->x, x1 * s + y2 * c + self->y, // top left
        x2 * c - y2 * s + self->x, x2 * s + y2 * c + self->y, // top right
        x2 * c - y1 * s + self->x, x2 * s + y1 * c + self->y, // bottom right
    };
    for (int i = 0; i < 8; i += 2) {
        vertices[i] = local[i] * bone->m00 + local[i + 1] * bone->m01 + bone->worldX;
        vertices[i + 1] = local[i] * bone->m10 + local[i + 1] * bone->m11 + bone->worldY;
    }
}

void spMeshAttachment_computeWorldVertices(const spMeshAttachment* self, const spSlot* slot, float* vertices)
{
    const spBone* bone = slot->bone;
    const float* v = self->vertices.data();
    for (int i = 0; i + 1 < self->verticesCount; i += 2) {
        vertices[i] = v[i] * bone->m00 + v[i + 1] * bone->m01 + bone->worldX;
        vertices[i + 1] = v[i] * bone->m10 + v[i + 1] * bone->m11 + bone->worldY;
    }
}

void spSkinnedMeshAttachment_computeWorldVertices(const spSkinnedMeshAttachment* self, const spSlot* slot,
                                                   float* vertices)
{
    // The reader checked every bone index against the skeleton's bones.
    const spBone* bones = slot->bone->skeleton->bones.data();
    const int* b = self->bones.data();
    const float* w = self->weights.data();
    const size_t boneCount = self->bones.size();
    size_t bi = 0, wi = 0;
    for (int v = 0; v + 1 < self->uvsCount && bi < boneCount; v += 2) {
        float wx = 0, wy = 0;
        const int n = b[bi++];
        for (int k = 0; k < n; ++k, ++bi, wi += 3) {
            const spBone& bone = bones[b[bi]];
            const float x = w[wi], y = w[wi + 1], weight = w[wi + 2];
            wx += (x * bone.m00 + y * bone.m01 + bone.worldX) * weight;
            wy += (x * bone.m10 + y * bone.m11 + bone.worldY) * weight;
        }
        vertices[v] = wx;
        vertices[v + 1] = wy;
    }
}
