/*
 * Keeps the sprite tree. Each sprite holds a reference on each child, knows its parent and the
 * stage above it (stageAbove_, set for whole subtrees by setStageAbove), and walks subtrees with
 * explicit stacks instead of recursion, so depth costs heap and not call stack. Adding and
 * removing children keep references, stage links and the enter-frame list in step, and send
 * ADDED_TO_STAGE or REMOVED_FROM_STAGE to the moved subtree. Releases are deferred through the
 * application's unref pools, so listeners never see a dead sprite. Geometry composes transform
 * matrices up or down the parent chain. draw sets world matrices, then walks the visible sprites
 * inside one batching walk, pushing colour and blend state around each subtree.
 */
#include "sprite.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include <GLES/gl.h>

#include "application.h"
#include "blendstack.h"
#include "colorstack.h"
#include "event.h"
#include "ggpool.h"
#include "ogl.h"
#include "gstatus.h"
#include "stringid.h"

namespace {

typedef std::vector<Sprite*> SpriteStack;
// The flag marks the entry pushed beneath a sprite's children; popping it undoes that sprite's
// colour and blend pushes.
typedef std::vector<std::pair<Sprite*, bool>> DrawStack;

// Function-local statics, built on first use. Each walk takes its own stack, so a walk started
// from a listener or from drawSelf inside another walk does not disturb it.
GGPool<SpriteStack>& spriteStackPool()
{
    static GGPool<SpriteStack> pool;
    return pool;
}

GGPool<DrawStack>& drawStackPool()
{
    static GGPool<DrawStack> pool;
    return pool;
}

// Takes a work stack from its pool for one walk and gives it back, empty but
// with its capacity, on every way out.
template <class T>
class PooledStack
{
public:
    // The stack starts empty whatever the pool hands out, and it goes back emptied but keeping its
    // capacity.
    explicit PooledStack(GGPool<T>& pool) : pool_(pool), stack_(pool.create()) { stack_->clear(); }
    ~PooledStack()
    {
        stack_->clear();
        pool_.destroy(stack_);
    }
    PooledStack(const PooledStack&) = delete;
    PooledStack& operator=(const PooledStack&) = delete;

    T& operator*() { return *stack_; }
    T* operator->() { return stack_; }

private:
    GGPool<T>& pool_;
    T* stack_;
};

// Children whose parent died, waiting for their release (main thread only).
std::vector<Sprite*>& releaseQueue()
{
    static std::vector<Sprite*> queue;
    return queue;
}

// Scratch stack of setStageAbove.
std::vector<Sprite*>& stageWalk()
{
    static std::vector<Sprite*> stack;
    return stack;
}

// Scratch stack of the ancestor check, kept so the check allocates nothing
// once warm.
std::vector<std::pair<const Sprite*, size_t>>& subtreeWalk()
{
    static std::vector<std::pair<const Sprite*, size_t>> stack;
    return stack;
}

// A null status means the caller does not want the error code.
void setStatus(GStatus* status, int code)
{
    if (status)
        *status = GStatus(code);
}

GLenum blendFactor(int code)
{
    // Codes 1 to 11 name GL factors; 0 and any other code give GL_ZERO.
    switch (code) {
    case 1: return GL_ZERO;
    case 2: return GL_ONE;
    case 3: return GL_SRC_COLOR;
    case 4: return GL_ONE_MINUS_SRC_COLOR;
    case 5: return GL_DST_COLOR;
    case 6: return GL_ONE_MINUS_DST_COLOR;
    case 7: return GL_SRC_ALPHA;
    case 8: return GL_ONE_MINUS_SRC_ALPHA;
    case 9: return GL_DST_ALPHA;
    case 10: return GL_ONE_MINUS_DST_ALPHA;
    case 11: return GL_SRC_ALPHA_SATURATE;
    default: return GL_ZERO;
    }
}

// String ids of the named parameters.
enum Param
{
    kX = 2,
    kY = 3,
    kRotation = 4,
    kScale = 5,
    kScaleX = 6,
    kScaleY = 7,
    kAnchorX2 = 8,
    kAnchorY2 = 9,
    kRefX = 10,
    kRefY = 11,
    kAlpha = 12,
    kRedMultiplier = 13,
    kGreenMultiplier = 14,
    kBlueMultiplier = 15,
    kAlphaMultiplier = 16,
};

} // namespace

