/*
 * Draws a sprite assembled from named parts arranged in a parent tree, each part showing an image
 * region and posed by the current state's key frames or else by its own definition. On each draw,
 * parts are first bound to the current state's key frame lists if anything changed. The tree is
 * then walked from the roots, interpolating each part's pose at the current time and composing its
 * matrix with its parent's. Finally, parts are sorted by z order and their quads are packed into
 * batches of one texture each. Parts, states and images are owned through unique pointers, while
 * parts refer to each other, to images and to lists by plain pointers that stateBound_ and
 * sortNeeded_ keep in step.
 */
#include "compositesprite.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "bitmapdata.h"
#include "texturebase.h"

namespace {

// The region width and height a child pins itself by; 1 without an image.
void regionSize(const CompositeSprite::SpriteImage* image, float* w, float* h)
{
    // Uses the region's own width and height, without the dx and dy padding that updatePart adds
    // when placing the quad; with no image the size is 1, so anchor differences act as plain
    // offsets.
    if (image && image->region) {
        *w = static_cast<float>(image->region->width);
        *h = static_cast<float>(image->region->height);
    } else {
        *w = *h = 1;
    }
}

// The interpolated fields, by flag.
struct FloatField
{
    uint32_t flag;
    float CompositeSprite::SpriteKeyFrame::*member;
};

using KF = CompositeSprite::SpriteKeyFrame;
// Shared by setPartKeyFrame, finalize and applyKeyFrame, so each flagged float is copied, filled
// and interpolated the same way; image, invisibility and z order are stepped and handled apart.
const FloatField kFloatFields[] = {
    {CompositeSprite::kAnchorX, &KF::anchorX},
    {CompositeSprite::kAnchorY, &KF::anchorY},
    {CompositeSprite::kParentAnchorX, &KF::parentAnchorX},
    {CompositeSprite::kParentAnchorY, &KF::parentAnchorY},
    {CompositeSprite::kRotation, &KF::rotation},
    {CompositeSprite::kOffsetX, &KF::offsetX},
    {CompositeSprite::kOffsetY, &KF::offsetY},
    {CompositeSprite::kScaleX, &KF::scaleX},
    {CompositeSprite::kScaleY, &KF::scaleY},
};

// Null and empty names both select the unnamed base values.
bool hasName(const char* name)
{
    return name && *name;
}

} // namespace

CompositeSprite::CompositeSprite(Application* application)
    : Sprite(application), batchCount_(0), sortNeeded_(true), baseX_(0), baseY_(0), baseScaleX_(1),
      baseScaleY_(1), applyTransform_(true), currentState_(nullptr), time_(0), stateBound_(false)
{
}

// Each image holds one region reference, taken in addImage and given back here.
CompositeSprite::~CompositeSprite()
{
    states_.clear();
    parts_.clear();
    for (auto& image : images_)
        image->region->unref();
}

// ---- parts

void CompositeSprite::addPart(std::string_view name, const PartDefinition& definition)
{
    // Empty and duplicate names are ignored; a new part invalidates both the z sort and the
    // part-to-list binding.
    if (name.empty() || findPart(name))
        return;
    auto part = std::make_unique<SpritePart>();
    part->name = name;
    part->def = definition;
    parts_.push_back(std::move(part));
    sortNeeded_ = true;
    stateBound_ = false;
}

void CompositeSprite::removePart(std::string_view name)
{
    // Children of the removed part become roots, and the part is taken out of every child list
    // before it is destroyed, so no part keeps a pointer to it.
    sortNeeded_ = true;
    stateBound_ = false;
    auto it = std::find_if(parts_.begin(), parts_.end(), [&](const auto& p) { return p->name == name; });
    if (it == parts_.end())
        return;
    SpritePart* gone = it->get();
    for (auto& p : parts_) {
        if (p->parent == gone)
            p->parent = nullptr;
        auto& c = p->children;
        c.erase(std::remove(c.begin(), c.end(), gone), c.end());
    }
    parts_.erase(it);
}

