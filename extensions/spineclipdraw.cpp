// The drawing half of the skeletal clip: each slot's attachment becomes the
// geometry of the slot's mesh, which draws through the shared drawing layer;
// the sprites of "#" slots are placed on their attachment's rectangle.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "gprint.h"
#include "spineclip.h"
#include "texturebase.h"

namespace {

// Shared by every clip; they only grow, so warm frames allocate nothing.
std::vector<float> scratchVertices;
std::vector<uint16_t> scratchIndices;
std::vector<int> scratchColors;
std::vector<float> scratchAlphas;

// The vector only ever grows. The returned pointer covers at least n elements and is invalidated
// by the next resize of the same vector.
template <class T>
T* grow(std::vector<T>& v, size_t n)
{
    if (v.size() < n)
        v.resize(n);
    return v.data();
}

int channel(float v)
{
    // For example, 0.5 gives 127.5, which becomes 127.
    const float x = v * 255;
    // Colours a curve overshot stay in int's range for the conversion.
    if (!(x > -2147483648.0f && x < 2147483647.0f))
        return 0;
    // The & 0xff wraps rather than clamps: 1.2 gives 306, and 306 & 0xff is 50. A NaN fails both
    // range tests above and gives 0.
    return static_cast<int>(x) & 0xff;
}

int colorWord(const spSkeleton* skeleton, const spSlot* slot, float r, float g, float b)
{
    // The result packs red, green and blue as bits 16–23, 8–15 and 0–7. Each channel is attachment
    // × slot × skeleton tint, so all ones give 0xFFFFFF.
    return (channel(r * slot->r * skeleton->r) << 16) | (channel(g * slot->g * skeleton->g) << 8) |
           channel(b * slot->b * skeleton->b);
}

void setColors(GMesh* mesh, size_t n, int color, float alpha)
{
    // Every one of the n entries gets the same colour and alpha. Callers pass the same count they
    // pass to setVertexArray.
    int* colors = grow(scratchColors, n);
    float* alphas = grow(scratchAlphas, n);
    std::fill(colors, colors + n, color);
    std::fill(alphas, alphas + n, alpha);
    mesh->setColorArray(colors, alphas, n);
}

float distance(float x1, float y1, float x2, float y2)
{
    return std::sqrt((x2 - x1) * (x2 - x1) + (y2 - y1) * (y2 - y1));
}

// A missing texture or missing texture data gives 0 × 0, which makes every scaled texture
// coordinate 0.
void paddedSize(const TextureBase* texture, float* pw, float* ph)
{
    *pw = texture && texture->data ? static_cast<float>(texture->data->paddedWidth) : 0;
    *ph = texture && texture->data ? static_cast<float>(texture->data->paddedHeight) : 0;
}

} // namespace

float SpineClip::attachmentAlpha(const spAttachment* a)
{
    switch (a->type) {
    case SP_ATTACHMENT_REGION: return static_cast<const spRegionAttachment*>(a)->a;
    case SP_ATTACHMENT_MESH:
    case SP_ATTACHMENT_SKINNED_MESH: return static_cast<const spMeshBase*>(a)->a;
    // Other attachment types count as fully transparent, so ownBounds leaves them out.
    default: return 0;
    }
}

void SpineClip::clearScratch()
{
    // clear resets the sizes of buffers shared by all clips, so the next grow resizes again. Each
    // draw rewrites what it uses.
    scratchVertices.clear();
    scratchIndices.clear();
    scratchColors.clear();
    scratchAlphas.clear();
}

