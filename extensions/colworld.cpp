/*
 * Keeps the sprites of one collision world and runs their pairwise tests. The world holds one
 * reference for each member. Members that are collision-enabled and marked on screen also sit in
 * the list of their group, and only those lists are tested or queried. rebuildPairList expands the
 * group-to-group enable matrix into ordered group pairs. An update first classifies every member
 * against the view widened by kMargin, moving sprites onto or off the group lists and gathering
 * callback lists. It then advances the check counter and tests each enabled pair by boxes and then
 * exactly, storing each hit on both sprites; queries read the bounds cached by that pass.
 */
#include "colworld.h"

#include <algorithm>
#include <cmath>

#include "colgeom.h"
#include "colsprite.h"

namespace {

const float kMargin = 200;       // the classification reaches this far beyond the view
const float kViewTolerance = 100; // smaller view changes are ignored
const int kLastCounter = 16777214;

bool validGroup(int g)
{
    // Sprites in any other group, such as -1, are kept out of every group list, so they never
    // collide and never appear in queries.
    return g >= 0 && g < ColWorld::kGroups;
}

bool boxesOverlap(float aMinX, float aMinY, float aMaxX, float aMaxY, float bMinX, float bMinY, float bMaxX,
                  float bMaxY)
{
    // Touching edges count: a box ending at x = 5 overlaps one starting at x = 5.
    return !(aMaxX < bMinX || aMaxY < bMinY || aMinX > bMaxX || aMinY > bMaxY);
}

} // namespace

ColWorld::ColWorld(Application* application)
    : application_(application), checkCounter_(1), updating_(false)
{
    // Every group starts enabled against every group.
    std::fill(std::begin(enableMatrix_), std::end(enableMatrix_), 0xFFFFFFFFu);
    view_[0] = view_[1] = 0;
    // The first view is (0,0) to (1,1), so the classification rect starts at (-200,-200) to
    // (201,201).
    view_[2] = view_[3] = 1;
    classificationRect_[0] = view_[0] - kMargin;
    classificationRect_[1] = view_[1] - kMargin;
    classificationRect_[2] = view_[2] + kMargin;
    classificationRect_[3] = view_[3] + kMargin;
    // pairList_ starts empty, so collide tests nothing until enableCollisionGroupToGroup or
    // setAllCollisionGroupToGroup rebuilds it; the reserve covers the most pairs a rebuild can
    // make.
    pairList_.reserve(kGroups * kGroups);
}

ColWorld::~ColWorld()
{
    for (ColSprite* sprite : sprites_) {
        // Detaches each sprite and drops the world's reference; the group lists go with the world
        // itself.
        sprite->setWorld(nullptr);
        sprite->unref();
    }
}

// ---- membership

void ColWorld::addSprite(ColSprite* sprite)
{
    // Holds the sprite while its old world drops that world's reference, which could otherwise be
    // the last. A sprite already in this world is removed and appended again, so it is listed
    // once.
    sprite->ref();
    if (ColWorld* old = sprite->world())
        old->removeSprite(sprite);
    sprite->setWorld(this);
    sprites_.push_back(sprite);
    // One of these two references stays as the membership reference, later dropped by removeSprite
    // or the destructor; the other is released at the end.
    sprite->ref();
    // Only enabled sprites already marked on screen go on a group list now; others wait for
    // classify.
    if (sprite->collisionEnabled() && sprite->onScreen())
        addToGroupList(sprite);
    sprite->unref();
}

void ColWorld::removeSprite(ColSprite* sprite)
{
    // The group list is cleared first, while the flags still show the sprite is on it.
    if (sprite->collisionEnabled() && sprite->onScreen())
        removeFromGroupList(sprite);
    auto it = std::find(sprites_.begin(), sprites_.end(), sprite);
    // A sprite that is not a member returns here without an unref, keeping its count balanced.
    if (it == sprites_.end())
        return;
    sprite->setWorld(nullptr);
    sprites_.erase(it);
    sprite->unref();
}

void ColWorld::addToGroupList(ColSprite* sprite)
{
    const int g = sprite->collisionGroup();
    if (validGroup(g))
        groupLists_[g].push_back(sprite);
}

void ColWorld::removeFromGroupList(ColSprite* sprite)
{
    const int g = sprite->collisionGroup();
    if (!validGroup(g))
        return;
    auto& list = groupLists_[g];
    auto it = std::find(list.begin(), list.end(), sprite);
    if (it != list.end())
        list.erase(it);
}

// ---- member settings

