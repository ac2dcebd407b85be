#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "compositesprite.h"
#include "drawtestutil.h"
#include "texturebase.h"

namespace {

using CS = CompositeSprite;

class CompositeTest : public DrawTest
{
protected:
    void SetUp() override
    {
        DrawTest::SetUp();
        cs = new CS(&app);
    }

    void TearDown() override
    {
        cs->unref();
        for (BitmapData* r : regions)
            r->unref();
        DrawTest::TearDown();
    }

    // An image of a w x h solid texture, registered under name.
    CS::SpriteImage* image(const std::string& name, int w, int h, unsigned int color = 0xFFFFFF)
    {
        BitmapData* r = solidRegion(w, h, color);
        regions.push_back(r);
        return cs->addImage(name, r);
    }

    void addPart(const std::string& name, CS::SpriteImage* img, int z = 100)
    {
        CS::PartDefinition d;
        d.image = img;
        d.zOrder = z;
        cs->addPart(name, d);
    }

    CS::SpriteKeyFrame keyAt(int frame)
    {
        CS::SpriteKeyFrame k;
        k.frame = frame;
        return k;
    }

    // The part's pose after the composite is posed at time t.
    const CS::SpritePart* posedAt(const std::string& name, float t)
    {
        cs->setTime(t);
        cs->prepareBatches();
        return cs->findPart(name);
    }

    std::vector<std::string> order() const
    {
        std::vector<std::string> names;
        for (const auto& p : cs->parts())
            names.push_back(p->name);
        return names;
    }

    CS* cs = nullptr;
    std::vector<BitmapData*> regions;
};

} // namespace

// Without key frames a root part sits with its anchor at the origin (its
// definition offsets unused); a child pins itself to its parent's image.
TEST_F(CompositeTest, PartsAnchorsAndParents)
{
    CS::PartDefinition body;
    body.image = image("body", 20, 10);
    body.offsetX = 99;
    cs->addPart("body", body);
    CS::PartDefinition arm;
    arm.image = image("arm", 4, 4);
    arm.parentAnchorX = 1;
    arm.parentAnchorY = 0;
    arm.anchorX = 0;
    arm.anchorY = 0;
    cs->addPart("arm", arm);
    cs->addPart("arm", body); // a name in use: nothing
    cs->addPart("", body);
    cs->setPartParent("arm", "body");
    EXPECT_EQ(cs->partCount(), 2);

    const CS::SpritePart* b = posedAt("body", 0);
    EXPECT_EQ(b->corners[0], (Point2<float>{-10, -5}));
    EXPECT_EQ(b->corners[2], (Point2<float>{10, 5}));
    const CS::SpritePart* a = cs->findPart("arm");
    EXPECT_FLOAT_EQ(a->currentX, 10);
    EXPECT_FLOAT_EQ(a->currentY, -5);
    EXPECT_EQ(a->corners[0], (Point2<float>{10, -5}));
    EXPECT_EQ(a->corners[2], (Point2<float>{14, -1}));
    ASSERT_EQ(cs->batchCount(), 2) << "two textures";

    // A rotated parent carries its child: 90 degrees turns (10, -5) to (5, 10).
    cs->findPart("body")->def.rotation = static_cast<float>(M_PI / 2);
    a = posedAt("arm", 0);
    EXPECT_NEAR(a->corners[0].x, 5, 1e-4);
    EXPECT_NEAR(a->corners[0].y, 10, 1e-4);

    // Removing the parent makes the child a root part at the origin.
    cs->removePart("body");
    a = posedAt("arm", 0);
    EXPECT_EQ(a->parent, nullptr);
    EXPECT_EQ(a->corners[0], (Point2<float>{0, 0}));
}