// Returns the angle at (x1, y1) between the edges to (x2, y2) and (x3, y3), by the law of cosines.
// For (0,0), (0,5), (10,0): a=10, b=5, c²=125, so the cosine is 0 and the angle is 90. Since 5 < 0
// is false, the result is +90.
float SpineClip::edgeAngle(float x1, float y1, float x2, float y2, float x3, float y3)
{
    const float a = distance(x1, y1, x3, y3);
    const float b = distance(x1, y1, x2, y2);
    const float c = distance(x2, y2, x3, y3);
    // Rounding can push the cosine past 1 for nearly flat triangles, and a
    // point edge gives none at all.
    float cosine = (a * a + b * b - c * c) / (a * 2 * b);
    // A zero-length edge divides by zero. The resulting non-finite cosine becomes 1, so the angle
    // is 0.
    cosine = std::isfinite(cosine) ? std::clamp(cosine, -1.0f, 1.0f) : 1.0f;
    const float angle = std::fabs(std::acos(cosine)) * 57.29577791868205f;
    // The angle is in degrees, consistent with the 0 and 180 that drawRegion uses. It is negative
    // when the second point lies below the third in y.
    return y2 < y3 ? -angle : angle;
}

void SpineClip::drawSelf(const Matrix& worldMatrix, float sx, float sy, float ex, float ey)
{
    // Nothing is drawn before a skeleton is loaded.
    if (!skeleton_)
        return;
    drawSlots(worldMatrix, sx, sy, ex, ey);
}

TextureBase* SpineClip::pageTexture(const spAttachment* attachment) const
{
    const void* region = nullptr;
    if (attachment->type == SP_ATTACHMENT_REGION)
        region = static_cast<const spRegionAttachment*>(attachment)->rendererObject;
    else if (attachment->type == SP_ATTACHMENT_MESH || attachment->type == SP_ATTACHMENT_SKINNED_MESH)
        region = static_cast<const spMeshBase*>(attachment)->rendererObject;
    // The first page draws from the atlas texture the script holds now.
    const spAtlasPage* page = region ? static_cast<const spAtlasRegion*>(region)->page : nullptr;
    // A page other than the first draws from its own rendererObject when it has one. The first
    // page, pages without one, and attachments without a region all use atlasTexture_.
    if (page && page != atlas_->pages && page->rendererObject)
        return static_cast<TextureBase*>(page->rendererObject);
    return atlasTexture_.get();
}

TextureBase* SpineClip::attachmentTexture(spSlot* slot)
{
    if (isAtlasMode())
        return pageTexture(slot->attachment);
    // In per-attachment mode, operator[] adds an empty entry for an unknown name. useCount counts
    // this frame's uses, which drawSlots reads at the end to release unused textures.
    TextureInstance& instance = textures_[slot->attachment->name];
    ++instance.useCount;
    return instance.texture.get();
}

void SpineClip::drawSlots(const Matrix& worldMatrix, float sx, float sy, float ex, float ey)
{
    const std::vector<spSlot*>& drawOrder = skeleton_->drawOrder;
    for (size_t i = 0; i < drawOrder.size(); ++i) {
        spSlot* slot = drawOrder[i];
        // The slot index comes from pointer arithmetic into skeleton_->slots, so drawOrder must
        // point into that array. A slot without a mesh is skipped.
        const size_t index = static_cast<size_t>(slot - skeleton_->slots.data());
        if (index >= meshBySlot_.size())
            continue;
        GMesh* mesh = meshBySlot_[index];
        // Every mesh is emptied first, so a slot skipped below keeps no geometry from an earlier
        // frame for ownBounds to measure.
        mesh->clearTexture();
        mesh->clearTextureCoordinateArray();
        mesh->clearVertexArray();
        mesh->clearIndexArray();
        mesh->clearColorArray();
        mesh->clearBlendFunc();

        spAttachment* attachment = slot->attachment;
        if (!attachment)
            continue;
        if (!isAtlasMode()) {
            TextureInstance& instance = textures_[attachment->name];
            if (!instance.texture)
                continue;
            // loaded is cleared at the end of drawSlots, so the attachment is refitted to its
            // texture once per loading, not every frame.
            if (instance.loaded)
                fitAttachmentToTexture(instance.texture, slot);
        } else if (!atlasTexture_) {
            continue;
        }

        switch (attachment->type) {
        case SP_ATTACHMENT_SKINNED_MESH:
            drawMesh(slot, mesh, true);
            break;
        case SP_ATTACHMENT_MESH:
            drawMesh(slot, mesh, false);
            break;
        case SP_ATTACHMENT_REGION: {
            // Mode 0 draws a plain textured quad. Mode 1 stretches the slot's sprite over the
            // region, and mode 2 centres the sprite on it.
            int mode = 0;
            auto info = spriteSlots_.find(slot->data->name);
            if (info != spriteSlots_.end())
                mode = info->second.centred ? 2 : 1;
            drawRegion(slot, mesh, mode);
            break;
        }
        default:
            break;
        }

        // Other blend modes keep the default that clearBlendFunc restored.
        switch (slot->data->blendMode) {
        case SP_BLEND_MODE_ADDITIVE: mesh->setBlendFunc(2, 2); break;
        case SP_BLEND_MODE_MULTIPLY: mesh->setBlendFunc(5, 8); break;
        case SP_BLEND_MODE_SCREEN: mesh->setBlendFunc(2, 4); break;
        default: break;
        }
        mesh->draw(worldMatrix, sx, sy, ex, ey);
    }

    // After every slot has drawn, a non-preloaded clip drops each texture no slot used this frame
    // and queues it for release. Counters and loaded flags then reset for the next frame.
    for (auto& [name, instance] : textures_) {
        if (!preloaded_ && instance.texture && instance.useCount == 0) {
            instance.texture.reset();
            queueTextureRelease(name);
        }
        instance.useCount = 0;
        instance.loaded = false;
    }
}

