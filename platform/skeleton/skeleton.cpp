// Posed skeletons: bone world transforms with flips and IK constraints,
// slots, skins and the world vertices of the attachments.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "spine.h"
#include "timelines.h"

namespace {

// Poses a skeleton built from shared skeleton data and turns the pose into world vertices for
// attachments. spSkeleton_create gives each bone, slot and IK constraint pointers into the
// skeleton's own vectors, which must keep their size afterwards. spSkeleton_updateWorldTransform
// restarts every bone from its local rotation, places the bones parent-first through updateBone,
// then applies each IK constraint in turn and places the bones below it again. Skins map a slot
// index and name to attachments, looked up in the skeleton's skin before the data's default skin.
// The compute functions read the bones' matrices and world positions, so they reflect the last
// world update.
const float kDegRad = 3.14159265358979323846f / 180.0f;
const float kRadDeg = 180.0f / 3.14159265358979323846f;

// Needs the parent placed first. A child's local position goes through the parent's matrix: a
// parent turned 90 degrees with scale 1 has m00 0, m01 -1, m10 1 and m11 0, so a child at (2, 0)
// lands 2 units above the parent. Rotation adds the parent's world rotation only when the data
// inherits it, and world flips combine by exclusive or, so two flips cancel.
void updateBone(spBone& bone)
{
    const spSkeleton* skeleton = bone.skeleton;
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
        bone.worldRotation = bone.data->inheritRotation ? parent->worldRotation + bone.rotationIK : bone.rotationIK;
        bone.worldFlipX = parent->worldFlipX != bone.flipX;
        bone.worldFlipY = parent->worldFlipY != bone.flipY;
    } else {
        // A root bone takes the skeleton's position, with its local offset mirrored by the
        // skeleton's flips.
        bone.worldX = (skeleton->flipX ? -bone.x : bone.x) + skeleton->x;
        bone.worldY = (skeleton->flipY ? -bone.y : bone.y) + skeleton->y;
        bone.worldScaleX = bone.scaleX;
        bone.worldScaleY = bone.scaleY;
        bone.worldRotation = bone.rotationIK;
        bone.worldFlipX = skeleton->flipX != bone.flipX;
        bone.worldFlipY = skeleton->flipY != bone.flipY;
    }
    const float radians = bone.worldRotation * kDegRad;
    const float c = std::cos(radians), s = std::sin(radians);
    // The columns are the bone's x and y axes in the world, scaled by world scale: m00 and m10 for
    // x, m01 and m11 for y.
    bone.m00 = c * bone.worldScaleX;
    bone.m10 = s * bone.worldScaleX;
    bone.m01 = -s * bone.worldScaleY;
    bone.m11 = c * bone.worldScaleY;
    // A flip mirrors the world across the bone's origin: x or y of every
    // point in the bone's space changes sign in the world.
    if (bone.worldFlipX) {
        bone.m00 = -bone.m00;
        bone.m01 = -bone.m01;
    }
    if (bone.worldFlipY) {
        bone.m10 = -bone.m10;
        bone.m11 = -bone.m11;
    }
}

// World direction of the bone's x axis, in degrees.
float axisAngle(const spBone& bone)
{
    // Read from the matrix, so flips and inherited rotation are included.
    return std::atan2(bone.m10, bone.m00) * kRadDeg;
}

// How the world axes turn when the bone's rotation grows: a bone mirrored
// once turns them the other way.
float turning(const spBone& bone)
{
    return bone.worldFlipX != bone.worldFlipY ? -1.0f : 1.0f;
}

// The rotation that points the bone's x axis from its origin at (x, y),
// given the world angle the axis has now.
float pointAt(const spBone& bone, float originX, float originY, float axis, float targetX, float targetY)
{
    // A target exactly on the origin leaves the rotation as it is. Example: with the axis at 0
    // degrees, the target straight above the origin and no flips, the result is rotationIK + 90.
    const float dx = targetX - originX, dy = targetY - originY;
    if (dx == 0 && dy == 0)
        return bone.rotationIK;
    return bone.rotationIK + turning(bone) * spWrapDegrees(std::atan2(dy, dx) * kRadDeg - axis);
}

void mixInto(spBone* bone, float solved, float mix)
{
    // Blends from the local rotation, not from the current rotationIK: rotation 10, solved 50 and
    // mix 0.5 give 30, and mix 0 keeps the local rotation.
    bone->rotationIK = bone->rotation + spWrapDegrees(solved - bone->rotation) * mix;
}

} // namespace