// Frees the pooled stacks not in use and swaps the scratch vectors with empty ones to give their
// capacity back. The release queue is freed only when empty, because in the middle of a
// destructor's release it still holds sprites to unref.
void Sprite::releaseScratch()
{
    spriteStackPool().releaseFree();
    drawStackPool().releaseFree();
    std::vector<Sprite*>().swap(stageWalk());
    std::vector<std::pair<const Sprite*, size_t>>().swap(subtreeWalk());
    if (releaseQueue().empty())
        std::vector<Sprite*>().swap(releaseQueue());
}

// A blendSource_ of -1 means no blend function of its own, and a null colorTransform_ means no
// colour transform; draw pushes neither for such a sprite.
Sprite::Sprite(Application* application)
    : application_(application),
      visible_(true),
      blendSource_(-1),
      blendDestination_(-1),
      parent_(nullptr),
      stageAbove_(nullptr),
      colorTransform_(nullptr),
      alpha_(1),
      anchorX_(0),
      anchorY_(0),
      anchorOffsetX_(0),
      anchorOffsetY_(0),
      hasAnchor_(false)
{
}

Sprite::~Sprite()
{
    delete colorTransform_;
    // A child held elsewhere outlives us: it must not keep a link to a dead
    // parent. Clear the link before the release, in which the child may die.
    // Releases queue up and the outermost destructor works the queue, so a
    // deep tree dies without one nested destructor call per level.
    std::vector<Sprite*>& queue = releaseQueue();
    for (Sprite* child : children_) {
        child->parent_ = nullptr;
        setStageAbove(child, nullptr);
        queue.push_back(child);
    }
    children_.clear();
    // No dead sprite is left in the enter-frame list.
    enterFrameList().remove(this);
    // The static flag lets only the outermost destructor work the queue: a child's destructor, run
    // by the unref below, appends its own children and returns here. The loop indexes and rereads
    // size() because push_back may reallocate. With A over B over C, A queues B, unrefing B queues
    // C, and i = 1 then unrefs C.
    static bool releasing = false;
    if (releasing)
        return;
    releasing = true;
    for (size_t i = 0; i < queue.size(); ++i)
        queue[i]->unref();
    queue.clear();
    releasing = false;
}

InsertionList<Sprite>& Sprite::enterFrameList()
{
    // An intrusive list that links sprites through their enterFrameLink_ member, built on first
    // use.
    static InsertionList<Sprite> list(&Sprite::enterFrameLink_);
    return list;
}

const InsertionList<Sprite>& Sprite::enterFrameListeners()
{
    return enterFrameList();
}

void Sprite::ownBounds(float* minx, float* miny, float* maxx, float* maxy) const
{
    if (minx)
        *minx = 1e30f;
    if (miny)
        *miny = 1e30f;
    if (maxx)
        *maxx = -1e30f;
    if (maxy)
        *maxy = -1e30f;
}

void Sprite::drawSelf(const Matrix&, float, float, float, float)
{
}

Sprite* Sprite::markStageFrom(Sprite* start)
{
    // Returns the stage the sprite is on (itself if it is one) or null when off stage; callers
    // also use this as the on-stage test. It also marks that stage's input listeners dirty.
    Sprite* stage = start->isStage() ? start : start->stageAbove_;
    if (stage)
        stage->markInputListenersDirty();
    return stage;
}

void Sprite::setStageAbove(Sprite* root, Sprite* above)
{
    // If the value is unchanged, the subtree already agrees and nothing is walked. Otherwise the
    // root takes above, as does every descendant down to and including any nested stage; a nested
    // stage's children are not visited.
    if (root->stageAbove_ == above)
        return;
    std::vector<Sprite*>& stack = stageWalk();
    stack.clear();
    root->stageAbove_ = above;
    if (!root->isStage())
        stack.push_back(root);
    while (!stack.empty()) {
        Sprite* q = stack.back();
        stack.pop_back();
        for (Sprite* child : q->children_) {
            child->stageAbove_ = above;
            if (!child->isStage())
                stack.push_back(child);
        }
    }
}

void Sprite::eventListenersChanged()
{
    // Membership in the enter-frame list follows whether an ENTER_FRAME listener is present.
    markStageFrom(this);
    if (hasEventListener(Event::ENTER_FRAME))
        enterFrameList().pushBack(this);
    else
        enterFrameList().remove(this);
}