void CompositeSprite::clearAllParts()
{
    parts_.clear();
    sortNeeded_ = true;
    stateBound_ = false;
}

CompositeSprite::SpritePart* CompositeSprite::findPart(std::string_view name) const
{
    for (const auto& p : parts_)
        if (p->name == name)
            return p.get();
    return nullptr;
}

void CompositeSprite::setPartParent(std::string_view name, const char* parentName)
{
    SpritePart* part = findPart(name);
    if (!part)
        return;
    // Detaching from the old parent first keeps a part in at most one child list; an empty or
    // unknown parent name leaves it a root.
    if (part->parent) {
        auto& c = part->parent->children;
        c.erase(std::remove(c.begin(), c.end(), part), c.end());
    }
    part->parent = hasName(parentName) ? findPart(parentName) : nullptr;
    if (part->parent)
        part->parent->children.push_back(part);
}

// ---- states and key frames

void CompositeSprite::addState(std::string_view name)
{
    // Empty names and names already present are ignored.
    if (name.empty())
        return;
    for (const auto& s : states_)
        if (s->name == name)
            return;
    auto state = std::make_unique<SpriteState>();
    state->name = name;
    states_.push_back(std::move(state));
}

void CompositeSprite::removeState(std::string_view name)
{
    auto it = std::find_if(states_.begin(), states_.end(), [&](const auto& s) { return s->name == name; });
    if (it == states_.end())
        return;
    // Removing the current state clears it, so the next bind leaves every part without a list and
    // parts fall back to their definitions.
    if (it->get() == currentState_) {
        currentState_ = nullptr;
        stateBound_ = false;
    }
    states_.erase(it);
}

void CompositeSprite::clearAllStates()
{
    states_.clear();
    currentState_ = nullptr;
    stateBound_ = false;
}

bool CompositeSprite::setCurrentState(std::string_view name)
{
    if (name.empty())
        return false;
    // Choosing the current state again returns true without rebinding, so cached key indexes
    // survive; an unknown name returns false and keeps the current state.
    if (currentState_ && currentState_->name == name)
        return true;
    for (auto& s : states_)
        if (s->name == name) {
            currentState_ = s.get();
            stateBound_ = false;
            return true;
        }
    return false;
}

void CompositeSprite::setPartKeyFrame(std::string_view stateName, std::string_view partName,
                                      const SpriteKeyFrame& keyFrame)
{
    if (stateName.empty() || partName.empty())
        return;
    SpriteState* state = nullptr;
    for (auto& s : states_)
        if (s->name == stateName)
            state = s.get();
    const SpritePart* part = findPart(partName);
    // Nothing is stored unless both the state and the part exist.
    if (!state || !part)
        return;

    SpriteKeyFrameList* list = nullptr;
    for (auto& l : state->lists)
        if (l.partName == partName)
            list = &l;
    if (!list) {
        state->lists.emplace_back();
        list = &state->lists.back();
        list->partName = partName;
        // The new list may have moved the others: bind again.
        stateBound_ = false;
    }
    // Any change marks the list to be finalized again on its next use.
    list->finalized = false;

    auto& frames = list->keyFrames;
    // The first key frame of a list is seeded from the part's definition, giving finalize a full
    // frame to carry from; its frame and flags are left at the struct's defaults.
    if (frames.empty()) {
        SpriteKeyFrame first;
        const PartDefinition& d = part->def;
        first.image = d.image;
        first.anchorX = d.anchorX;
        first.anchorY = d.anchorY;
        first.parentAnchorX = d.parentAnchorX;
        first.parentAnchorY = d.parentAnchorY;
        first.invisible = d.invisible;
        first.rotation = d.rotation;
        first.zOrder = d.zOrder;
        first.offsetX = d.offsetX;
        first.offsetY = d.offsetY;
        first.scaleX = d.scaleX;
        first.scaleY = d.scaleY;
        frames.push_back(first);
    }

    // Frames stay sorted by frame number. An equal frame merges only the fields that keyFrame
    // flags and ORs in those flags, an earlier position gets an insert, and a frame beyond all
    // others is appended and becomes endTime. Example: with frames 0 and 20, adding 10 inserts it
    // between them and leaves endTime at 20.
    for (auto it = frames.begin(); it != frames.end(); ++it) {
        if (it->frame == keyFrame.frame) {
            const uint32_t f = keyFrame.flags;
            if (f & kImage)
                it->image = keyFrame.image;
            if (f & kInvisible)
                it->invisible = keyFrame.invisible;
            if (f & kZOrder)
                it->zOrder = keyFrame.zOrder;
            for (const FloatField& field : kFloatFields)
                if (f & field.flag)
                    (*it).*field.member = keyFrame.*field.member;
            it->flags |= f;
            return;
        }
        if (it->frame > keyFrame.frame) {
            frames.insert(it, keyFrame);
            return;
        }
    }
    frames.push_back(keyFrame);
    list->endTime = keyFrame.frame;
}