void spIkConstraint_apply(spIkConstraint* self)
{
    // Reads the target's world position as the last placement of that bone left it.
    const float tx = self->target->worldX, ty = self->target->worldY;
    const float mix = self->mix;
    // A single bone just turns its x axis toward the target.
    if (self->bonesCount == 1) {
        spBone* bone = self->bones[0];
        mixInto(bone, pointAt(*bone, bone->worldX, bone->worldY, axisAngle(*bone), tx, ty), mix);
        return;
    }
    // A parent and its child, by the law of cosines: the parent turns so
    // that the child's origin lies where a bone of the child's length from
    // there reaches the target, on the side the bend direction names; then
    // the child points at the target.
    spBone* parent = self->bones[0];
    spBone* child = self->bones[1];
    const float px = parent->worldX, py = parent->worldY;
    const float ux = child->worldX - px, uy = child->worldY - py;
    // a is the distance from parent to child, b is the child's length scaled by its world x scale,
    // and d is the distance from the parent to the target.
    const float a = std::sqrt(ux * ux + uy * uy);
    const float b = child->data->length * std::sqrt(child->m00 * child->m00 + child->m10 * child->m10);
    const float dx = tx - px, dy = ty - py;
    const float d = std::sqrt(dx * dx + dy * dy);
    float turn = 0; // of the parent, in the world, degrees
    // When the child sits on the parent's origin or the target does, the parent does not turn.
    if (a > 0 && d > 0) {
        // Law of cosines for the angle at the parent, with clamping for an unreachable target. For
        // a 3, b 4 and d 5, the cosine is 0.6, about 53.13 degrees; with d 10, the value 1.35
        // clamps to 1, the angle is 0, and the parent points the child's origin straight at the
        // target.
        const float cosine = std::clamp((a * a + d * d - b * b) / (2 * a * d), -1.0f, 1.0f);
        // A parent flipped on one axis reverses the sign of the bend.
        const float bend = static_cast<float>(self->bendDirection) * turning(*parent);
        const float wanted = std::atan2(dy, dx) * kRadDeg - bend * std::acos(cosine) * kRadDeg;
        turn = spWrapDegrees(wanted - std::atan2(uy, ux) * kRadDeg);
    }
    // turn is measured in the world; turning converts it back into the parent's local rotation.
    const float parentSolved = parent->rotationIK + turning(*parent) * turn;
    // Where the child's origin and axis go when the parent turns.
    const float radians = turn * kDegRad;
    const float c = std::cos(radians), s = std::sin(radians);
    const float cx = px + ux * c - uy * s, cy = py + ux * s + uy * c;
    float childAxis = axisAngle(*child);
    // An inheriting child's axis turns with its parent; the product of the two signs carries the
    // world turn into the child's axis angle.
    if (child->data->inheritRotation)
        childAxis += turning(*child) * turning(*parent) * turn;
    const float childSolved = pointAt(*child, cx, cy, childAxis, tx, ty);
    // Both solutions come from the pose before either mix, so the parent's mix does not feed into
    // the child's solve.
    mixInto(parent, parentSolved, mix);
    mixInto(child, childSolved, mix);
}

spSkin::~spSkin()
{
    // The skin owns the attachments in its entries and deletes them with itself.
    for (Entry& e : entries)
        delete e.attachment;
}

// The first entry with both that slot index and that name wins; null when there is none.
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

// Deleting the data deletes every skin, event data and animation it holds, and with them their
// attachments and timelines; skeletons built from it point into it, so they must go first.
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
    // Linear scan: the first animation with the name, or null.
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
    // Linear scan by name; -1 when absent, so callers must check before indexing with the result.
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

int spSkeletonData_findIkConstraintIndex(const spSkeletonData* data, const char* name)
{
    for (size_t i = 0; i < data->ikConstraints.size(); ++i)
        if (data->ikConstraints[i].name == name)
            return static_cast<int>(i);
    return -1;
}

void spSlot_setAttachment(spSlot* self, spAttachment* attachment)
{
    // A different attachment drops the slot's deform vertices by zeroing their count, and the
    // compute functions then fall back to the rest vertices; setting the same attachment keeps
    // them.
    if (self->attachment != attachment)
        self->attachmentVerticesCount = 0;
    self->attachment = attachment;
}

void spSkeletonData_dispose(spSkeletonData* data)
{
    delete data;
}

