/*
 * Tests how sprites build and keep a tree: reordering and moving children, failing calls that must
 * leave the tree and reference counts untouched, the order of stage events and the stage's dirty
 * marks, when removed or dropped sprites die, very deep chains, the enter-frame listener set,
 * named parameters, colour transforms, blend codes, anchor points, bounds and hit tests. Recorder
 * logs each stage event as "type:name" so that order can be compared as a vector of strings, and
 * can run an action from inside the listener. MortalSprite sets a flag when it is destroyed, so a
 * test can tell exactly which reference drop freed it.
 */
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include <GLES/gl.h>

#include "application.h"
#include "event.h"
#include "gstatus.h"
#include "refptr.h"
#include "sprite.h"
#include "sprite_testutil.h"

namespace {

// Records which sprites received which event, in order; may run an action
// from inside the listener.
class Recorder : public EventDispatcher
{
public:
    // Logs first, then runs the action, so any events the action raises are logged after the event
    // that triggered it. names.at throws for a target that was never passed to listen, so every
    // sprite whose events can reach this listener must be named first.
    void onEvent(Event* event)
    {
        log.push_back(std::string(event->type()) + ":" + names.at(static_cast<Sprite*>(event->target())));
        if (action)
            action(static_cast<Sprite*>(event->target()));
    }

    void listen(Sprite* sprite, const std::string& name)
    {
        // Keyed by pointer; the name is used only to make log entries readable.
        names[sprite] = name;
        sprite->addEventListener(Event::ADDED_TO_STAGE, this, &Recorder::onEvent);
        sprite->addEventListener(Event::REMOVED_FROM_STAGE, this, &Recorder::onEvent);
    }

    std::map<Sprite*, std::string> names;
    std::vector<std::string> log;
    // Empty by default; when set it receives the event's target after the log entry is written.
    std::function<void(Sprite*)> action;
};

// Tells when it dies.
class MortalSprite : public Sprite
{
public:
    // The flag must outlive the sprite, since the destructor writes through the pointer.
    MortalSprite(Application* application, bool* dead) : Sprite(application), dead_(dead) {}
    ~MortalSprite() override { *dead_ = true; }

private:
    bool* dead_;
};

// Snapshots the children in index order so whole child lists can be compared with one EXPECT_EQ.
std::vector<Sprite*> childrenOf(const Sprite& s)
{
    std::vector<Sprite*> out;
    for (int i = 0; i < s.childCount(); ++i)
        out.push_back(s.getChildAt(i));
    return out;
}

// Builds root with children a, b and c, and grandchild under a; each sprite keeps the reference it
// was created with plus its parent's, so each starts at a count of 2, except root at 1.
class SpriteTree : public ::testing::Test
{
protected:
    void SetUp() override
    {
        root = new Sprite(&app);
        a = new Sprite(&app);
        b = new Sprite(&app);
        c = new Sprite(&app);
        grandchild = new Sprite(&app);
        root->addChild(a);
        root->addChild(b);
        root->addChild(c);
        a->addChild(grandchild);
    }

    void TearDown() override
    {
        // The children drop only the fixture's references here; the parent's still keeps them
        // alive until root is released last and frees the whole tree.
        for (Sprite* s : {a, b, c, grandchild})
            s->unref();
        root->unref();
    }

    Application app;
    Sprite *root, *a, *b, *c, *grandchild;
};

} // namespace

// The index is read against the list that still holds the child's old entry. From [a, b, c], a at
// 2 lands before c, giving [b, a, c]; a at 1 lands before b and its old slot goes, leaving [a, b,
// c] unchanged.
TEST_F(SpriteTree, AddChildAtWithinTheSameParentCountsTheOldEntry)
{
    struct Case
    {
        const char* child;
        int index;
        std::vector<const char*> want;
    };
    const Case cases[] = {
        {"a", 2, {"b", "a", "c"}},
        {"a", 3, {"b", "c", "a"}},
        {"a", 1, {"a", "b", "c"}},
        {"a", 0, {"a", "b", "c"}},
        {"c", 0, {"c", "a", "b"}},
        {"b", 0, {"b", "a", "c"}},
        {"c", 2, {"a", "b", "c"}},
    };
    for (const Case& k : cases) {
        // Back to [a, b, c].
        root->addChild(a);
        root->addChild(b);
        root->addChild(c);
        std::map<std::string, Sprite*> byName = {{"a", a}, {"b", b}, {"c", c}};
        GStatus status;
        root->addChildAt(byName[k.child], k.index, &status);
        EXPECT_FALSE(status.error());
        std::vector<Sprite*> want;
        for (const char* n : k.want)
            want.push_back(byName[n]);
        EXPECT_EQ(want, childrenOf(*root)) << k.child << " at " << k.index;
    }
    // No reference changed: ours and the parent's.
    EXPECT_EQ(2, a->refCount());
    EXPECT_EQ(2, c->refCount());
}

