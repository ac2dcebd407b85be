#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "colutil.h"
#include "eventdispatcher.h"

class Application;
class ColSprite;
class Sprite;

// A query range around a point.
struct ColRange
{
    enum Type { kNone = 0, kRadius = 1, kRectangle = 2, kSector = 3 };
    int type = kNone;
    float radius = 0; // half side of a square; a sector's reach
    float angle = 0;  // radians: the rectangle's rotation, the sector's opening
    float width = 0, height = 0;
    Point2d dir;      // the sector's direction, used as given
};

struct ColRaycastHit
{
    bool hit = false;
    ColSprite* sprite = nullptr;
    float hitX = 0, hitY = 0, normalX = 0, normalY = 0;
};

// Gathers collision sprites into 32 groups. An update sorts the members into
// on and off screen by the view grown by 200 (showing and hiding them, and
// noting who wants script callbacks), then tests every enabled group pair
// and leaves the collisions on the sprites. The world holds one reference
// per member; its working lists hold plain pointers and keep their storage.
class ColWorld : public EventDispatcher
{
public:
    static const int kGroups = 32;

    explicit ColWorld(Application* application);
    ~ColWorld() override;

    Application* application() const { return application_; }

    void addSprite(ColSprite* sprite);
    void removeSprite(ColSprite* sprite);
    const std::vector<ColSprite*>& sprites() const { return sprites_; }

    void setSpriteCollision(ColSprite* sprite, bool on);
    void setSpriteGroup(ColSprite* sprite, int group);
    void setSpriteGroupMask(ColSprite* sprite, int group, bool on);
    void setSpriteAllGroupMask(ColSprite* sprite, bool on);

    // Matrix setters; every call rebuilds the pair list, which stays empty
    // until the first one.
    void enableCollisionGroupToGroup(int g, int h, bool on);
    void setAllCollisionGroupToGroup(bool on);
    const std::vector<std::pair<int, int>>& pairList() const { return pairList_; }

    // Ignored when all four values lie within 100 of the current view.
    void setView(float minX, float minY, float maxX, float maxY);
    const float* view() const { return view_; }
    const float* classificationRect() const { return classificationRect_; }

    // Classification, then the collision pass; bounds relative to rel.
    void updateWorld(const Sprite* rel);
    int checkCounter() const { return checkCounter_; }

    // Filled by the classification; the binder empties newlyShownList after
    // its callbacks.
    const std::vector<ColSprite*>& offScreenList() const { return offScreenList_; }
    const std::vector<ColSprite*>& onScreenList() const { return onScreenList_; }
    std::vector<ColSprite*>& newlyShownList() { return newlyShownList_; }
    const std::vector<ColSprite*>& groupList(int group) const { return groupLists_[group]; }

    static bool testRange(float minX, float minY, float maxX, float maxY, float x, float y, const ColRange& range);

    // Queries over the group lists (on-screen, collision-enabled members) in
    // the order of groups, by the bounds of the last update. A sprite passes
    // when include is 0 or shares a bit with its custom properties, and
    // exclude is 0 or shares none. The list results live in the world until
    // its next query.
    const std::vector<ColSprite*>& getInRange(const std::vector<int>& groups, float x, float y, const ColRange& range,
                                              uint32_t include, uint32_t exclude);
    const std::vector<ColSprite*>& getInRect(const std::vector<int>& groups, float minX, float minY, float maxX,
                                             float maxY, uint32_t include, uint32_t exclude);
    ColSprite* getNearestInRange(const std::vector<int>& groups, float x, float y, const ColRange& range,
                                 uint32_t include, uint32_t exclude) const;
    ColSprite* getNearest(const std::vector<int>& groups, float x, float y, uint32_t include,
                          uint32_t exclude) const;
    ColRaycastHit raycast(const std::vector<int>& groups, float x1, float y1, float x2, float y2, uint32_t include,
                          uint32_t exclude) const;

    // Set by the binder while it runs an update and its callbacks, so that a
    // callback cannot start another update of this world.
    bool updating() const { return updating_; }
    void setUpdating(bool on) { updating_ = on; }

private:
    void addToGroupList(ColSprite* sprite);
    void removeFromGroupList(ColSprite* sprite);
    void rebuildPairList();
    void classify(const Sprite* rel);
    void collide(const Sprite* rel);
    // Calls f(sprite) for every member of the listed groups that passes the
    // masks.
    template <class F>
    void scan(const std::vector<int>& groups, uint32_t include, uint32_t exclude, F&& f) const;

    Application* application_;
    std::vector<ColSprite*> sprites_;
    std::vector<ColSprite*> offScreenList_;
    std::vector<ColSprite*> onScreenList_;
    std::vector<ColSprite*> newlyShownList_;
    std::vector<ColSprite*> groupLists_[kGroups];
    uint32_t enableMatrix_[kGroups];
    std::vector<std::pair<int, int>> pairList_;
    int checkCounter_;
    float view_[4];
    float classificationRect_[4];
    std::vector<ColSprite*> queryResult_;
    bool updating_;
};