void SpineClip::drawRegion(spSlot* slot, GMesh* mesh, int mode)
{
    auto* attachment = static_cast<spRegionAttachment*>(slot->attachment);
    const float alpha = attachment->a * slot->a * skeleton_->a;
    Sprite* child = mesh->childCount() > 0 ? mesh->getChildAt(0) : nullptr;
    // This test is true for zero and for NaN alpha. A non-preloaded clip then removes the slot's
    // sprite, while a preloaded one only hides it.
    if (!(alpha > 0) && !(alpha < 0)) {
        if (!child)
            return;
        if (!preloaded_)
            removeSlotSprite(slot->data->name);
        else
            child->setAlpha(0);
        return;
    }

    // The texture is fetched even in the sprite modes, so its useCount keeps it from being
    // released.
    TextureBase* texture = attachmentTexture(slot);
    if (mode == 0)
        mesh->setTexture(texture);
    float pw, ph;
    paddedSize(texture, &pw, &ph);
    float uvs[8];
    // Texture coordinates are scaled from 0–1 to texels of the padded size. For example, u = 0.5
    // with padded width 256 becomes 128.
    for (int k = 0; k < 8; ++k)
        uvs[k] = attachment->uvs[k] * (k % 2 == 0 ? pw : ph);
    if (mode == 0)
        mesh->setTextureCoordinateArray(uvs, 8);

    // In the sprite modes, the quad gets colour 0 and alpha 0, so only the child sprite shows.
    if (mode == 0)
        setColors(mesh, 8, colorWord(skeleton_, slot, attachment->r, attachment->g, attachment->b), alpha);
    else
        setColors(mesh, 8, 0, 0);

    // In the sprite modes, the quad collapses to zeros, while the computed vertices below serve
    // only to place the child.
    if (mode != 0) {
        const float zeros[8] = {};
        mesh->setVertexArray(zeros, 8);
    }
    float v[8];
    spRegionAttachment_computeWorldVertices(attachment, slot->bone, v);
    for (int k = 1; k < 8; k += 2)
        v[k] = -v[k];
    if (mode == 0)
        mesh->setVertexArray(v, 8);
    static const uint16_t quad[6] = {0, 1, 2, 2, 3, 0};
    mesh->setIndexArray(quad, 6);

    // The child is placed only when the slot is a registered sprite slot.
    auto found = spriteSlots_.find(slot->data->name);
    if (!child || found == spriteSlots_.end())
        return;
    const SpriteInfo& info = found->second;
    if (mode == 1) {
        // Scale and rotation are reset before the child's size is read and before the new values
        // are set.
        child->transform().setScaleXY(1, 1);
        child->setRotation(0);
        const float w = distance(v[2], v[3], v[4], v[5]);
        const float h = distance(v[2], v[3], v[0], v[1]);
        float scaleX = 1, scaleY = 1;
        // The width is the edge from vertex 1 to vertex 2, and the height is the edge from vertex
        // 1 to vertex 0. With a 100-long edge and info.width 50, scaleX is 2. When both the given
        // and the child's sizes are zero, the scale stays 1.
        if (info.width != 0 && info.height != 0) {
            scaleX = w / info.width;
            scaleY = h / info.height;
        } else {
            const float cw = child->getWidth(), ch = child->getHeight();
            if (cw != 0 && ch != 0) {
                scaleX = w / cw;
                scaleY = h / ch;
            }
        }
        child->transform().setScaleXY(scaleX, scaleY);
        child->transform().setXY(v[2], v[3]);
        float rotation;
        // The rotation is the angle of the vertex 1 → vertex 2 edge against a horizontal line
        // through vertex 1. A horizontal edge is 0 or 180 depending on its direction.
        if (v[3] != v[5])
            rotation = edgeAngle(v[2], v[3], v[4], v[5], v[2] + 10, v[3]);
        else
            rotation = v[2] <= v[4] ? 0 : 180;
        child->setRotation(rotation);
    } else if (mode == 2) {
        // The sprite's own scale is multiplied by the bone's scale. It is then centred on the
        // midpoint of vertex 1 and vertex 3. With (0,0), (100,40) and a 20 × 10 child, it lands at
        // (40, 15).
        child->transform().setScaleXY(info.scaleX * slot->bone->scaleX, info.scaleY * slot->bone->scaleY);
        const float cw = child->getWidth(), ch = child->getHeight();
        child->transform().setXY(v[2] + (v[6] - v[2]) * 0.5f - cw * 0.5f, v[3] + (v[7] - v[3]) * 0.5f - ch * 0.5f);
    }
    child->setAlpha(alpha);
}

