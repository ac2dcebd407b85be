/*
 * Tests ColWorld and ColSprite directly in C++: the fixture builds a root sprite and a world with
 * a wide view, hands out sprites with rectangle or sweep-line bounds, and runs updates relative to
 * root. A sweep line covers the path between two updates, so collision tests move sweepers between
 * two update() calls. The tests check which group pairs are tested and what results record, bounds
 * caching, classification and group lists, view thresholds, membership and reference counts, and
 * the range, nearest and raycast queries.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

#include "application.h"
#include "colsprite.h"
#include "colworld.h"

namespace {

class ColWorldTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        root = new Sprite(&app);
        world = new ColWorld(&app);
        world->setView(-1000, -1000, 1000, 1000);
    }

    void TearDown() override
    {
        // The world goes first: its unref releases its members, after which each sprite still
        // holds the fixture's own reference, dropped next.
        world->unref();
        for (ColSprite* s : own)
            s->unref();
        root->unref();
    }

    ColSprite* sprite(int group)
    {
        auto* s = new ColSprite(&app);
        own.push_back(s);
        s->setCollisionGroup(group);
        return s;
    }

    // A member with a rectangle bound covering the given box.
    ColSprite* box(int group, float minX, float minY, float maxX, float maxY)
    {
        ColSprite* s = sprite(group);
        // setRectBound takes a centre and size, so box(1, 0, 0, 10, 10) becomes centre (5, 5), 10
        // by 10.
        s->setRectBound((minX + maxX) / 2, (minY + maxY) / 2, maxX - minX, maxY - minY);
        world->addSprite(s);
        return s;
    }

    // A member with a sweep-line bound at (x, y).
    ColSprite* sweeper(int group, float x, float y, float extension = 0)
    {
        ColSprite* s = sprite(group);
        s->setSweepLineBound(extension);
        s->transform().setXY(x, y);
        world->addSprite(s);
        return s;
    }

    void update() { world->updateWorld(root); }

    std::vector<float> bounds(ColSprite* s, int stamp)
    {
        std::vector<float> b(4);
        // Filled as minX, minY, maxX, maxY relative to root; a repeated stamp returns the value
        // cached for it.
        s->getBounds(stamp, root, &b[0], &b[1], &b[2], &b[3]);
        return b;
    }

    Application app;
    Sprite* root;
    ColWorld* world;
    std::vector<ColSprite*> own;
};

using Pairs = std::vector<std::pair<int, int>>;

} // namespace

TEST_F(ColWorldTest, NoPairTestedUntilAMatrixSetterRan)
{
    ColSprite* a = sweeper(1, 0, 5);
    ColSprite* b = sweeper(2, 5, 0);
    update();
    a->transform().setXY(10, 5);
    b->transform().setXY(5, 10);
    update();
    EXPECT_TRUE(world->pairList().empty());
    EXPECT_EQ(a->collisionResultCount(), 0);

    world->setAllCollisionGroupToGroup(false);
    world->enableCollisionGroupToGroup(1, 2, true);
    world->enableCollisionGroupToGroup(40, 1, true); // outside the groups: the matrix stays
    // Enabling (1, 2) adds (2, 1) as well; with everything enabled the list holds every ordered
    // pair of groups 0 to 31, same-group pairs included, 1024 in all.
    EXPECT_EQ(world->pairList(), (Pairs{{1, 2}, {2, 1}}));
    world->setAllCollisionGroupToGroup(true);
    EXPECT_EQ(world->pairList().size(), 32u * 32u);
}

TEST_F(ColWorldTest, CrossingSweepLinesCountTwiceAcrossGroupsOnceWithin)
{
    world->setAllCollisionGroupToGroup(false);
    world->enableCollisionGroupToGroup(1, 2, true);
    world->enableCollisionGroupToGroup(3, 3, true);
    // a moves along y = 5 and b along x = 5, crossing at (5, 5); c and d do the same 100 higher,
    // at (5, 105). Groups 1 and 2 are paired both ways, so a and b get two results each; 3 with 3
    // is a single pair, so c and d get one.
    ColSprite* a = sweeper(1, 0, 5);
    ColSprite* b = sweeper(2, 5, 0);
    ColSprite* c = sweeper(3, 0, 105);
    ColSprite* d = sweeper(3, 5, 100);
    update();
    a->transform().setXY(10, 5);
    b->transform().setXY(5, 10);
    c->transform().setXY(10, 105);
    d->transform().setXY(5, 110);
    update();
    EXPECT_EQ(a->collisionResultCount(), 2);
    EXPECT_EQ(b->collisionResultCount(), 2);
    EXPECT_EQ(c->collisionResultCount(), 1);
    EXPECT_EQ(d->collisionResultCount(), 1);

    // The other party first, at the crossing, with no normal.
    const ColResult& ra = a->getCollisionResult(0);
    EXPECT_EQ(ra.other, b);
    EXPECT_EQ(ra.self, a);
    EXPECT_FLOAT_EQ(ra.x, 5);
    EXPECT_FLOAT_EQ(ra.y, 5);
    EXPECT_FALSE(ra.hasNormal);
    EXPECT_EQ(b->getCollisionResult(0).other, a);
    EXPECT_EQ(c->getCollisionResult(0).other, d);
    EXPECT_EQ(d->getCollisionResult(0).other, c);
    EXPECT_EQ(a->getCollisionResult(7).other, nullptr); // out of range: the empty entry

    // A mask bit cleared on one side stops the test.
    b->setCollisionGroupMaskBit(1, false);
    update();
    EXPECT_EQ(a->collisionResultCount(), 0);
}

TEST_F(ColWorldTest, SweepLineAgainstRectangleAndRectanglesAgainstEachOther)
{
    world->setAllCollisionGroupToGroup(true);
    // The line sweeps y = 5 from x -10 to 20 and enters the box (0 to 10) on its left face, hence
    // (0, 5) and normal x -1; groups 0 and 1 pair both ways, giving two results.
    ColSprite* line = sweeper(0, -10, 5);
    ColSprite* rect = box(1, 0, 0, 10, 10);
    update();
    line->transform().setXY(20, 5);
    update();
    ASSERT_EQ(line->collisionResultCount(), 2);
    const ColResult& r = line->getCollisionResult(0);
    EXPECT_EQ(r.other, rect);
    EXPECT_TRUE(r.hasNormal);
    EXPECT_FLOAT_EQ(r.x, 0);
    EXPECT_FLOAT_EQ(r.y, 5);
    EXPECT_FLOAT_EQ(r.normalX, -1);
    EXPECT_EQ(rect->getCollisionResult(0).other, line);

    // Overlapping rectangles count, but name nobody.
    world->removeSprite(line);
    // The new box (5 to 15) overlaps rect's corner; groups 1 and 2 pair both ways, so rect counts
    // two results, each with null other and self.
    box(2, 5, 5, 15, 15);
    update();
    update();
    ASSERT_EQ(rect->collisionResultCount(), 2);
    EXPECT_EQ(rect->getCollisionResult(0).other, nullptr);
    EXPECT_EQ(rect->getCollisionResult(0).self, nullptr);
}

TEST_F(ColWorldTest, BoundsAreCachedPerStamp)
{
    // Extension 2 lengthens a sweep at both ends: from (0, 0) to (10, 0) it spans -2 to 12, while
    // the first reading, with no movement yet, is a single point.
    ColSprite* s = sweeper(0, 0, 0, 2);
    EXPECT_EQ(bounds(s, 10), (std::vector<float>{0, 0, 0, 0}));
    s->transform().setXY(10, 0);
    EXPECT_EQ(bounds(s, 10), (std::vector<float>{0, 0, 0, 0})); // same stamp: cached
    EXPECT_EQ(bounds(s, 11), (std::vector<float>{-2, 0, 12, 0}));

    ColSprite* r = sprite(0);
    r->transform().setXY(100, 50);
    // Scale 2 turns the 20 by 10 rectangle into 40 by 20 around (100, 50), giving 80 to 120 and 40
    // to 60.
    r->setScale2(2, 2);
    r->setRectBound(0, 0, 20, 10);
    EXPECT_EQ(bounds(r, 1), (std::vector<float>{80, 40, 120, 60}));

    // Static bounds: computed once after the switch, then kept.
    r->setStaticBounds(true);
    EXPECT_EQ(bounds(r, 1), (std::vector<float>{80, 40, 120, 60}));
    r->transform().setXY(0, 0);
    EXPECT_EQ(bounds(r, 2), (std::vector<float>{80, 40, 120, 60}));
    // Turning static bounds off recomputes at once: stamp 2 was already used, yet the move to (0,
    // 0) shows.
    r->setStaticBounds(false);
    EXPECT_EQ(bounds(r, 2), (std::vector<float>{-20, -10, 20, 10}));
}

TEST_F(ColWorldTest, ClassificationShowsHidesAndKeepsGroupLists)
{
    world->setView(0, 0, 480, 320); // classification rectangle (-200, -200, 680, 520)
    ColSprite* s = box(3, 0, 0, 10, 10);
    s->setCallbackFlags(ColSprite::kOnShownPending | ColSprite::kHasOnUpdateOnScreen |
                        ColSprite::kHasOnUpdateOffScreen);
    ColSprite* off = sprite(3);
    off->setCollisionEnabled(false);
    off->setRectBound(0, 0, 10, 10);
    off->transform().setXY(5000, 0);
    world->addSprite(off);
    // s starts hidden so the first update visibly shows it; off, with collision disabled and far
    // away, shows classification skipping it.
    s->setVisible(false);

    update();
    EXPECT_TRUE(s->visible());
    EXPECT_TRUE(s->onScreen());
    EXPECT_EQ(world->groupList(3), std::vector<ColSprite*>{s});
    EXPECT_EQ(world->newlyShownList(), std::vector<ColSprite*>{s});
    EXPECT_EQ(world->onScreenList(), std::vector<ColSprite*>{s});
    EXPECT_TRUE(off->visible()); // collision off: never shown or hidden

    update();
    EXPECT_TRUE(world->newlyShownList().empty()); // once per addition

    // The bound spans 0 to 10 from the position, so at x 680 its left edge meets the
    // classification's right edge exactly; at 700 it lies wholly outside, is hidden, leaves group
    // 3's list and joins the off-screen list.
    s->transform().setXY(680, 0); // touching (680) still counts as on screen
    update();
    update();
    EXPECT_TRUE(s->onScreen());
    s->transform().setXY(700, 0);
    update();
    update();
    EXPECT_FALSE(s->visible());
    EXPECT_FALSE(s->onScreen());
    EXPECT_TRUE(world->groupList(3).empty());
    EXPECT_EQ(world->offScreenList(), std::vector<ColSprite*>{s});

    s->transform().setXY(0, 0);
    update();
    update();
    EXPECT_TRUE(s->visible());
    EXPECT_EQ(world->groupList(3), std::vector<ColSprite*>{s});
    EXPECT_TRUE(world->newlyShownList().empty());

    // Membership settings keep the lists right.
    world->setSpriteGroup(s, 4);
    EXPECT_TRUE(world->groupList(3).empty());
    EXPECT_EQ(world->groupList(4), std::vector<ColSprite*>{s});
    world->setSpriteCollision(s, false);
    EXPECT_TRUE(world->groupList(4).empty());
    world->setSpriteGroup(s, 5); // collision off: the group stays
    EXPECT_EQ(s->collisionGroup(), 4);
    world->removeSprite(s);
    EXPECT_EQ(s->world(), nullptr);
    EXPECT_EQ(world->sprites(), std::vector<ColSprite*>{off});
}

TEST_F(ColWorldTest, ViewChangesBelowOneHundredAreIgnored)
{
    // A new world's classification is its view (0, 0, 1, 1) widened by 200 each way. A view is
    // applied only when an edge moves by 100 or more: (50, 50, 60, 60) and the shift by 10 are
    // ignored, while the right edge going from 480 to 580 applies. w is not in own, so it is
    // released here.
    ColWorld* w = new ColWorld(&app);
    auto rect = [&] { return std::vector<float>(w->classificationRect(), w->classificationRect() + 4); };
    EXPECT_EQ(rect(), (std::vector<float>{-200, -200, 201, 201}));
    w->setView(50, 50, 60, 60); // within 100 of (0, 0, 1, 1)
    EXPECT_EQ(rect(), (std::vector<float>{-200, -200, 201, 201}));
    w->setView(0, 0, 480, 320);
    EXPECT_EQ(rect(), (std::vector<float>{-200, -200, 680, 520}));
    w->setView(10, 10, 490, 330);
    EXPECT_EQ(rect(), (std::vector<float>{-200, -200, 680, 520}));
    w->setView(0, 0, 580, 320);
    EXPECT_EQ(rect(), (std::vector<float>{-200, -200, 780, 520}));
    w->unref();
}

TEST_F(ColWorldTest, MembershipMovesAndDestruction)
{
    ColSprite* s = box(0, 0, 0, 1, 1);
    ColSprite* t = box(0, 0, 0, 1, 1);
    world->addSprite(s); // again: to the end
    EXPECT_EQ(world->sprites(), (std::vector<ColSprite*>{t, s}));

    ColWorld* other = new ColWorld(&app);
    other->addSprite(s);
    EXPECT_EQ(s->world(), other);
    EXPECT_EQ(world->sprites(), std::vector<ColSprite*>{t});
    // The world holds one reference per member: unref on other clears s's world link and lowers
    // refCount by one.
    const int refs = s->refCount();
    other->unref(); // releases its members and their links
    EXPECT_EQ(s->world(), nullptr);
    EXPECT_EQ(s->refCount(), refs - 1);
}

TEST_F(ColWorldTest, RangeQueries)
{
    world->setAllCollisionGroupToGroup(false);
    ColSprite* corner = box(1, 9, 9, 20, 20);
    ColSprite* far = box(2, 100, -10, 120, 10);
    ColSprite* left = box(1, -30, -5, -20, 5);
    corner->setCustomProperty(3, true);
    far->setCustomProperty(4, true);
    update();
    const std::vector<int> g12 = {1, 2};

    auto range = [](int type, float radius, float angle, float w, float h, double dx, double dy) {
        ColRange r;
        r.type = type;
        r.radius = radius;
        r.angle = angle;
        r.width = w;
        r.height = h;
        r.dir.x = dx;
        r.dir.y = dy;
        return r;
    };
    const float deg = static_cast<float>(M_PI / 180);
    struct Case { const char* name; float x, y; ColRange range; std::vector<ColSprite*> want; };
    // corner spans 9 to 20 both ways, far 100 to 120 by -10 to 10, left -30 to -20 by -5 to 5.
    // Radius 10 reaches corner though its nearest point lies about 12.7 away, so a radius acts as
    // a square of that half-side. The rectangle at (50, 0) covers 0 to 100 by -10 to 10 and
    // touches far at x = 100; turned 90 it covers 40 to 60 by -50 to 50. corner's centre lies 45
    // degrees off +x, outside the 60-degree sector; radius 90 stops short of far's edge at 100.
    const Case cases[] = {
        {"radius square reaches the corner", 0, 0, range(1, 10, 0, 0, 0, 0, 0), {corner}},
        {"radius 8 misses", 0, 0, range(1, 8, 0, 0, 0, 0, 0), {}},
        {"radius finds both", 0, 0, range(1, 21, 0, 0, 0, 0, 0), {corner, left}},
        {"rectangle 100 by 20", 50, 0, range(2, 0, 0, 100, 20, 0, 0), {corner, far}},
        {"rectangle turned 90 is 20 by 100", 50, 0, range(2, 0, 90 * deg, 100, 20, 0, 0), {}},
        {"rectangle turned 90 reaches up", 15, -40, range(2, 0, 90 * deg, 100, 20, 0, 0), {corner}},
        {"sector facing +x", 0, 0, range(3, 200, 60 * deg, 0, 0, 1, 0), {far}},
        {"sector facing -x", 0, 0, range(3, 200, 60 * deg, 0, 0, -1, 0), {left}},
        {"sector too short", 0, 0, range(3, 90, 60 * deg, 0, 0, 1, 0), {}},
        {"unknown type", 0, 0, range(0, 1000, 0, 0, 0, 0, 0), {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(world->getInRange(g12, c.x, c.y, c.range, 0, 0), c.want) << c.name;

    const ColRange all = range(1, 1000, 0, 0, 0, 0, 0);
    // Results follow the group list's order, then each group's own; a group given twice is
    // searched twice, and 40 and -1 are skipped. Masks here are bit values: include needs one
    // shared bit, since corner has only bit 3 yet passes (3 | 4), and far, both included and
    // excluded by bit 4, is dropped.
    EXPECT_EQ(world->getInRange({2, 1}, 0, 0, all, 0, 0), (std::vector<ColSprite*>{far, corner, left}));
    EXPECT_EQ(world->getInRange({1, 1, 40, -1}, 0, 0, all, 0, 0), (std::vector<ColSprite*>{corner, left, corner, left}));
    EXPECT_EQ(world->getInRange(g12, 0, 0, all, 1u << 3, 0), std::vector<ColSprite*>{corner});
    EXPECT_EQ(world->getInRange(g12, 0, 0, all, 0, 1u << 3), (std::vector<ColSprite*>{left, far}));
    EXPECT_EQ(world->getInRange(g12, 0, 0, all, (1u << 3) | (1u << 4), 1u << 4), std::vector<ColSprite*>{corner});

    EXPECT_EQ(world->getInRect(g12, 20, 20, 100, 100, 0, 0), std::vector<ColSprite*>{corner}); // edges count
    EXPECT_EQ(world->getInRect(g12, 20.5f, 20.5f, 99, 99, 0, 0), std::vector<ColSprite*>{});

    // testRange checks the box (9, 9, 20, 20) against a range placed at (0, 0) with no world
    // involved, matching the first case.
    EXPECT_TRUE(ColWorld::testRange(9, 9, 20, 20, 0, 0, range(1, 10, 0, 0, 0, 0, 0)));
}

TEST_F(ColWorldTest, NearestAndRaycast)
{
    ColSprite* a = box(1, 10, -5, 20, 5);  // centre (15, 0)
    ColSprite* b = box(2, -20, -5, -10, 5); // centre (-15, 0): as near as a
    ColSprite* c = box(2, 40, -5, 50, 5);
    update();
    EXPECT_EQ(world->getNearest({2, 1}, 0, 0, 0, 0), b); // the earlier group of the list wins a tie
    EXPECT_EQ(world->getNearest({1, 2}, 0, 0, 0, 0), a);
    EXPECT_EQ(world->getNearest({1, 2}, 40, 0, 0, 0), c);
    EXPECT_EQ(world->getNearest({5}, 0, 0, 0, 0), nullptr);
    ColRange r;
    r.type = ColRange::kRadius;
    r.radius = 12;
    // Radius 12 around (30, 0) spans 18 to 42 and overlaps c (40 to 50); radius 2 reaches nothing.
    EXPECT_EQ(world->getNearestInRange({2}, 30, 0, r, 0, 0), c);
    r.radius = 2;
    EXPECT_EQ(world->getNearestInRange({2}, 30, 0, r, 0, 0), nullptr);

    // From (100, 0) toward -x the ray meets c's right face first, at x 50 with normal +1; from the
    // origin toward +x it meets a's left face at 10; at y = 20 it clears every box, which span -5
    // to 5.
    ColRaycastHit hit = world->raycast({1, 2}, 100, 0, -100, 0, 0, 0);
    EXPECT_TRUE(hit.hit);
    EXPECT_EQ(hit.sprite, c);
    EXPECT_FLOAT_EQ(hit.hitX, 50);
    EXPECT_FLOAT_EQ(hit.normalX, 1);
    hit = world->raycast({1, 2}, 0, 0, 100, 0, 0, 0);
    EXPECT_EQ(hit.sprite, a);
    EXPECT_FLOAT_EQ(hit.hitX, 10);
    hit = world->raycast({1, 2}, 0, 20, 100, 20, 0, 0);
    EXPECT_FALSE(hit.hit);
    EXPECT_EQ(hit.sprite, nullptr);
}