// Each case is run once with a status, to check its error code, and once with nullptr; after both
// the child lists, parent links and reference counts must match the fixture's starting state.
TEST_F(SpriteTree, FailuresLeaveTheTreeUnchanged)
{
    const std::vector<Sprite*> before = childrenOf(*root);
    struct Case
    {
        const char* what;
        std::function<void(GStatus*)> op;
        int code;
    };
    // Adding at 3, the child count, succeeds in the previous test, so 4 is the first index past
    // the end. The non-child lookup is expected to return 3, root's child count.
    const Case cases[] = {
        {"add itself", [&](GStatus* s) { root->addChild(root, s); }, 2024},
        {"add itself at", [&](GStatus* s) { a->addChildAt(a, 0, s); }, 2024},
        {"add parent", [&](GStatus* s) { a->addChild(root, s); }, 2150},
        {"add grandparent", [&](GStatus* s) { grandchild->addChild(root, s); }, 2150},
        {"index past end", [&](GStatus* s) { root->addChildAt(a, 4, s); }, 2006},
        {"negative index", [&](GStatus* s) { root->addChildAt(grandchild, -1, s); }, 2006},
        {"remove non-child", [&](GStatus* s) { root->removeChild(grandchild, s); }, 2025},
        {"remove at past end", [&](GStatus* s) { root->removeChildAt(3, s); }, 2006},
        {"remove at negative", [&](GStatus* s) { root->removeChildAt(-1, s); }, 2006},
        {"remove by index past end", [&](GStatus* s) { root->removeChildByIndex(3, s); }, 2025},
        {"child at past end", [&](GStatus* s) { EXPECT_EQ(nullptr, root->getChildAt(3, s)); }, 2006},
        {"index of non-child", [&](GStatus* s) { EXPECT_EQ(3, root->getChildIndex(grandchild, s)); }, 2025},
    };
    for (const Case& k : cases) {
        GStatus status;
        k.op(&status);
        EXPECT_EQ(k.code, status.errorCode()) << k.what;
        k.op(nullptr); // the status is optional
        EXPECT_EQ(before, childrenOf(*root)) << k.what;
        EXPECT_EQ(a, grandchild->parent()) << k.what;
        EXPECT_EQ(root, a->parent()) << k.what;
        EXPECT_EQ(1, a->childCount()) << k.what;
        // 2 for a and grandchild (the fixture's and the parent's), 1 for root (the fixture's
        // only).
        EXPECT_EQ(2, a->refCount()) << k.what;
        EXPECT_EQ(2, grandchild->refCount()) << k.what;
        EXPECT_EQ(1, root->refCount()) << k.what;
    }
    GStatus status;
    root->addChild(root, &status);
    EXPECT_STREQ("An object cannot be added as a child of itself.", status.errorString());
}

// Moving grandchild from a to b: b's addChildAt detaches it from a, and its count stays at 2
// because b's reference replaces a's.
TEST_F(SpriteTree, MovingToAnotherParentMovesTheReference)
{
    b->addChildAt(grandchild, 0);
    EXPECT_EQ(b, grandchild->parent());
    EXPECT_EQ(0, a->childCount());
    EXPECT_EQ(2, grandchild->refCount());
    EXPECT_TRUE(root->contains(grandchild));
    EXPECT_TRUE(b->contains(grandchild));
    EXPECT_FALSE(a->contains(grandchild));
    // contains holds for the sprite itself as well as for any descendant.
    EXPECT_TRUE(grandchild->contains(grandchild));

    root->removeChild(b);
    EXPECT_EQ(nullptr, b->parent());
    // After removal only the fixture's reference is left.
    EXPECT_EQ(1, b->refCount());
    EXPECT_EQ((std::vector<Sprite*>{a, c}), childrenOf(*root));
    root->addChild(b); // TearDown expects it under root
}