// ---- tree

bool Sprite::validateChild(Sprite* child, GStatus* status) const
{
    // Status 2024 is for a sprite added to itself. Status 2150 is for a sprite that is an ancestor
    // of this one, found by walking parents and, above a sprite with none, whatever drawnBy
    // returns.
    if (child == this) {
        setStatus(status, 2024);
        return false;
    }
    // A leaf that draws no others is nobody's ancestor: adding one at the
    // bottom of a deep chain must not walk the chain.
    if (child->children_.empty() && !child->drawsOthers())
        return true;
    for (const Sprite* p = this; p; p = p->parent_ ? p->parent_ : p->drawnBy()) {
        if (p == child) {
            setStatus(status, 2150);
            return false;
        }
    }
    return true;
}

bool Sprite::validateChildAt(Sprite* child, int index, GStatus* status) const
{
    if (!validateChild(child, status))
        return false;
    // index may equal childCount, which appends.
    if (index < 0 || index > childCount()) {
        setStatus(status, 2006);
        return false;
    }
    return true;
}

bool Sprite::contains(const Sprite* other) const
{
    // Up from other and down through this subtree in step, one sprite each,
    // so the cost is that of the shorter walk: adding a leaf under a deep
    // chain, or a deep chain or a large tree under a shallow parent, is cheap.
    if (other == this)
        return true;
    std::vector<std::pair<const Sprite*, size_t>>& stack = subtreeWalk();
    stack.clear();
    stack.emplace_back(this, 0);
    // Each step moves p one parent up from other and takes one sprite of this subtree in
    // pre-order. The result is true when p reaches this or the descent meets other, and false when
    // the ascent passes the root or the subtree runs out. With this over 1000 sprites and other
    // three levels below an unrelated root, it answers false after three steps.
    for (const Sprite* p = other->parent_; p; p = p->parent_) {
        if (p == this)
            return true;
        // The next sprite of this subtree in pre-order.
        while (!stack.empty() && stack.back().second == stack.back().first->children_.size())
            stack.pop_back();
        if (stack.empty())
            return false;
        // Each stack entry holds a sprite and the index of its next child to visit.
        const Sprite* q = stack.back().first->children_[stack.back().second++];
        if (q == other)
            return true;
        stack.emplace_back(q, 0);
    }
    return false;
}

void Sprite::addChild(Sprite* child, GStatus* status)
{
    addChildAt(child, childCount(), status);
}

void Sprite::addChildAt(Sprite* child, int index, GStatus* status)
{
    if (!validateChildAt(child, index, status))
        return;

    // Records whether the child was on stage before the move, to choose which event to send
    // afterwards.
    const bool wasOnStage = markStageFrom(child) != nullptr;

    if (child->parent_ == this) {
        // The index counts the old entry: park a null there, insert, then
        // drop the null.
        auto old = std::find(children_.begin(), children_.end(), child);
        *old = nullptr;
        // For children [A, B, C] and addChildAt(A, 2), the list becomes [null, B, C], then [null,
        // B, A, C], then [B, A, C]. A reorder sends no event.
        children_.insert(children_.begin() + index, child);
        children_.erase(std::find(children_.begin(), children_.end(), nullptr));
        return;
    }

    // The new reference is taken before the old parent's is dropped, so the count never reaches
    // zero in between.
    child->ref();
    if (Sprite* oldParent = child->parent_) {
        auto& siblings = oldParent->children_;
        siblings.erase(std::find(siblings.begin(), siblings.end(), child));
        child->unref(); // the old parent's reference; ours took its place
    }
    child->parent_ = this;
    // A stage parent becomes the child's stage; otherwise the child shares its parent's stage,
    // which is null off stage.
    setStageAbove(child, isStage() ? this : stageAbove_);
    children_.insert(children_.begin() + index, child);

    // ADDED_TO_STAGE goes out only when the move brought the subtree onto a stage, and
    // REMOVED_FROM_STAGE only when it took the subtree off; a move between two on-stage parents
    // sends neither.
    if (markStageFrom(child)) {
        if (!wasOnStage) {
            Event event(Event::ADDED_TO_STAGE);
            dispatchToSubtree(child, &event);
        }
    } else if (wasOnStage) {
        Event event(Event::REMOVED_FROM_STAGE);
        dispatchToSubtree(child, &event);
    }
}