spSkeleton* spSkeleton_create(spSkeletonData* data)
{
    // Held by unique_ptr until the end, so a throw partway through frees the skeleton.
    auto owned = std::make_unique<spSkeleton>();
    spSkeleton* self = owned.get();
    self->data = data;
    // Sized once: bones, slots and constraints hold pointers into these vectors, so later growth
    // would move them.
    self->bones.resize(data->bones.size());
    for (size_t i = 0; i < data->bones.size(); ++i) {
        spBone& bone = self->bones[i];
        // Zeroed so that every world and local field starts at 0 before the setup pose fills them.
        std::memset(static_cast<void*>(&bone), 0, sizeof bone);
        bone.data = &data->bones[i];
        bone.skeleton = self;
        // A parent index of -1 marks a root.
        bone.parent = data->bones[i].parent >= 0 ? &self->bones[static_cast<size_t>(data->bones[i].parent)] : nullptr;
    }
    self->slots.resize(data->slots.size());
    self->drawOrder.resize(data->slots.size());
    for (size_t i = 0; i < data->slots.size(); ++i) {
        spSlot& slot = self->slots[i];
        slot.data = &data->slots[i];
        slot.bone = &self->bones[static_cast<size_t>(data->slots[i].bone)];
        slot.attachment = nullptr;
        slot.attachmentVerticesCount = 0;
        // Draw order starts as slot order and points at the slots themselves.
        self->drawOrder[i] = &slot;
    }
    // The reader checked the constraints' bones: one, or a parent and its
    // child.
    self->ikConstraints.resize(data->ikConstraints.size());
    for (size_t i = 0; i < data->ikConstraints.size(); ++i) {
        const spIkConstraintData& d = data->ikConstraints[i];
        spIkConstraint& c = self->ikConstraints[i];
        c.data = &d;
        c.bonesCount = static_cast<int>(d.bones.size());
        c.bones[0] = &self->bones[static_cast<size_t>(d.bones[0])];
        c.bones[1] = c.bonesCount > 1 ? &self->bones[static_cast<size_t>(d.bones[1])] : nullptr;
        c.target = &self->bones[static_cast<size_t>(d.target)];
        c.bendDirection = d.bendDirection;
        c.mix = d.mix;
        // Bones come after their parents: one pass marks everything below.
        std::vector<bool> below(self->bones.size(), false);
        for (size_t b = 0; b < self->bones.size(); ++b) {
            const int parent = data->bones[b].parent;
            below[b] = static_cast<int>(b) == d.bones[0] || (parent >= 0 && below[static_cast<size_t>(parent)]);
            if (below[b])
                c.update.push_back(&self->bones[b]);
        }
    }
    self->skin = nullptr;
    self->r = self->g = self->b = self->a = 1;
    self->time = 0;
    self->x = self->y = 0;
    self->flipX = self->flipY = false;
    // The setup pose sets local transforms and attachments, which come only from the default skin
    // because skin is still null.
    spSkeleton_setToSetupPose(self);
    // A new skeleton shows its setup pose before anything advances it.
    spSkeleton_updateWorldTransform(self);
    return owned.release();
}

void spSkeleton_dispose(spSkeleton* self)
{
    delete self;
}

void spSkeleton_updateWorldTransform(spSkeleton* self)
{
    // Parents come before their children in the bone list.
    for (spBone& bone : self->bones) {
        // rotationIK restarts from the local rotation on each update, so constraint results never
        // build up across frames.
        bone.rotationIK = bone.rotation;
        updateBone(bone);
    }
    // Each constraint works on the pose the ones before it left.
    for (spIkConstraint& c : self->ikConstraints) {
        spIkConstraint_apply(&c);
        // Only bones at or below the constrained bone are placed again; the target and all other
        // bones keep the transforms from the first pass.
        for (spBone* bone : c.update)
            updateBone(*bone);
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
        bone.flipX = bone.data->flipX;
        bone.flipY = bone.data->flipY;
    }
    for (spIkConstraint& c : self->ikConstraints) {
        // Bend direction and mix are reset as well, undoing changes made after creation.
        c.bendDirection = c.data->bendDirection;
        c.mix = c.data->mix;
    }
}

void spSkeleton_setSlotsToSetupPose(spSkeleton* self)
{
    for (size_t i = 0; i < self->slots.size(); ++i) {
        spSlot& slot = self->slots[i];
        // Draw order returns to slot order.
        self->drawOrder[i] = &slot;
        slot.r = slot.data->r;
        slot.g = slot.data->g;
        slot.b = slot.data->b;
        slot.a = slot.data->a;
        // An empty setup name clears the slot; a name found in neither skin also gives null.
        slot.attachment = slot.data->attachmentName.empty()
                              ? nullptr
                              : spSkeleton_getAttachmentForSlotIndex(self, static_cast<int>(i),
                                                                     slot.data->attachmentName.c_str());
        slot.attachmentVerticesCount = 0;
    }
}

spAttachment* spSkeleton_getAttachmentForSlotIndex(const spSkeleton* self, int slotIndex, const char* name)
{
    // The current skin wins over the default skin for the same slot and name.
    if (self->skin)
        if (spAttachment* a = spSkin_getAttachment(self->skin, slotIndex, name))
            return a;
    if (self->data->defaultSkin)
        return spSkin_getAttachment(self->data->defaultSkin, slotIndex, name);
    return nullptr;
}