void ColWorld::setSpriteCollision(ColSprite* sprite, bool on)
{
    // Calls for another world's sprite or with the current value are ignored, so a repeated call
    // cannot list a sprite twice.
    if (sprite->world() != this || sprite->collisionEnabled() == on)
        return;
    sprite->setCollisionEnabled(on);
    // An off-screen sprite only changes its flag; classify puts it on a list once it comes into
    // range.
    if (sprite->onScreen()) {
        if (on)
            addToGroupList(sprite);
        else
            removeFromGroupList(sprite);
    }
}

void ColWorld::setSpriteGroup(ColSprite* sprite, int group)
{
    // While collision is off nothing is done, not even recording the new group.
    if (!sprite->collisionEnabled() || sprite->world() != this)
        return;
    // The order matters: removeFromGroupList looks the sprite up by its current group, so it must
    // run before the group changes.
    if (sprite->onScreen())
        removeFromGroupList(sprite);
    sprite->setCollisionGroup(group);
    if (sprite->onScreen())
        addToGroupList(sprite);
}

void ColWorld::setSpriteGroupMask(ColSprite* sprite, int group, bool on)
{
    // No list update is needed, since collide reads masks afresh on each pass.
    if (sprite->world() == this)
        sprite->setCollisionGroupMaskBit(group, on);
}

void ColWorld::setSpriteAllGroupMask(ColSprite* sprite, bool on)
{
    if (sprite->world() == this)
        sprite->setCollisionGroupMask(on ? 0xFFFFFFFFu : 0);
}

// ---- enable matrix

void ColWorld::enableCollisionGroupToGroup(int g, int h, bool on)
{
    if (validGroup(g) && validGroup(h)) {
        if (on) {
            // Both rows change, so the matrix stays symmetric.
            enableMatrix_[g] |= colutil_bit(h);
            enableMatrix_[h] |= colutil_bit(g);
        } else {
            enableMatrix_[g] &= ~colutil_bit(h);
            enableMatrix_[h] &= ~colutil_bit(g);
        }
    }
    // The pair list is rebuilt even when a group was invalid and nothing changed.
    rebuildPairList();
}

void ColWorld::setAllCollisionGroupToGroup(bool on)
{
    std::fill(std::begin(enableMatrix_), std::end(enableMatrix_), on ? 0xFFFFFFFFu : 0);
    rebuildPairList();
}

void ColWorld::rebuildPairList()
{
    // Both orders of two different groups: such pairs are tested twice.
    pairList_.clear();
    // With every bit set this gives kGroups squared pairs, each (g, g) included once.
    for (int g = 0; g < kGroups; ++g)
        for (int h = 0; h < kGroups; ++h)
            if (enableMatrix_[g] & colutil_bit(h))
                pairList_.emplace_back(g, h);
}

void ColWorld::setView(float minX, float minY, float maxX, float maxY)
{
    const float v[4] = {minX, minY, maxX, maxY};
    // The call is ignored only when all four edges moved less than kViewTolerance from the stored
    // view, not from the last call: two moves of 60 in x leave the first ignored, but the second,
    // 120 away, is taken.
    bool near = true;
    for (int i = 0; i < 4; ++i)
        near = near && std::fabs(v[i] - view_[i]) < kViewTolerance;
    if (near)
        return;
    std::copy(v, v + 4, view_);
    classificationRect_[0] = minX - kMargin;
    classificationRect_[1] = minY - kMargin;
    classificationRect_[2] = maxX + kMargin;
    classificationRect_[3] = maxY + kMargin;
}

// ---- update

void ColWorld::updateWorld(const Sprite* rel)
{
    // Classification must come first: it reads the bounds cached under the current counter, which
    // collide then advances.
    classify(rel);
    collide(rel);
}

void ColWorld::classify(const Sprite* rel)
{
    // All three callback lists are rebuilt on every pass.
    offScreenList_.clear();
    onScreenList_.clear();
    newlyShownList_.clear();

    const float* r = classificationRect_;
    for (ColSprite* s : sprites_) {
        // The counter is not advanced yet: normally these are the bounds the
        // last collision pass cached.
        float minX, minY, maxX, maxY;
        s->getBounds(checkCounter_, rel, &minX, &minY, &maxX, &maxY);
        const uint32_t flags = s->callbackFlags();
        if (!boxesOverlap(minX, minY, maxX, maxY, r[0], r[1], r[2], r[3])) {
            // Only enabled sprites switch state; a disabled sprite keeps its on-screen and visible
            // flags, since it is on no group list.
            if (s->onScreen() && s->collisionEnabled()) {
                removeFromGroupList(s);
                s->setOnScreen(false);
                s->setVisible(false);
            }
            // Off-screen callbacks are gathered whether or not collision is enabled.
            if (flags & ColSprite::kHasOnUpdateOffScreen)
                offScreenList_.push_back(s);
        } else {
            if (!s->onScreen() && s->collisionEnabled()) {
                addToGroupList(s);
                s->setOnScreen(true);
                s->setVisible(true);
            }
            if (flags & ColSprite::kOnShownPending) {
                newlyShownList_.push_back(s);
                // The pending flag is cleared once queued, so a sprite enters newlyShownList_ once
                // each time that flag is set.
                s->setCallbackFlags(flags & ~ColSprite::kOnShownPending);
            }
            if (flags & ColSprite::kHasOnUpdateOnScreen)
                onScreenList_.push_back(s);
        }
    }
}