int Sprite::getChildIndex(const Sprite* child, GStatus* status) const
{
    auto it = std::find(children_.begin(), children_.end(), child);
    // A missing child sets 2025 and returns childCount, the end index.
    if (it == children_.end())
        setStatus(status, 2025);
    return static_cast<int>(it - children_.begin());
}

Sprite* Sprite::getChildAt(int index, GStatus* status) const
{
    if (index < 0 || index >= childCount()) {
        setStatus(status, 2006);
        return nullptr;
    }
    return children_[index];
}

void Sprite::removeChildAt(int index, GStatus* status)
{
    if (index < 0 || index >= childCount()) {
        setStatus(status, 2006);
        return;
    }

    // The parent's reference becomes a deferred unref inside this pool, so the child lives through
    // the REMOVED_FROM_STAGE listeners and is released when the pool pops.
    UnrefPools::Pool* pool = application_->pushUnrefPool();
    Sprite* child = children_[index];
    const bool wasOnStage = markStageFrom(child) != nullptr;
    child->parent_ = nullptr;
    setStageAbove(child, nullptr);
    children_.erase(children_.begin() + index);
    application_->deferUnref(child);
    if (wasOnStage) {
        Event event(Event::REMOVED_FROM_STAGE);
        dispatchToSubtree(child, &event);
    }
    application_->popUnrefPools(pool);
}

void Sprite::removeChild(Sprite* child, GStatus* status)
{
    // A local status detects the missing child; the caller's status is written only in that case.
    GStatus local;
    const int index = getChildIndex(child, &local);
    if (local.error()) {
        if (status)
            *status = local;
        return;
    }
    removeChildAt(index, status);
}

void Sprite::removeChildByIndex(int index, GStatus* status)
{
    // Out of range here reports 2025, not removeChildAt's 2006.
    if (index < 0 || index >= childCount()) {
        setStatus(status, 2025);
        return;
    }
    removeChildAt(index, status);
}

void Sprite::dispatchToSubtree(Sprite* root, Event* event)
{
    Application* application = root->application_;
    UnrefPools::Pool* pool = application->pushUnrefPool();

    // Collected first and held, so that sprites a listener removes still get
    // the event and stay alive until the pool closes.
    std::vector<Sprite*> sprites;
    // Pre-order: children are pushed in reverse, so the first child comes off the stack first.
    PooledStack<SpriteStack> stack(spriteStackPool());
    stack->push_back(root);
    while (!stack->empty()) {
        Sprite* s = stack->back();
        stack->pop_back();
        sprites.push_back(s);
        for (auto it = s->children_.rbegin(); it != s->children_.rend(); ++it)
            stack->push_back(*it);
    }
    // Each collected sprite is held until the pool pops. Sprites a listener adds are not in the
    // list and miss this event.
    for (Sprite* s : sprites) {
        s->ref();
        application->deferUnref(s);
    }
    for (Sprite* s : sprites)
        s->dispatchEvent(event);

    application->popUnrefPools(pool);
}

// ---- geometry

void Sprite::localToGlobal(float x, float y, float* tx, float* ty) const
{
    // The sprite's own matrix is applied first, then each ancestor's, from child to root.
    for (const Sprite* p = this; p; p = p->parent_)
        p->transform_.matrix().transformPoint(x, y, &x, &y);
    if (tx)
        *tx = x;
    if (ty)
        *ty = y;
}

void Sprite::globalToLocal(float x, float y, float* tx, float* ty) const
{
    // Sprites are gathered child first and popped root first, so the root's transform is undone
    // before its children's.
    PooledStack<SpriteStack> chain(spriteStackPool());
    for (const Sprite* p = this; p; p = p->parent_)
        chain->push_back(const_cast<Sprite*>(p));
    // From the root down.
    while (!chain->empty()) {
        chain->back()->transform_.matrix().inverseTransformPoint(x, y, &x, &y);
        chain->pop_back();
    }
    if (tx)
        *tx = x;
    if (ty)
        *ty = y;
}