// Fills every field a key frame leaves out: stepped fields hold the previous
// frame's value, the others run linearly from the previous frame to the
// next one that sets them, and hold after the last.
void CompositeSprite::finalize(SpriteKeyFrameList* list)
{
    auto& k = list->keyFrames;
    for (size_t j = 1; j < k.size(); ++j) {
        const SpriteKeyFrame& p = k[j - 1];
        SpriteKeyFrame& cur = k[j];
        if (!(cur.flags & kImage))
            cur.image = p.image;
        if (!(cur.flags & kInvisible))
            cur.invisible = p.invisible;
        if (!(cur.flags & kZOrder))
            cur.zOrder = p.zOrder;
        for (const FloatField& field : kFloatFields) {
            if (cur.flags & field.flag)
                continue;
            size_t q = j + 1;
            while (q < k.size() && !(k[q].flags & field.flag))
                ++q;
            // from is the previous frame's value, already filled. Example: rotation set to 0 at
            // frame 0 and to 40 at frame 20, with frame 10 unset, gives span 20, f 0.5 and
            // rotation 20.
            const float from = p.*field.member;
            if (q == k.size()) {
                cur.*field.member = from;
                continue;
            }
            const float span = static_cast<float>(k[q].frame - p.frame);
            // Equal frame numbers give f 0, and the clamp keeps f within 0..1.
            float f = span != 0 ? static_cast<float>(cur.frame - p.frame) / span : 0;
            f = std::clamp(f, 0.0f, 1.0f);
            cur.*field.member = from + f * (k[q].*field.member - from);
        }
    }
    list->finalized = true;
}

// ---- images and hints

CompositeSprite::SpriteImage* CompositeSprite::findImage(std::string_view name) const
{
    for (const auto& image : images_)
        if (image->name == name)
            return image.get();
    return nullptr;
}

CompositeSprite::SpriteImage* CompositeSprite::addImage(std::string_view name, BitmapData* region)
{
    if (name.empty() || !region)
        return nullptr;
    SpriteImage* image = findImage(name);
    // Adding the same region under a name returns the image unchanged; a different region is
    // referenced before the old one is released.
    if (image && image->region == region)
        return image;
    region->ref();
    if (image) {
        image->region->unref();
    } else {
        images_.push_back(std::make_unique<SpriteImage>());
        image = images_.back().get();
        image->name = name;
    }
    image->region = region;
    // Texture corners run top-left, top-right, bottom-right, bottom-left, the order in which
    // updatePart writes the quad corners and buildBatches' indices expect them.
    image->texcoords[0] = {region->uLeft, region->vTop};
    image->texcoords[1] = {region->uRight, region->vTop};
    image->texcoords[2] = {region->uRight, region->vBottom};
    image->texcoords[3] = {region->uLeft, region->vBottom};
    return image;
}