// TestStage counts dirty marks; the Recorder shows that stage events reach every sprite of a moved
// subtree, parent first and depth first (inner1, then deep, then inner2).
TEST(Sprite, StageEventsAndDirtyMarks)
{
    Application app;
    auto stage = adoptRef(new TestStage(&app));
    Sprite* onStage = new Sprite(&app);
    Sprite* offParent = new Sprite(&app);
    Sprite* moved = new Sprite(&app);
    Sprite* inner1 = new Sprite(&app);
    Sprite* inner2 = new Sprite(&app);
    Sprite* deep = new Sprite(&app);
    stage->addChild(onStage);
    moved->addChild(inner1);
    moved->addChild(inner2);
    inner1->addChild(deep);
    offParent->addChild(moved);

    Recorder rec;
    rec.listen(stage, "stage");
    rec.listen(onStage, "onStage");
    rec.listen(moved, "moved");
    rec.listen(inner1, "inner1");
    rec.listen(inner2, "inner2");
    rec.listen(deep, "deep");
    const int marks = stage->dirtyMarks;

    // Off stage onto the stage: the whole subtree, parent first.
    onStage->addChild(moved);
    EXPECT_EQ((std::vector<std::string>{"addedToStage:moved", "addedToStage:inner1", "addedToStage:deep",
                                        "addedToStage:inner2"}),
              rec.log);
    // Bringing the subtree onto the stage adds one mark.
    EXPECT_EQ(marks + 1, stage->dirtyMarks);

    // From one parent on the stage to another: no events.
    rec.log.clear();
    stage->addChild(moved);
    EXPECT_TRUE(rec.log.empty());
    // The move between two parents on the stage adds two marks, on top of the one from the earlier
    // addition.
    EXPECT_EQ(marks + 3, stage->dirtyMarks);

    // From the stage to a parent off it.
    offParent->addChild(moved);
    // Leaving the stage raises the removal events in the same parent-first, depth-first order as
    // the additions.
    EXPECT_EQ((std::vector<std::string>{"removedFromStage:moved", "removedFromStage:inner1",
                                        "removedFromStage:deep", "removedFromStage:inner2"}),
              rec.log);

    // Removing from the stage.
    rec.log.clear();
    // Put back on the stage first, with its log cleared, so the removal below is the only thing
    // logged.
    stage->addChild(moved);
    rec.log.clear();
    stage->removeChild(moved);
    EXPECT_EQ(4u, rec.log.size());
    EXPECT_EQ("removedFromStage:moved", rec.log[0]);

    // Removing off the stage raises nothing.
    rec.log.clear();
    // moved is off the stage now, so removing a child from it raises no stage event.
    moved->removeChild(inner2);
    EXPECT_TRUE(rec.log.empty());

    // The stage's RefPtr releases it at the end of the test; the sprites created with new need
    // their own unref.
    for (Sprite* s : {onStage, offParent, moved, inner1, inner2, deep})
        s->unref();
}

// The removed child is held only by the stage, yet it must stay alive while its listener runs,
// already without a parent, and be freed once the removal call returns.
TEST(Sprite, RemovedChildLivesThroughItsListenersThenDies)
{
    Application app;
    auto stage = adoptRef(new TestStage(&app));
    bool dead = false;
    Sprite* child = new MortalSprite(&app, &dead);
    stage->addChild(child);
    child->unref(); // the stage holds the only reference

    Recorder rec;
    rec.listen(child, "child");
    rec.action = [&](Sprite* s) {
        EXPECT_FALSE(dead);
        EXPECT_EQ(nullptr, s->parent());
    };
    stage->removeChildAt(0);
    EXPECT_EQ((std::vector<std::string>{"removedFromStage:child"}), rec.log);
    EXPECT_TRUE(dead);
}

// A listener that removes a sibling during the stage walk: the removed sprite gets its removal
// event at once, still gets the added event it was pending, and is freed only after the walk ends.
TEST(Sprite, SpritesDroppedByAListenerStillGetTheEvent)
{
    Application app;
    auto stage = adoptRef(new TestStage(&app));
    auto parent = adoptRef(new Sprite(&app));
    bool dead1 = false, dead2 = false;
    Sprite* first = new MortalSprite(&app, &dead1);
    Sprite* second = new MortalSprite(&app, &dead2);
    parent->addChild(first);
    parent->addChild(second);
    first->unref();
    second->unref();

    Recorder rec;
    rec.listen(parent, "parent");
    rec.listen(first, "first");
    rec.listen(second, "second");
    rec.action = [&](Sprite* s) {
        if (s == first)
            parent->removeChild(second); // would free it at once without the pool
    };
    stage->addChild(parent);
    // The removal raises its own event first; the pending one still comes.
    EXPECT_EQ((std::vector<std::string>{"addedToStage:parent", "addedToStage:first", "removedFromStage:second",
                                        "addedToStage:second"}),
              rec.log);
    EXPECT_TRUE(dead2);
    EXPECT_FALSE(dead1);
    // The stage still holds parent, so first stays alive here; releasing the stage frees parent
    // and with it first.
    parent.reset();
    stage.reset();
    EXPECT_TRUE(dead1);
}