void Sprite::updateDescendantWorldMatrices(bool visibleOnly) const
{
    PooledStack<SpriteStack> stack(spriteStackPool());
    for (Sprite* c : children_)
        stack->push_back(c);
    // A parent is popped before its children are pushed, so its world matrix is always ready; this
    // sprite's own worldMatrix_ must be set beforehand. With visibleOnly, hidden subtrees are
    // skipped and keep stale matrices.
    while (!stack->empty()) {
        Sprite* q = stack->back();
        stack->pop_back();
        if (visibleOnly && !q->visible_)
            continue;
        q->worldMatrix_ = q->parent_->worldMatrix_ * q->transform_.matrix();
        for (Sprite* c : q->children_)
            stack->push_back(c);
    }
}

void Sprite::subtreeBounds(const Matrix& matrix, float* minx, float* miny, float* maxx, float* maxy) const
{
    // This overwrites the world matrices of the whole subtree, hidden sprites included; draw sets
    // them again before using them.
    worldMatrix_ = matrix;
    updateDescendantWorldMatrices(false);

    PooledStack<SpriteStack> stack(spriteStackPool());
    float x0 = 1e30f, y0 = 1e30f, x1 = -1e30f, y1 = -1e30f;
    stack->push_back(const_cast<Sprite*>(this));
    while (!stack->empty()) {
        Sprite* q = stack->back();
        stack->pop_back();
        float ominx, ominy, omaxx, omaxy;
        q->ownBounds(&ominx, &ominy, &omaxx, &omaxy);
        // Empty own bounds (min above max, as Sprite's default gives) add nothing. If nothing adds
        // anything, the result stays at 1e30 and -1e30.
        if (ominx <= omaxx && ominy <= omaxy)
            q->worldMatrix_.extendBounds(ominx, ominy, omaxx, omaxy, x0, y0, x1, y1);
        for (Sprite* c : q->children_)
            stack->push_back(c);
    }

    if (minx)
        *minx = x0;
    if (miny)
        *miny = y0;
    if (maxx)
        *maxx = x1;
    if (maxy)
        *maxy = y1;
}

void Sprite::localBounds(float* minx, float* miny, float* maxx, float* maxy) const
{
    subtreeBounds(Matrix(), minx, miny, maxx, maxy);
}

void Sprite::getBounds(const Sprite* target, float* minx, float* miny, float* maxx, float* maxy) const
{
    Matrix m;
    const Sprite* p = this;
    // m gathers the transforms from this up to, but not including, target, mapping this sprite's
    // space into target's.
    for (; p; p = p->parent_) {
        if (p == target)
            break;
        m = p->transform_.matrix() * m;
    }
    // When target is not above, m now maps to the root's space. n is built as the inverse of
    // target's transform times the inverse of its parent's, and so on, and maps root space into
    // target's. A null target leaves n as the identity, which gives bounds in root space.
    if (p == nullptr) {
        // target is not above us: go up to the root and back down to it.
        Matrix n;
        for (const Sprite* t = target; t; t = t->parent_)
            n = n * t->transform_.matrix().inverse();
        m = n * m;
    }
    subtreeBounds(m, minx, miny, maxx, maxy);
}

float Sprite::getWidth() const
{
    float minx, maxx;
    // Measured in the parent's space, with the sprite's own transform included; an empty subtree
    // gives 0.
    subtreeBounds(transform_.matrix(), &minx, nullptr, &maxx, nullptr);
    return maxx < minx ? 0 : maxx - minx;
}

float Sprite::getHeight() const
{
    float miny, maxy;
    subtreeBounds(transform_.matrix(), nullptr, &miny, nullptr, &maxy);
    return maxy < miny ? 0 : maxy - miny;
}

bool Sprite::hitTestPoint(float x, float y) const
{
    float px, py;
    // Tests the point against the axis-aligned local bounding box of the whole subtree, not
    // against the drawn shapes.
    globalToLocal(x, y, &px, &py);
    float minx, miny, maxx, maxy;
    localBounds(&minx, &miny, &maxx, &maxy);
    return minx <= px && px <= maxx && miny <= py && py <= maxy;
}

// ---- colour, blending

ColorTransform& Sprite::colorTransformRecord()
{
    // Allocated on first use by any setter or getter here. From then on, draw treats the sprite as
    // coloured and multiplies by its transform on every frame.
    if (!colorTransform_)
        colorTransform_ = new ColorTransform;
    return *colorTransform_;
}

void Sprite::setColorTransform(const ColorTransform& colorTransform)
{
    colorTransformRecord() = colorTransform;
}

const ColorTransform& Sprite::colorTransform()
{
    return colorTransformRecord();
}