CompositeSprite::HintData* CompositeSprite::hint(int index)
{
    // Indices outside 0..kMaxHints-1 give null, which the setters ignore; the list grows to
    // index+1 on demand with default entries.
    if (index < 0 || index >= kMaxHints)
        return nullptr;
    if (static_cast<size_t>(index) >= hints_.size())
        hints_.resize(static_cast<size_t>(index) + 1);
    return &hints_[static_cast<size_t>(index)];
}

void CompositeSprite::setHintRotation(int index, float radians)
{
    if (HintData* h = hint(index))
        h->rotation = radians;
}

void CompositeSprite::setHintOffset(int index, float x, float y)
{
    if (HintData* h = hint(index)) {
        h->offsetX = x;
        h->offsetY = y;
    }
}

// ---- the composite's transform

namespace {

template <class List>
auto* findNamed(List& list, const char* name)
{
    for (auto& entry : list)
        if (entry.name == name)
            return &entry;
    // A null of the entry's pointer type, so both paths give auto the same return type.
    return static_cast<decltype(&list[0])>(nullptr);
}

} // namespace

// A name adds or updates a named offset, and no name sets the base; either way the combined
// position is written to the transform.
void CompositeSprite::setPosition(float x, float y, const char* name)
{
    if (hasName(name)) {
        if (OffsetData* o = findNamed(offsets_, name)) {
            o->x = x;
            o->y = y;
        } else {
            offsets_.push_back({name, x, y});
        }
    } else {
        baseX_ = x;
        baseY_ = y;
    }
    applyPosition();
}

void CompositeSprite::getPosition(const char* name, float* x, float* y) const
{
    if (!hasName(name)) {
        *x = baseX_;
        *y = baseY_;
        return;
    }
    // An unknown name reads as 0, the neutral value of the sum that applyPosition takes.
    const OffsetData* o = findNamed(offsets_, name);
    *x = o ? o->x : 0;
    *y = o ? o->y : 0;
}

void CompositeSprite::setScale(float x, float y, const char* name)
{
    if (hasName(name)) {
        if (OffsetData* s = findNamed(scales_, name)) {
            s->x = x;
            s->y = y;
        } else {
            scales_.push_back({name, x, y});
        }
    } else {
        baseScaleX_ = x;
        baseScaleY_ = y;
    }
    applyScale();
}

void CompositeSprite::getScale(const char* name, float* x, float* y) const
{
    if (!hasName(name)) {
        *x = baseScaleX_;
        *y = baseScaleY_;
        return;
    }
    // An unknown name reads as 1, the neutral value of the product that applyScale takes.
    const OffsetData* s = findNamed(scales_, name);
    *x = s ? s->x : 1;
    *y = s ? s->y : 1;
}

// Base plus every named offset: base 100 with offsets 3 and -5 gives x 98. With applyTransform_
// off, values are stored but the transform is left alone.
void CompositeSprite::applyPosition()
{
    if (!applyTransform_)
        return;
    float x = baseX_, y = baseY_;
    for (const OffsetData& o : offsets_) {
        x += o.x;
        y += o.y;
    }
    transform().setXY(x, y);
}

// Base times every named scale: base 2 with a named 0.5 gives 1.
void CompositeSprite::applyScale()
{
    if (!applyTransform_)
        return;
    float x = baseScaleX_, y = baseScaleY_;
    for (const OffsetData& s : scales_) {
        x *= s.x;
        y *= s.y;
    }
    transform().setScaleXY(x, y);
}

// ---- direct pose changes