// Destroying a parent frees children it held alone and leaves the survivors as roots with no
// dangling parent link.
TEST(Sprite, DestroyedParentClearsItsChildrensLinks)
{
    Application app;
    Sprite* parent = new Sprite(&app);
    auto kept = adoptRef(new Sprite(&app));
    bool dead = false;
    auto dropped = adoptRef(new MortalSprite(&app, &dead));
    parent->addChild(kept);
    parent->addChild(dropped);
    // From here the parent holds dropped's only reference, so dropped dies with the parent.
    dropped.reset();
    parent->unref();
    EXPECT_TRUE(dead);
    EXPECT_EQ(nullptr, kept->parent());
    // Only the RefPtr's reference is left; the dead parent's was dropped.
    EXPECT_EQ(1, kept->refCount());
    // Still usable as a root.
    float x;
    // With no parent the world transform is the identity, so local (1, 0) maps to x = 1.
    kept->localToGlobal(1, 0, &x, nullptr);
    EXPECT_EQ(1, x);
}

// Deep chains: built downwards or upwards, the ancestor check and the stage
// lookup cost no walk of the whole depth (a walk per addition made building
// quadratic); the stage is still found from the deepest sprite, and a chain
// dies without one nested destructor call per level (which overflowed the
// stack).
TEST(Sprite, DeepChains)
{
    const int depth = 300000, downDepth = 300000;
    Application app;
    TestStage* stage = new TestStage(&app);
    bool dead = false;
    Sprite* down = new Sprite(&app);
    Sprite* deepest = down;
    // Builds downwards by adding each new sprite under the current deepest one; the last sprite is
    // mortal, so its death shows when the chain is finally freed.
    for (int i = 0; i < downDepth; ++i) {
        Sprite* s = i == downDepth - 1 ? new MortalSprite(&app, &dead) : new Sprite(&app);
        deepest->addChild(s);
        s->unref();
        deepest = s;
    }
    Sprite* up = new Sprite(&app);
    // Builds upwards by making each new sprite the parent of the chain so far; each unref leaves
    // the new parent holding the only reference.
    for (int i = 0; i < depth; ++i) {
        Sprite* s = new Sprite(&app);
        s->addChild(up);
        up->unref();
        up = s;
    }

    GStatus status;
    deepest->addChild(down, &status);
    // Adding an ancestor under its deepest descendant fails with the same code as adding a parent
    // or grandparent in the fixture tests, and leaves down without a parent.
    EXPECT_EQ(status.errorCode(), 2150);
    EXPECT_EQ(down->parent(), nullptr);

    Recorder rec;
    stage->addChild(down);
    const int marks = stage->dirtyMarks;
    deepest->addEventListener(Event::ENTER_FRAME, &rec, &Recorder::onEvent);
    // Adding an enter-frame listener on the stage marks it once, which needs the stage to be found
    // from 300000 levels down.
    EXPECT_EQ(stage->dirtyMarks, marks + 1) << "the stage is found from the deepest sprite";
    stage->removeChild(down);
    const int removed = stage->dirtyMarks;
    deepest->removeEventListener(Event::ENTER_FRAME, &rec, &Recorder::onEvent);
    // Once the chain is off the stage, listener changes mark nothing.
    EXPECT_EQ(stage->dirtyMarks, removed) << "off the stage";

    // A sprite that outlives the stage it stood on forgets it.
    stage->addChild(down);
    // deepest keeps an extra reference; the stage's release then frees the stage and drops down's
    // parent link, and down's unref frees down. The listener calls after it must find no stage
    // rather than the freed one.
    deepest->ref();
    stage->unref();
    down->unref();
    EXPECT_FALSE(dead);
    deepest->addEventListener(Event::ENTER_FRAME, &rec, &Recorder::onEvent);
    deepest->removeEventListener(Event::ENTER_FRAME, &rec, &Recorder::onEvent);
    deepest->unref();
    EXPECT_TRUE(dead);
    up->unref();
}