void ColWorld::collide(const Sprite* rel)
{
    // Wraps from kLastCounter back to 1, so the counter runs from 1 to kLastCounter and is never
    // 0.
    checkCounter_ = checkCounter_ > kLastCounter - 1 ? 1 : checkCounter_ + 1;
    // Every member's results are cleared, off-screen ones too, so results never outlive one pass.
    for (ColSprite* s : sprites_)
        s->clearCollisionResults();

    for (const auto& [g, h] : pairList_) {
        const auto& A = groupLists_[g];
        const auto& B = groupLists_[h];
        if (A.empty() || B.empty())
            continue;
        const uint32_t bitG = colutil_bit(g), bitH = colutil_bit(h);
        const size_t nA = A.size(), nB = B.size();
        for (size_t i = 0; i < nA; ++i) {
            ColSprite* a = A[i];
            // Both sides must accept each other: a needs bit h in its mask and b needs bit g, so a
            // in group 1 with bit 2 set still skips a b in group 2 whose mask lacks bit 1.
            if (!(a->collisionGroupMask() & bitH))
                continue;
            float aMinX, aMinY, aMaxX, aMaxY;
            bool aBounds = false;
            // Within one group j starts past i, so each pair is tested once and no sprite meets
            // itself.
            for (size_t j = g == h ? i + 1 : 0; j < nB; ++j) {
                ColSprite* b = B[j];
                if (!(b->collisionGroupMask() & bitG))
                    continue;
                // The bounds of a are fetched only once some b passes the mask test, then reused
                // for the rest of the row.
                if (!aBounds) {
                    a->getBounds(checkCounter_, rel, &aMinX, &aMinY, &aMaxX, &aMaxY);
                    aBounds = true;
                }
                float bMinX, bMinY, bMaxX, bMaxY;
                b->getBounds(checkCounter_, rel, &bMinX, &bMinY, &bMaxX, &bMaxY);
                if (!boxesOverlap(aMinX, aMinY, aMaxX, aMaxY, bMinX, bMinY, bMaxX, bMaxY))
                    continue;
                ColResult result;
                // One call decides the contact, and the same result is stored on both sprites.
                if (a->collideWith(b, &result)) {
                    a->addCollisionResult(result);
                    b->addCollisionResult(result);
                }
            }
        }
    }
}

// ---- queries

bool ColWorld::testRange(float minX, float minY, float maxX, float maxY, float x, float y, const ColRange& range)
{
    switch (range.type) {
    case ColRange::kRadius:
        // A radius range is tested as a square of side 2r, so corners count: with r = 10 at the
        // origin, a box from (8,8) to (9,9) passes though it lies about 11.3 away.
        return boxesOverlap(minX, minY, maxX, maxY, x - range.radius, y - range.radius, x + range.radius,
                            y + range.radius);
    case ColRange::kRectangle:
        // A near-zero angle uses the cheaper axis-aligned test; otherwise the sprite's unrotated
        // box is tested against the rotated rectangle.
        if (std::fabs(range.angle) < 1e-8f)
            return boxesOverlap(minX, minY, maxX, maxY, x - range.width / 2, y - range.height / 2,
                                x + range.width / 2, y + range.height / 2);
        return colgeom_orientedBoxesOverlap((minX + maxX) / 2, (minY + maxY) / 2, maxX - minX, maxY - minY, 0, x, y,
                                            range.width, range.height, range.angle);
    case ColRange::kSector: {
        const float cx = (minX + maxX) / 2, cy = (minY + maxY) / 2;
        // Direction from the point to the box center, scaled to length 1.
        float vx = cx - x, vy = cy - y;
        colgeom_setLength(vx, vy, 1);
        const float along = vx * static_cast<float>(range.dir.x) + vy * static_cast<float>(range.dir.y);
        // The center is inside the cone when its cosine to dir is at least cos(angle/2); an angle
        // of pi/2 needs about 0.707.
        if (along < std::cos(range.angle / 2))
            return false;
        const float halfDiagonal = colgeom_length((maxX - minX) / 2, (maxY - minY) / 2);
        // The box passes when its center is within radius plus half its diagonal, so a large box
        // just past the radius still counts.
        return colgeom_distance(x, y, cx, cy) <= range.radius + halfDiagonal;
    }
    default:
        // Unknown range types match nothing.
        return false;
    }
}