TEST_F(CompositeTest, KeyFramesInterpolateAndLoop)
{
    addPart("p", image("img", 2, 2));
    cs->addState("walk");
    CS::SpriteKeyFrame k = keyAt(30);
    k.offsetX = 30;
    k.flags = CS::kOffsetX;
    cs->setPartKeyFrame("walk", "p", k);
    EXPECT_FLOAT_EQ(posedAt("p", 15)->currentX, 0) << "no current state yet";
    EXPECT_TRUE(cs->setCurrentState("walk"));

    struct Case
    {
        float t, x;
    };
    for (const Case& c : {Case{0, 0}, Case{15, 15}, Case{29, 29}, Case{30, 0}, Case{45, 15}, Case{10, 10}})
        EXPECT_FLOAT_EQ(posedAt("p", c.t)->currentX, c.x) << "time " << c.t;

    // A frame left out between two that set a field runs linearly between
    // them; stepped fields hold; a later frame at an existing frame merges.
    CS::SpriteKeyFrame r10 = keyAt(10);
    r10.zOrder = 7;
    r10.flags = CS::kZOrder;
    cs->setPartKeyFrame("walk", "p", r10);
    CS::SpriteKeyFrame r20 = keyAt(20);
    r20.rotation = 2;
    r20.flags = CS::kRotation;
    cs->setPartKeyFrame("walk", "p", r20);
    const CS::SpritePart* p = posedAt("p", 10);
    EXPECT_FLOAT_EQ(p->currentRotation, 1);
    EXPECT_FLOAT_EQ(p->currentX, 10);
    EXPECT_EQ(p->currentZOrder, 7);
    EXPECT_EQ(posedAt("p", 25)->currentZOrder, 7);

    CS::SpriteKeyFrame again = keyAt(10);
    again.offsetY = 4;
    again.flags = CS::kOffsetY;
    cs->setPartKeyFrame("walk", "p", again);
    p = posedAt("p", 10);
    EXPECT_FLOAT_EQ(p->currentY, 4);
    EXPECT_EQ(p->currentZOrder, 7) << "kept";
    EXPECT_FLOAT_EQ(p->currentRotation, 1);

    // Unknown names change nothing; a state change keeps the time.
    cs->setPartKeyFrame("run", "p", k);
    cs->setPartKeyFrame("walk", "nobody", k);
    EXPECT_FALSE(cs->setCurrentState("run"));
    EXPECT_EQ(cs->currentState()->name, "walk");
    cs->addState("idle");
    EXPECT_TRUE(cs->setCurrentState("idle"));
    EXPECT_FLOAT_EQ(posedAt("p", 10)->currentX, 0) << "no list in this state";
    cs->removeState("idle");
    EXPECT_EQ(cs->currentState(), nullptr);
}

// Parts are drawn in z order, equal ones in their order; one batch per run
// of consecutive parts sharing a texture, never regrouped.
TEST_F(CompositeTest, ZOrderAndBatches)
{
    CS::SpriteImage* one = image("one", 2, 2);
    CS::SpriteImage* two = image("two", 2, 2);
    addPart("a", one, 100);
    addPart("b", one, 50);
    addPart("c", two, 100);
    addPart("d", one, 50);
    addPart("e", one, 100);
    cs->prepareBatches();
    EXPECT_EQ(order(), (std::vector<std::string>{"b", "d", "a", "c", "e"}));
    ASSERT_EQ(cs->batchCount(), 3);
    EXPECT_EQ(cs->batch(0).indices.size(), 18u);
    EXPECT_EQ(cs->batch(1).indices.size(), 6u);
    EXPECT_EQ(cs->batch(2).indices.size(), 6u);
    EXPECT_EQ(cs->batch(0).indices[6], 4) << "second quad starts at vertex 4";

    // Invisible parts and parts without an image take no place.
    cs->findPart("c")->def.invisible = true;
    cs->addPart("bare", CS::PartDefinition());
    cs->prepareBatches();
    ASSERT_EQ(cs->batchCount(), 1);
    EXPECT_EQ(cs->batch(0).indices.size(), 24u);

    // A texture without data is skipped with a message.
    auto* empty = new TextureBase(&app);
    auto* region = new BitmapData(empty);
    empty->unref();
    regions.push_back(region);
    CS::PartDefinition d;
    d.image = cs->addImage("nothing", region);
    cs->addPart("f", d);
    testing::internal::CaptureStderr();
    cs->prepareBatches();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "textureBase's data is nil\n");
    EXPECT_EQ(cs->batchCount(), 1);
}