// Adding an enter-frame listener puts the sprite in a global set and marks its stage; listeners
// for other event types leave the set as it is.
TEST(Sprite, EnterFrameListenerSetAndStageMark)
{
    Application app;
    auto stage = adoptRef(new TestStage(&app));
    Sprite* s = new Sprite(&app);
    stage->addChild(s);
    Recorder rec;
    const int marks = stage->dirtyMarks;

    s->addEventListener(Event::ENTER_FRAME, &rec, &Recorder::onEvent);
    EXPECT_TRUE(Sprite::enterFrameListeners().contains(s));
    EXPECT_EQ(marks + 1, stage->dirtyMarks);
    s->addEventListener(Event::ADDED_TO_STAGE, &rec, &Recorder::onEvent);
    EXPECT_TRUE(Sprite::enterFrameListeners().contains(s));
    s->removeEventListener(Event::ENTER_FRAME, &rec, &Recorder::onEvent);
    EXPECT_FALSE(Sprite::enterFrameListeners().contains(s));
    // Three marks in all over the three listener calls above.
    EXPECT_EQ(marks + 3, stage->dirtyMarks);

    s->addEventListener(Event::ENTER_FRAME, &rec, &Recorder::onEvent);
    const size_t listening = Sprite::enterFrameListeners().size();
    stage->removeChild(s);
    // Destroying a sprite that still listens takes it out of the set, so the set shrinks by one.
    s->unref(); // gone, and out of the list
    EXPECT_EQ(listening - 1, Sprite::enterFrameListeners().size());
}

// Every name set through set must read back through get with no error.
TEST(Sprite, NamedParameters)
{
    Application app;
    Sprite s(&app);
    struct Case
    {
        const char* name;
        float value;
    };
    const Case cases[] = {
        {"x", 3.5f}, {"y", -2}, {"rotation", 30}, {"scaleX", 2}, {"scaleY", 0.5f},
        {"anchorX2", 0.25f}, {"anchorY2", 0.75f}, {"refX", 4}, {"refY", 5}, {"alpha", 0.5f},
        {"redMultiplier", 0.1f}, {"greenMultiplier", 0.2f}, {"blueMultiplier", 0.3f}, {"alphaMultiplier", 0.4f},
    };
    for (const Case& c : cases) {
        GStatus status;
        s.set(c.name, c.value, &status);
        EXPECT_FALSE(status.error()) << c.name;
        EXPECT_FLOAT_EQ(c.value, s.get(c.name, &status)) << c.name;
        EXPECT_FALSE(status.error()) << c.name;
    }

    GStatus status;
    // "scale" sets both axes but is not readable: get returns 0 with code 2008, the same code and
    // message as a name it does not know at all.
    s.set("scale", 3, &status);
    EXPECT_FALSE(status.error());
    EXPECT_EQ(3, s.get("scaleX"));
    EXPECT_EQ(3, s.get("scaleY"));
    EXPECT_EQ(0, s.get("scale", &status));
    EXPECT_EQ(2008, status.errorCode());
    EXPECT_STREQ("Parameter 'param' must be one of the accepted values.", status.errorString());

    GStatus unknown;
    s.set("width", 10, &unknown);
    EXPECT_STREQ("Parameter 'param' must be one of the accepted values.", unknown.errorString());
    GStatus unknownGet;
    EXPECT_EQ(0, s.get("width", &unknownGet));
    EXPECT_EQ(2008, unknownGet.errorCode());
    EXPECT_EQ(0, s.get(1, nullptr)); // the id of "complete"
}

// The colour transform is created on first read of a multiplier, not only on a write; its default
// multiplier is 1.
TEST(Sprite, ReadingAMultiplierCreatesTheColourTransform)
{
    Application app;
    Sprite s(&app);
    EXPECT_FALSE(s.hasColorTransform());
    EXPECT_EQ(1, s.getGreenMultiplier());
    EXPECT_TRUE(s.hasColorTransform());

    ColorTransform ct;
    ct.redMultiplier = 0.5f;
    ct.blueOffset = 7;
    Sprite t(&app);
    t.setColorTransform(ct);
    EXPECT_EQ(0.5f, t.colorTransform().redMultiplier);
    EXPECT_EQ(7, t.colorTransform().blueOffset);
}