void CompositeSprite::setPartPositionRatio(std::string_view name, float rx, float ry)
{
    SpritePart* part = findPart(name);
    if (!part)
        return;
    float w, h;
    regionSize(part->parent ? part->parent->currentImage : part->currentImage, &w, &h);
    // Measured against the parent's image, or the part's own for a root: rx 0.5 of a 64-wide
    // region gives currentX 32. updatePart resets currentX and currentY from the key frame or
    // definition, so the value holds only until the next pose.
    part->currentX = rx * w;
    part->currentY = ry * h;
}

void CompositeSprite::setPartPinToParent(std::string_view name, float ax, float ay)
{
    SpritePart* part = findPart(name);
    if (!part || !part->parent)
        return;
    float w, h;
    regionSize(part->parent->currentImage, &w, &h);
    // Measured from the parent's anchor: parent anchor 0.5, ax 1 and width 40 give currentX 20.
    part->currentX = (ax - part->parent->currentAnchorX) * w;
    part->currentY = (ay - part->parent->currentAnchorY) * h;
}

// ---- posing

void CompositeSprite::bindState()
{
    // The cached key index is reset with the list pointer, since an index into another list is
    // meaningless; parts with no list in the state are posed from their definitions.
    for (auto& part : parts_) {
        part->keyFrames = nullptr;
        part->keyIndex = 0;
        if (!currentState_)
            continue;
        for (auto& list : currentState_->lists)
            if (list.partName == part->name) {
                part->keyFrames = &list;
                break;
            }
    }
    stateBound_ = true;
}

void CompositeSprite::pinToParent(SpritePart* part, const SpritePart* parent, float parentAnchorX,
                                  float parentAnchorY)
{
    if (!parent)
        return;
    float w, h;
    regionSize(parent->currentImage, &w, &h);
    // Moves the part from the parent's anchor to the requested point on the parent's image: anchor
    // 0.5 on a 100-wide parent with parentAnchorX 1 adds 50.
    part->currentX += (parentAnchorX - parent->currentAnchorX) * w;
    part->currentY += (parentAnchorY - parent->currentAnchorY) * h;
}

void CompositeSprite::applyKeyFrame(SpritePart* part, const SpriteKeyFrame& a, const SpriteKeyFrame* b, float t)
{
    part->currentInvisible = a.invisible;
    part->currentImage = a.image;
    // A changed z order asks buildBatches to sort again.
    if (a.zOrder != part->currentZOrder) {
        part->currentZOrder = a.zOrder;
        sortNeeded_ = true;
    }
    SpriteKeyFrame pose = a;
    // Between frames the floats run linearly toward b while stepped fields keep a's values; a at
    // 10, b at 20 and t 15 give f 0.5.
    if (b && static_cast<float>(a.frame) != t) {
        const float f = (t - static_cast<float>(a.frame)) / static_cast<float>(b->frame - a.frame);
        for (const FloatField& field : kFloatFields)
            pose.*field.member = a.*field.member + f * (b->*field.member - a.*field.member);
    }
    part->currentAnchorX = pose.anchorX;
    part->currentAnchorY = pose.anchorY;
    part->currentX = pose.offsetX;
    part->currentY = pose.offsetY;
    part->currentRotation = pose.rotation;
    part->currentScaleX = pose.scaleX;
    part->currentScaleY = pose.scaleY;
    pinToParent(part, part->parent, pose.parentAnchorX, pose.parentAnchorY);
}