void SpineClip::drawMesh(spSlot* slot, GMesh* mesh, bool skinned)
{
    const auto* base = static_cast<const spMeshBase*>(slot->attachment);
    const float alpha = base->a * slot->a * skeleton_->a;
    // With zero or NaN alpha, the mesh stays as drawSlots emptied it.
    if (!(alpha > 0) && !(alpha < 0))
        return;
    // Indices that name no vertex would be drawn from outside the arrays.
    if (!base->trianglesValid)
        return;

    TextureBase* texture = attachmentTexture(slot);
    const auto* m = skinned ? nullptr : static_cast<const spMeshAttachment*>(base);
    const auto* s = skinned ? static_cast<const spSkinnedMeshAttachment*>(base) : nullptr;
    // The float count is verticesCount for plain meshes and uvsCount for skinned ones. Each vertex
    // takes two floats.
    const size_t n = static_cast<size_t>(m ? m->verticesCount : s->uvsCount);
    float* v = grow(scratchVertices, n);
    if (m)
        spMeshAttachment_computeWorldVertices(m, slot, v);
    else
        spSkinnedMeshAttachment_computeWorldVertices(s, slot, v);
    for (size_t k = 1; k < n; k += 2)
        v[k] = -v[k];
    mesh->setVertexArray(v, n);

    mesh->setTexture(texture);
    float pw, ph;
    paddedSize(texture, &pw, &ph);
    // The same scratch buffer then holds the texture coordinates, capped at n and at the
    // attachment's uv count.
    const size_t uvCount = std::min(n, base->uvs.size());
    for (size_t k = 0; k < uvCount; ++k)
        v[k] = base->uvs[k] * (k % 2 == 0 ? pw : ph);
    mesh->setTextureCoordinateArray(v, uvCount);

    const std::vector<int>& triangles = base->triangles;
    // Indices are narrowed to 16 bits, as setIndexArray takes them.
    uint16_t* indices = grow(scratchIndices, triangles.size());
    for (size_t k = 0; k < triangles.size(); ++k)
        indices[k] = static_cast<uint16_t>(triangles[k]);
    mesh->setIndexArray(indices, triangles.size());

    setColors(mesh, n, colorWord(skeleton_, slot, base->r, base->g, base->b), alpha);
}