// Source code i is paired with destination 12 - i, so each of the 13 codes is checked on both
// sides against the table. -1 means no blend function of its own.
TEST(Sprite, BlendCodes)
{
    Application app;
    Sprite s(&app);
    EXPECT_EQ(-1, s.blendSource());
    const int want[] = {GL_ZERO, GL_ZERO, GL_ONE, GL_SRC_COLOR, GL_ONE_MINUS_SRC_COLOR, GL_DST_COLOR,
                        GL_ONE_MINUS_DST_COLOR, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_DST_ALPHA,
                        GL_ONE_MINUS_DST_ALPHA, GL_SRC_ALPHA_SATURATE, GL_ZERO};
    for (int code = 0; code <= 12; ++code) {
        s.setBlendFunc(code, 12 - code);
        EXPECT_EQ(want[code], s.blendSource()) << code;
        EXPECT_EQ(want[12 - code], s.blendDestination()) << code;
    }
    s.clearBlendFunc();
    EXPECT_EQ(-1, s.blendSource());
    EXPECT_EQ(-1, s.blendDestination());
}

// The reference point is the anchor fraction times the size: 0.5 × 40 = 20 for the rectangle from
// -10 to 30, and the test pins local (20, 20) at the sprite's position.
TEST(Sprite, AnchorPoint)
{
    Application app;
    RectSprite s(&app, -10, -10, 30, 30);
    s.setAnchorPoint2(0.5f, 0.5f);
    EXPECT_FLOAT_EQ(20, s.transform().refX());
    EXPECT_FLOAT_EQ(20, s.transform().refY());
    s.transform().setXY(100, 100);
    float x, y;
    s.localToGlobal(20, 20, &x, &y); // the anchor sits at the position
    EXPECT_FLOAT_EQ(100, x);
    EXPECT_FLOAT_EQ(100, y);

    // Rotation keeps the anchor at the position.
    s.setRotation(90);
    s.localToGlobal(20, 20, &x, &y);
    EXPECT_NEAR(100, x, 1e-4);
    EXPECT_NEAR(100, y, 1e-4);

    // Scale with compensation: the offsets go into the reference point.
    RectSprite r(&app, 0, 0, 100, 50);
    r.setAnchorPoint2(0.5f, 0.5f);
    // With scale 2 the reference point is divided by the scale: 100 × 0.5 = 50 becomes 25 and 50 ×
    // 0.5 = 25 becomes 12.5.
    r.setScale2(2, 2);
    EXPECT_FLOAT_EQ(25, r.transform().refX());
    EXPECT_FLOAT_EQ(12.5f, r.transform().refY());
    EXPECT_EQ(2, r.transform().scaleX());
    // A rotation with offsets set drops them.
    r.setRotation(0);
    // After the rotation the reference point is back at the unscaled 50 and 25.
    EXPECT_FLOAT_EQ(50, r.transform().refX());
    EXPECT_FLOAT_EQ(25, r.transform().refY());
    // A zero scale gives no offset rather than a division by 0.
    r.setScale2(0, 1);
    EXPECT_FLOAT_EQ(50, r.transform().refX());
    EXPECT_FLOAT_EQ(25, r.transform().refY());

    // Anchor (0, 0) switches the anchor off.
    r.setAnchorPoint2(0, 0);
    EXPECT_EQ(0, r.transform().refX());
    EXPECT_EQ(0, r.transform().refY());
    float ax, ay;
    r.getAnchorPoint2(&ax, &ay);
    EXPECT_EQ(0, ax);
    r.setAnchorX2(1);
    EXPECT_FLOAT_EQ(100, r.transform().refX());
    EXPECT_EQ(0, r.transform().refY());
}