void Sprite::setRedMultiplier(float v) { colorTransformRecord().redMultiplier = v; }
void Sprite::setGreenMultiplier(float v) { colorTransformRecord().greenMultiplier = v; }
void Sprite::setBlueMultiplier(float v) { colorTransformRecord().blueMultiplier = v; }
void Sprite::setAlphaMultiplier(float v) { colorTransformRecord().alphaMultiplier = v; }
float Sprite::getRedMultiplier() { return colorTransformRecord().redMultiplier; }
float Sprite::getGreenMultiplier() { return colorTransformRecord().greenMultiplier; }
float Sprite::getBlueMultiplier() { return colorTransformRecord().blueMultiplier; }
float Sprite::getAlphaMultiplier() { return colorTransformRecord().alphaMultiplier; }

// Stored as ints so that -1 can mean none; an unknown code stores GL_ZERO.
void Sprite::setBlendFunc(int sourceCode, int destinationCode)
{
    blendSource_ = static_cast<int>(blendFactor(sourceCode));
    blendDestination_ = static_cast<int>(blendFactor(destinationCode));
}

void Sprite::clearBlendFunc()
{
    blendSource_ = blendDestination_ = -1;
}

// ---- rotation, anchor, scale

void Sprite::setRotation(float degrees)
{
    transform_.setRotation(degrees);
    // Without a scale offset, the anchor reference is recomputed only when there is an anchor. An
    // offset left by setScale2 is dropped first, and the reference is then recomputed from the
    // plain anchor fraction.
    if (anchorOffsetX_ == 0 && anchorOffsetY_ == 0) {
        reapplyAnchor();
    } else {
        anchorOffsetX_ = anchorOffsetY_ = 0;
        updateAnchorReference();
    }
}

void Sprite::setAnchorPoint2(float x, float y)
{
    if (x == anchorX_ && y == anchorY_)
        return;
    anchorOffsetX_ = anchorOffsetY_ = 0;
    anchorX_ = x;
    anchorY_ = y;
    // An anchor within 1e-8 of zero turns anchoring off and puts the reference point back at the
    // origin.
    if (std::fabs(x) < 1e-8 && std::fabs(y) < 1e-8) {
        hasAnchor_ = false;
        transform_.setRefXY(0, 0);
    } else {
        updateAnchorReference();
        hasAnchor_ = true;
    }
}

void Sprite::getAnchorPoint2(float* x, float* y) const
{
    if (x)
        *x = anchorX_;
    if (y)
        *y = anchorY_;
}

void Sprite::updateAnchorReference()
{
    float minx, miny, maxx, maxy;
    localBounds(&minx, &miny, &maxx, &maxy);
    // The reference is the offset plus the anchor fraction of the local width or height, with
    // empty bounds counting as 0: bounds 0 to 200 with anchor 0.5 and no offset give 100.
    transform_.setRefXY(anchorOffsetX_ + anchorX_ * std::max(0.0f, maxx - minx),
                        anchorOffsetY_ + anchorY_ * std::max(0.0f, maxy - miny));
}

void Sprite::reapplyAnchor()
{
    if (hasAnchor_)
        updateAnchorReference();
}

void Sprite::setScale2(float sx, float sy)
{
    float minx, miny, maxx, maxy;
    localBounds(&minx, &miny, &maxx, &maxy);
    const float w = std::max(0.0f, maxx - minx);
    const float h = std::max(0.0f, maxy - miny);
    // The offset is anchor × w / s − anchor × w, and 0 for a zero scale. With w 100, anchorX 0.5
    // and sx 2, that is 25 − 50 = −25, so the reference becomes −25 + 50 = 25.
    anchorOffsetX_ = sx == 0 ? 0 : anchorX_ * w / sx - anchorX_ * w;
    anchorOffsetY_ = sy == 0 ? 0 : anchorY_ * h / sy - anchorY_ * h;
    transform_.setScaleXY(sx, sy);
    updateAnchorReference();
}

// ---- named parameters

void Sprite::set(const char* param, float value, GStatus* status)
{
    set(StringId::instance().id(param), value, status);
}

float Sprite::get(const char* param, GStatus* status)
{
    return get(StringId::instance().id(param), status);
}