void spSkeleton_setSkin(spSkeleton* self, spSkin* skin)
{
    // A null skin only clears self->skin, and the slots keep the attachments they show.
    if (skin) {
        if (self->skin) {
            // Attachments of the old skin that are showing give way to the
            // new skin's attachments of the same name.
            for (const spSkin::Entry& e : self->skin->entries) {
                spSlot& slot = self->slots[static_cast<size_t>(e.slotIndex)];
                // Slots showing something else, or whose attachment name the new skin lacks, are
                // left alone.
                if (slot.attachment == e.attachment)
                    if (spAttachment* a = spSkin_getAttachment(skin, e.slotIndex, e.name.c_str()))
                        spSlot_setAttachment(&slot, a);
            }
        } else {
            // With no skin before, only the setup attachment names are looked up, and only in the
            // new skin; slots with no match keep their attachment.
            for (size_t i = 0; i < self->slots.size(); ++i) {
                const std::string& name = self->slots[i].data->attachmentName;
                if (!name.empty())
                    if (spAttachment* a = spSkin_getAttachment(skin, static_cast<int>(i), name.c_str()))
                        spSlot_setAttachment(&self->slots[i], a);
            }
        }
    }
    self->skin = skin;
}

int spSkeleton_setSkinByName(spSkeleton* self, const char* name)
{
    // Returns 1 after switching, or 0 with the skeleton unchanged when no skin has that name.
    spSkin* skin = spSkeletonData_findSkin(self->data, name);
    if (!skin)
        return 0;
    spSkeleton_setSkin(self, skin);
    return 1;
}

void spSkeleton_update(spSkeleton* self, float delta)
{
    // Only the clock moves; the pose is not touched.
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
    // The rectangle turns by the attachment's rotation and moves to its position in the bone's
    // space before the bone's matrix maps it to the world.
    const float radians = self->rotation * kDegRad;
    const float c = std::cos(radians), s = std::sin(radians);
    const float local[8] = {
        x1 * c - y1 * s + self->x, x1 * s + y1 * c + self->y, // bottom left
        x1 * c - y2 * s + self->x, x1 * s + y2 * c + self->y, // top left
        x2 * c - y2 * s + self->x, x2 * s + y2 * c + self->y, // top right
        x2 * c - y1 * s + self->x, x2 * s + y1 * c + self->y, // bottom right
    };
    // vertices must hold 8 floats.
    for (int i = 0; i < 8; i += 2) {
        vertices[i] = local[i] * bone->m00 + local[i + 1] * bone->m01 + bone->worldX;
        vertices[i + 1] = local[i] * bone->m10 + local[i + 1] * bone->m11 + bone->worldY;
    }
}

void spMeshAttachment_computeWorldVertices(const spMeshAttachment* self, const spSlot* slot, float* vertices)
{
    const spBone* bone = slot->bone;
    // Deform vertices are used only when their count equals verticesCount, so a slot whose count
    // was zeroed on an attachment change gets the rest positions.
    const float* v = slot->attachmentVerticesCount == self->verticesCount ? slot->attachmentVertices.data()
                                                                           : self->vertices.data();
    // verticesCount counts floats, two per vertex, and vertices must hold that many; a trailing
    // odd float is skipped.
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
    // bones lists, for each vertex, its influence count followed by that many bone indices, and
    // weights holds x, y and weight for each influence. Example: bones 2, 0, 3 with weights x0,
    // y0, 0.25, x1, y1, 0.75 put the vertex at 0.25 of bone 0's transform of (x0, y0) plus 0.75 of
    // bone 3's transform of (x1, y1).
    const int* b = self->bones.data();
    const float* w = self->weights.data();
    const size_t boneCount = self->bones.size();
    // A deformation moves each weighted position in its bone's space.
    const float* ffd = slot->attachmentVerticesCount == spSkinnedMeshAttachment_deformCount(self)
                           ? slot->attachmentVertices.data()
                           : nullptr;
    // bi, wi and fi advance together for each influence, so deform offsets come as one pair per
    // influence, not one per vertex.
    size_t bi = 0, wi = 0, fi = 0;
    // One output pair is written per two uv floats; the loop also stops when the bone list runs
    // out, leaving the rest of the output unwritten.
    for (int v = 0; v + 1 < self->uvsCount && bi < boneCount; v += 2) {
        float wx = 0, wy = 0;
        const int n = b[bi++];
        for (int k = 0; k < n; ++k, ++bi, wi += 3, fi += 2) {
            const spBone& bone = bones[b[bi]];
            float x = w[wi], y = w[wi + 1];
            const float weight = w[wi + 2];
            if (ffd) {
                x += ffd[fi];
                y += ffd[fi + 1];
            }
            wx += (x * bone.m00 + y * bone.m01 + bone.worldX) * weight;
            wy += (x * bone.m10 + y * bone.m11 + bone.worldY) * weight;
        }
        vertices[v] = wx;
        vertices[v + 1] = wy;
    }
}