// Bounds are asked of each sprite in several target spaces; invisible children count in both
// bounds and hit tests, and hit tests use the bounding box rather than the drawn shapes.
TEST(Sprite, BoundsAndHitTests)
{
    Application app;
    auto root = adoptRef(new TestStage(&app));
    // outer: at (100, 50), scaled 2; inner: rotated 90 at (10, 0) inside it,
    // holding a 10 x 5 rectangle; hidden: an invisible sibling of inner.
    Sprite* outer = new Sprite(&app);
    outer->transform().setScaleXY(2, 2);
    outer->transform().setXY(100, 50);
    RectSprite* inner = new RectSprite(&app, 0, 0, 10, 5);
    inner->setRotation(90);
    inner->transform().setXY(10, 0);
    RectSprite* hidden = new RectSprite(&app, -20, -20, -10, -10);
    hidden->setVisible(false);
    root->addChild(outer);
    outer->addChild(inner);
    outer->addChild(hidden);

    // inner's rectangle in outer's space: x in [5, 10], y in [0, 10];
    // globally x in [110, 120], y in [50, 70]. hidden: outer [-20, -10],
    // global [60, 80] x [10, 30].
    struct BoundsCase
    {
        const char* what;
        const Sprite* sprite;
        const Sprite* target;
        float minx, miny, maxx, maxy;
    };
    const BoundsCase bounds[] = {
        {"inner global", inner, nullptr, 110, 50, 120, 70},
        {"inner in outer", inner, outer, 5, 0, 10, 10},
        {"inner in itself", inner, inner, 0, 0, 10, 5},
        {"outer global", outer, nullptr, 60, 10, 120, 70},
        {"outer in root", outer, root, 60, 10, 120, 70},
        {"outer in inner", outer, inner, -20, 0, 10, 30},
        {"hidden in inner", hidden, inner, -20, 20, -10, 30},
    };
    for (const BoundsCase& k : bounds) {
        float minx, miny, maxx, maxy;
        k.sprite->getBounds(k.target, &minx, &miny, &maxx, &maxy);
        EXPECT_NEAR(k.minx, minx, 1e-4) << k.what;
        EXPECT_NEAR(k.miny, miny, 1e-4) << k.what;
        EXPECT_NEAR(k.maxx, maxx, 1e-4) << k.what;
        EXPECT_NEAR(k.maxy, maxy, 1e-4) << k.what;
    }

    // Width and height in the parent's space; invisible content counts.
    EXPECT_NEAR(60, outer->getWidth(), 1e-4);
    EXPECT_NEAR(60, outer->getHeight(), 1e-4);
    EXPECT_NEAR(5, inner->getWidth(), 1e-4);
    EXPECT_NEAR(10, inner->getHeight(), 1e-4);

    struct HitCase
    {
        const Sprite* sprite;
        float x, y;
        bool hit;
    };
    // (90, 40) is inside neither child's box but inside their union, so outer counts it as a hit.
    const HitCase hits[] = {
        {inner, 115, 60, true},  {inner, 110.1f, 50.1f, true},
        {hidden, 60, 10, true},  {hidden, 80, 30, true}, // edges count
        {inner, 109.9f, 60, false}, {inner, 115, 70.1f, false},
        {outer, 70, 20, true},   // inside the invisible sibling's box
        {outer, 90, 40, true},   // between the two boxes, inside their union
        {outer, 59, 40, false},  {hidden, 70, 20, true},
        {root, 70, 20, true},    {root, 0, 0, false},
    };
    for (const HitCase& h : hits)
        EXPECT_EQ(h.hit, h.sprite->hitTestPoint(h.x, h.y)) << h.x << "," << h.y;

    float x, y;
    // Rotating (10, 5) by 90 degrees gives (-5, 10), plus (10, 0) is (5, 10) in outer, and scaling
    // by 2 and adding (100, 50) gives (110, 70); globalToLocal must map it back.
    inner->localToGlobal(10, 5, &x, &y);
    EXPECT_NEAR(110, x, 1e-4);
    EXPECT_NEAR(70, y, 1e-4);
    inner->globalToLocal(110, 70, &x, &y);
    EXPECT_NEAR(10, x, 1e-4);
    EXPECT_NEAR(5, y, 1e-4);

    // An empty sprite.
    Sprite empty(&app);
    float minx, maxx;
    empty.getBounds(nullptr, &minx, nullptr, &maxx, nullptr);
    // An empty sprite reports a min of 1e30 and a max of -1e30, width and height 0, and no hit
    // anywhere.
    EXPECT_EQ(1e30f, minx);
    EXPECT_EQ(-1e30f, maxx);
    EXPECT_EQ(0, empty.getWidth());
    EXPECT_EQ(0, empty.getHeight());
    EXPECT_FALSE(empty.hitTestPoint(0, 0));

    // These were created with new and are still held by outer or the stage; the stage's RefPtr
    // frees the tree at the end.
    for (Sprite* s : {static_cast<Sprite*>(inner), static_cast<Sprite*>(hidden), outer})
        s->unref();
}