void SpineClip::fitAttachmentToTexture(TextureBase* texture, spSlot* slot)
{
    spAttachment* attachment = slot->attachment;
    if (!attachment || !texture || !texture->data)
        return;
    const TextureData* td = texture->data;
    const float tw = static_cast<float>(td->width), th = static_cast<float>(td->height);
    // The used part of the padded texture becomes the coordinate limit. A 100 × 50 texture padded
    // to 128 × 64 gives 0.78125 for both. A zero padded size gives 0.
    const float umax = td->paddedWidth > 0 ? tw / static_cast<float>(td->paddedWidth) : 0;
    const float vmax = td->paddedHeight > 0 ? th / static_cast<float>(td->paddedHeight) : 0;
    switch (attachment->type) {
    case SP_ATTACHMENT_REGION: {
        auto* r = static_cast<spRegionAttachment*>(attachment);
        // The corners follow the region's uv order, with v = vmax at vertices 0 and 3.
        const float uvs[8] = {0, vmax, 0, 0, umax, 0, umax, vmax};
        std::copy(uvs, uvs + 8, r->uvs);
        r->regionWidth = r->regionOriginalWidth = tw;
        r->regionHeight = r->regionOriginalHeight = th;
        break;
    }
    case SP_ATTACHMENT_MESH:
    case SP_ATTACHMENT_SKINNED_MESH: {
        auto* m = static_cast<spMeshBase*>(attachment);
        m->regionU = m->regionV = 0;
        m->regionU2 = umax;
        m->regionV2 = vmax;
        m->regionWidth = m->regionOriginalWidth = tw;
        m->regionHeight = m->regionOriginalHeight = th;
        break;
    }
    default:
        break;
    }
}

void SpineClip::ownBounds(float* minx, float* miny, float* maxx, float* maxy) const
{
    // The box starts inverted, so with no visible slot min stays above max.
    float x0 = 1e30f, y0 = 1e30f, x1 = -1e30f, y1 = -1e30f;
    if (skeleton_) {
        for (const spSlot* slot : skeleton_->drawOrder) {
            const spAttachment* attachment = slot->attachment;
            if (!attachment)
                continue;
            if (isAtlasMode()) {
                if (!atlasTexture_)
                    continue;
            } else {
                auto it = textures_.find(attachment->name);
                // A name with no entry in textures_ is still measured. Only an entry without a
                // texture is skipped.
                if (it != textures_.end() && !it->second.texture)
                    continue;
            }
            const float alpha = slot->a * skeleton_->a * attachmentAlpha(attachment);
            if (alpha == 0)
                continue;
            const size_t index = static_cast<size_t>(slot - skeleton_->slots.data());
            const GMesh* mesh = index < meshBySlot_.size() ? meshBySlot_[index] : nullptr;
            if (!mesh) {
                gprint_error("Failed to calculate bounds, cannot find the gmesh: %s", slot->data->name.c_str());
                continue;
            }
            float a, b, c, d;
            mesh->localBounds(&a, &b, &c, &d);
            // Meshes with empty, inverted bounds are left out of the union.
            if (c >= a && d >= b) {
                x0 = std::min(x0, a);
                y0 = std::min(y0, b);
                x1 = std::max(x1, c);
                y1 = std::max(y1, d);
            }
        }
    }
    // Any bound beyond ±1,000,000, or NaN, turns the whole result into the empty, inverted box.
    if (!(x0 > -1000000 && y0 > -1000000 && x1 < 1000000 && y1 < 1000000)) {
        x0 = y0 = 1e30f;
        x1 = y1 = -1e30f;
    }
    // Null output pointers are skipped, so callers can ask for only some bounds.
    if (minx)
        *minx = x0;
    if (miny)
        *miny = y0;
    if (maxx)
        *maxx = x1;
    if (maxy)
        *maxy = y1;
}