TEST_F(CompositeTest, LargeRunsSplitAt16BitIndices)
{
    CS::SpriteImage* img = image("img", 1, 1);
    const int n = static_cast<int>(CS::kMaxBatchVertices / 4) + 1;
    CS::PartDefinition d;
    d.image = img;
    for (int i = 0; i < n; ++i)
        cs->addPart(std::to_string(i), d);
    cs->prepareBatches();
    ASSERT_EQ(cs->batchCount(), 2);
    EXPECT_EQ(cs->batch(0).vertices.size(), CS::kMaxBatchVertices);
    EXPECT_EQ(cs->batch(1).vertices.size(), 4u);
    EXPECT_EQ(cs->batch(1).indices[0], 0);
}

TEST_F(CompositeTest, HintsReplaceRotationAndAddOffsets)
{
    addPart("p", image("img", 2, 2));
    cs->setHintRotation(2, 0.5f);
    cs->setHintOffset(2, 3, 4);
    cs->setHintRotation(-1, 9);
    cs->setHintRotation(CS::kMaxHints, 9);
    ASSERT_EQ(cs->hints().size(), 3u);
    cs->findPart("p")->def.rotation = 2;
    cs->findPart("p")->hintIndex = 2;
    const CS::SpritePart* p = posedAt("p", 0);
    EXPECT_FLOAT_EQ(p->currentRotation, 0.5f);
    EXPECT_FLOAT_EQ(p->currentX, 3);
    EXPECT_FLOAT_EQ(p->currentY, 4);
    cs->findPart("p")->hintIndex = 7; // beyond the hints: none
    EXPECT_FLOAT_EQ(posedAt("p", 0)->currentRotation, 2);
}

TEST_F(CompositeTest, NamedOffsetsAndScales)
{
    cs->setPosition(10, 20, nullptr);
    cs->setPosition(1, 2, "shake");
    cs->setPosition(3, 4, "knock");
    EXPECT_FLOAT_EQ(cs->transform().x(), 14);
    EXPECT_FLOAT_EQ(cs->transform().y(), 26);
    cs->setScale(2, 3, nullptr);
    cs->setScale(0.5f, 2, "pulse");
    EXPECT_FLOAT_EQ(cs->transform().scaleX(), 1);
    EXPECT_FLOAT_EQ(cs->transform().scaleY(), 6);
    EXPECT_FLOAT_EQ(cs->localMatrix().m22(), 6);
    float x, y;
    cs->getPosition("shake", &x, &y);
    EXPECT_EQ(x, 1);
    cs->getPosition("none", &x, &y);
    EXPECT_EQ(x, 0);
    cs->getScale("none", &x, &y);
    EXPECT_EQ(y, 1);
    cs->getScale("", &x, &y);
    EXPECT_EQ(y, 3);
}

// Drawn by pixel: two parts of one texture overlap, the larger z on top.
TEST_F(CompositeTest, DrawsPartsInZOrder)
{
    TextureBase* both = halves(8, 4);
    auto* red = new BitmapData(both, 0, 0, 4, 4, 0, 0, 0, 0);
    auto* green = new BitmapData(both, 4, 0, 4, 4, 0, 0, 0, 0);
    both->unref();
    regions.push_back(red);
    regions.push_back(green);
    CS::PartDefinition d;
    d.scaleX = d.scaleY = 4; // 16 x 16 on screen
    d.image = cs->addImage("red", red);
    d.zOrder = 2;
    cs->addPart("red", d);
    d.image = cs->addImage("green", green);
    d.zOrder = 1;
    d.scaleX = d.scaleY = 1; // the parent's scale applies
    d.parentAnchorX = 1; // centred on the red part's right edge
    cs->addPart("green", d);
    cs->setPartParent("green", "red");
    cs->setPosition(20, 20, nullptr);

    render(cs);
    EXPECT_EQ(cs->batchCount(), 1) << "one texture, consecutive";
    EXPECT_TRUE(pixelIs(13, 13, 255, 0, 0));
    EXPECT_TRUE(pixelIs(24, 20, 255, 0, 0)) << "red over green";
    EXPECT_TRUE(pixelIs(32, 20, 0, 255, 0));
    EXPECT_TRUE(pixelIs(37, 20, 0, 0, 0));
    EXPECT_TRUE(pixelIs(32, 29, 0, 0, 0));

    cs->findPart("green")->def.zOrder = 3;
    render(cs);
    EXPECT_TRUE(pixelIs(24, 20, 0, 255, 0)) << "green over red";
    EXPECT_TRUE(pixelIs(13, 13, 255, 0, 0));
}
