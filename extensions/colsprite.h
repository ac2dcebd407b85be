#pragma once

#include <cstdint>
#include <vector>

#include "graphicsbase.h"
#include "sprite.h"

class ColWorld;
class ColSprite;

// One collision of the last world update. Stored on a sprite, the first
// sprite is always the other party. Rectangle-against-rectangle contacts
// name no sprite at all.
struct ColResult
{
    ColSprite* other = nullptr;
    ColSprite* self = nullptr;
    float x = 0, y = 0;
    bool hasNormal = false;
    float normalX = 0, normalY = 0;
};

struct ColResultSortItem
{
    const ColResult* entry;
    float distance; // squared

    static bool sortDistAsc(const ColResultSortItem& a, const ColResultSortItem& b) { return a.distance < b.distance; }
    static bool sortDistDesc(const ColResultSortItem& a, const ColResultSortItem& b) { return a.distance > b.distance; }
};

// A sprite that can belong to a collision world: a collision bound (a
// rectangle or a sweep line), its group, group mask and switch, 32 free
// property bits for query filters, bounds cached per world update, the
// collisions of the last update and an optional drawing of its bound.
class ColSprite : public Sprite
{
public:
    // Callback flags, set by the world's binder from the sprite's table.
    enum
    {
        kOnShownPending = 1,
        kHasOnUpdateOnScreen = 2,
        kHasOnUpdateOffScreen = 4,
    };

    // The bound, in the coordinates of the sprite's parent.
    class UserBound
    {
    public:
        enum Kind { kRect = 0, kSweepLine = 1 };
        explicit UserBound(Kind kind) : kind(kind) {}
        virtual ~UserBound() = default;
        virtual void getBounds(ColSprite* sprite, float* minX, float* minY, float* maxX, float* maxY) = 0;
        const Kind kind;
    };

    // A rectangle in the sprite's own coordinates, mapped through its
    // transform.
    class UserBoundRect : public UserBound
    {
    public:
        UserBoundRect(float x0, float y0, float width, float height)
            : UserBound(kRect), x0(x0), y0(y0), width(width), height(height) {}
        void getBounds(ColSprite* sprite, float* minX, float* minY, float* maxX, float* maxY) override;
        float x0, y0, width, height;
    };

    // The segment the sprite's position swept since the bounds were last
    // computed (once per world update), pushed outward at both ends by
    // extension.
    class UserBoundSweepLine : public UserBound
    {
    public:
        explicit UserBoundSweepLine(float extension) : UserBound(kSweepLine), extension(extension) {}
        void getBounds(ColSprite* sprite, float* minX, float* minY, float* maxX, float* maxY) override;
        bool hasPrevious = false;
        float previousX = 0, previousY = 0;
        float x1 = 0, y1 = 0, x2 = 0, y2 = 0;
        float extension;
    };

    explicit ColSprite(Application* application);
    ~ColSprite() override;

    void drawSelf(const Matrix& worldMatrix, float sx, float sy, float ex, float ey) override;

    // Bounds for world update stamp, relative to rel (user bounds ignore
    // rel); computed at most once per stamp, or once only with static bounds.
    // Inline: the collision pass asks for every candidate pair.
    void getBounds(int stamp, const Sprite* rel, float* minX, float* minY, float* maxX, float* maxY)
    {
        if (staticBounds_ ? boundsStamp_ == -1 : boundsStamp_ != stamp)
            computeBounds(stamp, rel);
        getCachedBounds(minX, minY, maxX, maxY);
    }
    // The bounds last computed, whatever their stamp.
    void getCachedBounds(float* minX, float* minY, float* maxX, float* maxY) const
    {
        *minX = minX_;
        *minY = minY_;
        *maxX = maxX_;
        *maxY = maxY_;
    }

    // The precise test against other, after the boxes overlapped; fills out
    // on a contact.
    bool collideWith(ColSprite* other, ColResult* out) const;

    void addCollisionResult(const ColResult& result);
    void clearCollisionResults() { resultCount_ = 0; }
    int collisionResultCount() const { return resultCount_; }
    // The entry, or an empty one for an index out of range.
    const ColResult& getCollisionResult(int index) const;

    void setRectBound(float cx, float cy, float width, float height);
    void setSweepLineBound(float extension);
    const UserBound* userBound() const { return userBound_; }

    bool hasCustomProperty(uint32_t mask) const { return (customProperties_ & mask) != 0; }
    uint32_t customProperties() const { return customProperties_; }
    // Bits outside 0 to 31 change nothing.
    void setCustomProperty(int bit, bool on);

    void setDebugDraw(bool on) { debugDraw_ = on; }
    void setStaticBounds(bool on);

    ColWorld* world() const { return world_; }
    void setWorld(ColWorld* world) { world_ = world; }
    bool onScreen() const { return onScreen_; }
    void setOnScreen(bool on) { onScreen_ = on; }
    uint32_t callbackFlags() const { return callbackFlags_; }
    void setCallbackFlags(uint32_t flags) { callbackFlags_ = flags; }

    bool collisionEnabled() const { return collisionEnabled_; }
    void setCollisionEnabled(bool on) { collisionEnabled_ = on; }
    int collisionGroup() const { return collisionGroup_; }
    void setCollisionGroup(int group) { collisionGroup_ = group; }
    uint32_t collisionGroupMask() const { return collisionGroupMask_; }
    void setCollisionGroupMask(uint32_t mask) { collisionGroupMask_ = mask; }
    // Bits outside 0 to 31 change nothing.
    void setCollisionGroupMaskBit(int group, bool on);

private:
    void computeBounds(int stamp, const Sprite* rel);

    GraphicsBase debugGraphics_;
    bool debugDraw_;
    uint32_t customProperties_;
    bool staticBounds_;
    uint32_t callbackFlags_;
    bool onScreen_;
    ColWorld* world_; // not a reference: the world holds one on its members
    bool collisionEnabled_;
    int collisionGroup_;
    uint32_t collisionGroupMask_;
    int boundsStamp_;
    float minX_, minY_, maxX_, maxY_;
    UserBound* userBound_;
    // Grows geometrically and keeps its storage; resultCount_ entries are
    // live.
    std::vector<ColResult> results_;
    int resultCount_;
};