void CompositeSprite::updatePart(SpritePart* part, const SpritePart* parent)
{
    part->currentImage = nullptr;
    SpriteKeyFrameList* list = part->keyFrames;
    if (list && !list->keyFrames.empty()) {
        if (!list->finalized)
            finalize(list);
        float t = time_;
        // A list ending at frame 1 or later loops, so endTime 30 and time 75 give t 15; shorter
        // lists use the time as given.
        if (list->endTime >= 1)
            t = std::fmod(t, static_cast<float>(list->endTime));
        const auto& k = list->keyFrames;
        const int n = static_cast<int>(k.size());
        // The search starts at the last frame used and walks forward or back. Example: with frames
        // 0, 10, 20, index 0 and t 15, i moves to 1 and frame 20 becomes the target.
        int i = std::clamp(part->keyIndex, 0, n - 1);
        // An exact hit applies that frame alone and leaves the cached index as it was.
        if (static_cast<float>(k[i].frame) == t) {
            applyKeyFrame(part, k[i], nullptr, t);
        } else {
            if (static_cast<float>(k[i].frame) <= t) {
                while (i + 1 < n && static_cast<float>(k[i + 1].frame) <= t)
                    ++i;
            } else {
                while (i > 0 && static_cast<float>(k[i].frame) > t)
                    --i;
            }
            // Past the last frame b is null, so the last frame holds.
            applyKeyFrame(part, k[i], i + 1 < n ? &k[i + 1] : nullptr, t);
            part->keyIndex = i;
        }
    } else {
        // Without key frames the definition poses the part; its offset starts at 0, so only the
        // parent pin places it.
        const PartDefinition& d = part->def;
        if (d.zOrder != part->currentZOrder)
            sortNeeded_ = true;
        part->currentAnchorX = d.anchorX;
        part->currentAnchorY = d.anchorY;
        part->currentScaleX = d.scaleX;
        part->currentScaleY = d.scaleY;
        part->currentInvisible = d.invisible;
        part->currentRotation = d.rotation;
        part->currentZOrder = d.zOrder;
        part->currentImage = d.image;
        part->currentX = part->currentY = 0;
        pinToParent(part, parent, d.parentAnchorX, d.parentAnchorY);
    }

    // A hint replaces the rotation and adds its offset after posing, whether the pose came from
    // key frames or not.
    if (part->hintIndex >= 0 && static_cast<size_t>(part->hintIndex) < hints_.size()) {
        const HintData& h = hints_[static_cast<size_t>(part->hintIndex)];
        part->currentRotation = h.rotation;
        part->currentX += h.offsetX;
        part->currentY += h.offsetY;
    }

    // An invisible leaf needs no matrix, but an invisible parent still computes one because its
    // children compose with it.
    if (part->currentInvisible && part->children.empty())
        return;

    const float c = std::cos(part->currentRotation), s = std::sin(part->currentRotation);
    // The part's rotation and scale, translated by its offsets and composed with the parent's
    // matrix, so children follow their parent.
    const Matrix own(c * part->currentScaleX, -s * part->currentScaleY, s * part->currentScaleX,
                     c * part->currentScaleY, part->currentX, part->currentY);
    part->matrix = parent ? parent->matrix * own : own;

    const SpriteImage* image = part->currentImage;
    if (image && image->region) {
        const BitmapData* r = image->region;
        // W and H include the dx and dy padding around the region, and the anchor is a fraction of
        // that full size. Example: dx1 2, width 10, dx2 4 and anchor 0.5 give W 16, left -6 and
        // right 4, which are then multiplied by the texture's size scale.
        const float W = static_cast<float>(r->dx1 + r->width + r->dx2);
        const float H = static_cast<float>(r->dy1 + r->height + r->dy2);
        const float ssx = r->texture->sizeScaleX, ssy = r->texture->sizeScaleY;
        const float left = static_cast<float>(r->dx1) - part->currentAnchorX * W;
        const float top = static_cast<float>(r->dy1) - part->currentAnchorY * H;
        const float right = left + static_cast<float>(r->width);
        const float bottom = top + static_cast<float>(r->height);
        const float xs[4] = {left * ssx, right * ssx, right * ssx, left * ssx};
        const float ys[4] = {top * ssy, top * ssy, bottom * ssy, bottom * ssy};
        for (int k = 0; k < 4; ++k)
            part->matrix.transformPoint(xs[k], ys[k], &part->corners[k].x, &part->corners[k].y);
    } else {
        // Without an image, all four corners collapse to the part's origin.
        for (Point2<float>& corner : part->corners)
            part->matrix.transformPoint(0, 0, &corner.x, &corner.y);
    }

    // Children are posed only after their parent's matrix is set.
    for (SpritePart* child : part->children)
        updatePart(child, part);
}