void Sprite::set(int param, float value, GStatus* status)
{
    // Unknown ids set status 2008 and change nothing. kScale, kScaleX and kScaleY set the
    // transform directly, without setScale2's anchor offsets.
    switch (param) {
    case kX: transform_.setX(value); break;
    case kY: transform_.setY(value); break;
    case kRotation: setRotation(value); break;
    case kScale:
        transform_.setScaleXY(value, value);
        break;
    case kScaleX:
        transform_.setScaleX(value);
        break;
    case kScaleY:
        transform_.setScaleY(value);
        break;
    case kAnchorX2: setAnchorPoint2(value, anchorY_); break;
    case kAnchorY2: setAnchorPoint2(anchorX_, value); break;
    case kRefX:
        transform_.setRefX(value);
        break;
    case kRefY:
        transform_.setRefY(value);
        break;
    case kAlpha: setAlpha(value); break;
    case kRedMultiplier: setRedMultiplier(value); break;
    case kGreenMultiplier: setGreenMultiplier(value); break;
    case kBlueMultiplier: setBlueMultiplier(value); break;
    case kAlphaMultiplier: setAlphaMultiplier(value); break;
    default:
        if (status)
            *status = GStatus(2008, "param");
        break;
    }
}

float Sprite::get(int param, GStatus* status)
{
    switch (param) {
    case kX: return transform_.x();
    case kY: return transform_.y();
    case kRotation: return transform_.rotation();
    case kScaleX: return transform_.scaleX();
    case kScaleY: return transform_.scaleY();
    case kAnchorX2: return anchorX_;
    case kAnchorY2: return anchorY_;
    case kRefX: return transform_.refX();
    case kRefY: return transform_.refY();
    case kAlpha: return alpha_;
    case kRedMultiplier: return getRedMultiplier();
    case kGreenMultiplier: return getGreenMultiplier();
    case kBlueMultiplier: return getBlueMultiplier();
    case kAlphaMultiplier: return getAlphaMultiplier();
    default: // "scale" has no single value to read
        if (status)
            *status = GStatus(2008, "param");
        return 0;
    }
}

// ---- drawing

void Sprite::draw(const Matrix& parentMatrix, float sx, float sy, float ex, float ey)
{
    // World matrices are set before the walk: this sprite's from the parent's, then those of its
    // visible descendants.
    worldMatrix_ = parentMatrix * transform_.matrix();
    updateDescendantWorldMatrices(true);

    // One batching walk covers the whole tree; a draw started inside it nests in the same walk.
    oglBatchBegin();
    PooledStack<DrawStack> stack(drawStackPool());
    stack->emplace_back(this, false);
    while (!stack->empty()) {
        const auto [r, after] = stack->back();
        stack->pop_back();

        // Coloured means a colour transform exists or alpha is not 1; the same test at the after
        // entry decides whether to pop.
        const bool colored = r->colorTransform_ != nullptr || r->alpha_ != 1;
        if (after) {
            if (colored)
                colorStackPop();
            if (r->blendSource_ != -1)
                blendStackPop();
            continue;
        }
        // A hidden sprite is skipped along with its subtree and gets no after entry, so nothing is
        // popped for it.
        if (!r->visible_)
            continue;

        oglLoadMatrix(r->worldMatrix_.data());
        if (colored) {
            // The colour stack is multiplied by the transform's multipliers, with the alpha
            // multiplier times alpha_. With no transform only alpha applies, so alpha 0.5 halves
            // the alpha.
            colorStackPush();
            const ColorTransform* ct = r->colorTransform_;
            if (ct)
                colorStackMultiply(ct->redMultiplier, ct->greenMultiplier, ct->blueMultiplier,
                                   ct->alphaMultiplier * r->alpha_);
            else
                colorStackMultiply(1, 1, 1, r->alpha_);
        }
        if (r->blendSource_ != -1) {
            blendStackPush();
            blendStackSet(static_cast<GLenum>(r->blendSource_), static_cast<GLenum>(r->blendDestination_));
        }
        r->drawSelf(r->worldMatrix_, sx, sy, ex, ey);
        stack->emplace_back(r, true);
        // The after entry sits beneath the children, so its pops come once the whole subtree is
        // drawn. Children go in reversed, so the first child is drawn first, under its later
        // siblings.
        for (auto it = r->children_.rbegin(); it != r->children_.rend(); ++it)
            stack->emplace_back(*it, false);
    }
    oglBatchEnd();
}