template <class F>
void ColWorld::scan(const std::vector<int>& groups, uint32_t include, uint32_t exclude, F&& f) const
{
    // Only group lists are scanned, so disabled or off-screen sprites are never found; a group
    // named twice is scanned twice.
    for (int g : groups) {
        if (!validGroup(g))
            continue;
        for (ColSprite* s : groupLists_[g]) {
            // A zero include or exclude mask turns that filter off.
            if (include && !s->hasCustomProperty(include))
                continue;
            if (exclude && s->hasCustomProperty(exclude))
                continue;
            f(s);
        }
    }
}

const std::vector<ColSprite*>& ColWorld::getInRange(const std::vector<int>& groups, float x, float y,
                                                    const ColRange& range, uint32_t include, uint32_t exclude)
{
    // The returned list is a member reused by getInRange and getInRect, so the next call replaces
    // what an earlier caller holds.
    queryResult_.clear();
    scan(groups, include, exclude, [&](ColSprite* s) {
        float minX, minY, maxX, maxY;
        // These are the bounds cached by the last pass, not current positions.
        s->getCachedBounds(&minX, &minY, &maxX, &maxY);
        if (testRange(minX, minY, maxX, maxY, x, y, range))
            queryResult_.push_back(s);
    });
    return queryResult_;
}

const std::vector<ColSprite*>& ColWorld::getInRect(const std::vector<int>& groups, float minX, float minY,
                                                   float maxX, float maxY, uint32_t include, uint32_t exclude)
{
    queryResult_.clear();
    scan(groups, include, exclude, [&](ColSprite* s) {
        float bMinX, bMinY, bMaxX, bMaxY;
        s->getCachedBounds(&bMinX, &bMinY, &bMaxX, &bMaxY);
        if (boxesOverlap(bMinX, bMinY, bMaxX, bMaxY, minX, minY, maxX, maxY))
            queryResult_.push_back(s);
    });
    return queryResult_;
}

ColSprite* ColWorld::getNearestInRange(const std::vector<int>& groups, float x, float y, const ColRange& range,
                                       uint32_t include, uint32_t exclude) const
{
    ColSprite* nearest = nullptr;
    float best = 0;
    scan(groups, include, exclude, [&](ColSprite* s) {
        float minX, minY, maxX, maxY;
        s->getCachedBounds(&minX, &minY, &maxX, &maxY);
        if (!testRange(minX, minY, maxX, maxY, x, y, range))
            return;
        // Distance is to the box center, squared; with the strict comparison the first sprite
        // found wins a tie.
        const float d = colgeom_distanceSquared(x, y, (minX + maxX) / 2, (minY + maxY) / 2);
        if (!nearest || d < best) {
            nearest = s;
            best = d;
        }
    });
    return nearest;
}

ColSprite* ColWorld::getNearest(const std::vector<int>& groups, float x, float y, uint32_t include,
                                uint32_t exclude) const
{
    ColSprite* nearest = nullptr;
    float best = 0;
    scan(groups, include, exclude, [&](ColSprite* s) {
        float minX, minY, maxX, maxY;
        s->getCachedBounds(&minX, &minY, &maxX, &maxY);
        // Works like getNearestInRange without the range test.
        const float d = colgeom_distanceSquared(x, y, (minX + maxX) / 2, (minY + maxY) / 2);
        if (!nearest || d < best) {
            nearest = s;
            best = d;
        }
    });
    return nearest;
}

ColRaycastHit ColWorld::raycast(const std::vector<int>& groups, float x1, float y1, float x2, float y2,
                                uint32_t include, uint32_t exclude) const
{
    // With no hit the default-constructed result is returned.
    ColRaycastHit result;
    float best = 0;
    scan(groups, include, exclude, [&](ColSprite* s) {
        float minX, minY, maxX, maxY, hx, hy, nx, ny;
        s->getCachedBounds(&minX, &minY, &maxX, &maxY);
        if (!colgeom_segmentRectHit(minX, minY, maxX, maxY, x1, y1, x2, y2, &hx, &hy, &nx, &ny))
            return;
        // The hit nearest the segment's start wins.
        const float d = colgeom_distanceSquared(x1, y1, hx, hy);
        if (!result.hit || d < best) {
            result = {true, s, hx, hy, nx, ny};
            best = d;
        }
    });
    return result;
}