void CompositeSprite::updateParts()
{
    if (!stateBound_)
        bindState();
    // Only roots start a walk; non-root parts are reached through their parent's child list.
    for (auto& part : parts_)
        if (!part->parent)
            updatePart(part.get(), nullptr);
}

// Stable by z order, in place: an insertion sort allocates nothing and runs
// in one pass over parts that are already in order.
void CompositeSprite::sortParts()
{
    for (size_t i = 1; i < parts_.size(); ++i) {
        // Moving unique pointers leaves each part at its address, so parent, child and key frame
        // pointers stay valid; only strictly greater orders move, so equal z orders keep their
        // order.
        std::unique_ptr<SpritePart> p = std::move(parts_[i]);
        size_t j = i;
        while (j > 0 && parts_[j - 1]->currentZOrder > p->currentZOrder) {
            parts_[j] = std::move(parts_[j - 1]);
            --j;
        }
        parts_[j] = std::move(p);
    }
}

void CompositeSprite::buildBatches()
{
    // Sorting runs after updateParts, so it uses this draw's z orders.
    if (sortNeeded_) {
        sortParts();
        sortNeeded_ = false;
    }
    int used = 0;
    GraphicsBase* batch = nullptr;
    for (const auto& part : parts_) {
        if (part->currentInvisible || !part->currentImage)
            continue;
        const TextureBase* texture = part->currentImage->region ? part->currentImage->region->texture : nullptr;
        // Parts without a texture or texture data are skipped, with a message to stderr.
        if (!texture) {
            std::fputs("textureBase is nil\n", stderr);
            continue;
        }
        if (!texture->data) {
            std::fputs("textureBase's data is nil\n", stderr);
            continue;
        }
        // A run of one texture goes on in a new batch where 16-bit indices
        // end.
        if (!batch || batch->texture != texture->data || batch->vertices.size() + 4 > kMaxBatchVertices) {
            // Batch objects are reused across draws; a new one is appended only when every
            // existing one is already in use this draw.
            if (static_cast<size_t>(used) == batches_.size())
                batches_.emplace_back();
            batch = &batches_[static_cast<size_t>(used++)];
            batch->clear();
            batch->texture = texture->data;
        }
        // n is the index of the quad's first vertex; triangles n, n+1, n+3 and n+3, n+1, n+2 cover
        // the quad whose corners run top-left, top-right, bottom-right, bottom-left.
        const uint16_t n = static_cast<uint16_t>(batch->vertices.size());
        for (int k = 0; k < 4; ++k) {
            batch->vertices.push_back(part->corners[k]);
            batch->texcoords.push_back(part->currentImage->texcoords[k]);
        }
        for (uint16_t i : {n, uint16_t(n + 1), uint16_t(n + 3), uint16_t(n + 3), uint16_t(n + 1), uint16_t(n + 2)})
            batch->indices.push_back(i);
    }
    // Batches beyond this draw's are dropped from drawing; they keep their
    // storage for later draws but no texture.
    for (size_t i = static_cast<size_t>(used); i < static_cast<size_t>(batchCount_); ++i)
        batches_[i].clear();
    // Tells drawSelf how many batches this draw filled.
    batchCount_ = used;
}

// Poses and corners must come first, because sorting and packing read them.
void CompositeSprite::prepareBatches()
{
    updateParts();
    buildBatches();
}

// The arguments are unused; parts and batches are rebuilt on every draw.
void CompositeSprite::drawSelf(const Matrix&, float, float, float, float)
{
    prepareBatches();
    for (int i = 0; i < batchCount_; ++i)
        batches_[static_cast<size_t>(i)].draw();
}
