#include <GLES/gl.h>
#include <gtest/gtest.h>

#include <vector>

#include "testutil/allocationcounter.h"
#include "application.h"
#include "event.h"
#include "ogl.h"
#include "refptr.h"
#include "sprite.h"
#include "sprite_testutil.h"

TEST(SpriteAllocations, DrawingAnUnchangedTreeAllocatesNothing)
{
    if (!allocationsCounted())
        GTEST_SKIP() << "allocations are not counted in sanitizer builds";
    ASSERT_NE(nullptr, spriteTestSurface());
    {
        ThreadAllocations counter; // the counter itself works
        int* volatile kept = new int(1); // volatile: the pair cannot be left out
        delete kept;
        ASSERT_EQ(1, counter.count());
    }
    Application app;
    auto root = adoptRef(new Sprite(&app));
    // Deep and wide, with every kind of state a sprite can push.
    Sprite* parent = root;
    for (int depth = 0; depth < 40; ++depth) {
        Sprite* level = new Sprite(&app);
        level->transform().setXY(1, 1);
        if (depth % 3 == 0)
            level->setAlpha(0.9f);
        if (depth % 4 == 0)
            level->setRedMultiplier(0.9f);
        if (depth % 5 == 0)
            level->setBlendFunc(2, 8);
        for (int i = 0; i < 25; ++i) {
            RectSprite* leaf = new RectSprite(&app, 0, 0, 2, 2, 1, 0.5f, 1, 0.8f);
            leaf->setVisible(i % 7 != 0);
            level->addChild(leaf);
            leaf->unref();
        }
        parent->addChild(level);
        level->unref();
        parent = level;
    }

    spriteTestBeginFrame(64, 64);
    root->draw(Matrix(), 0, 0, 64, 64); // warms the pools and stacks
    float minx, maxx;
    root->getBounds(nullptr, &minx, nullptr, &maxx, nullptr);
    parent->hitTestPoint(10, 10);
    {
        ThreadAllocations allocations;
        for (int frame = 0; frame < 3; ++frame) {
            spriteTestBeginFrame(64, 64);
            root->draw(Matrix(), 0, 0, 64, 64);
        }
        root->getBounds(nullptr, &minx, nullptr, &maxx, nullptr);
        parent->hitTestPoint(10, 10);
        parent->localToGlobal(1, 1, nullptr, nullptr);
        EXPECT_EQ(0, allocations.count());
    }

    // Recorded (as the host records its frames), once the recording's
    // buffers have grown.
    OglRecording recording;
    const auto recordFrame = [&] {
        recording.clear();
        oglRecordBegin(&recording);
        oglReset();
        root->draw(Matrix(), 0, 0, 64, 64);
        oglRecordEnd();
    };
    recordFrame();
    {
        ThreadAllocations allocations;
        for (int frame = 0; frame < 3; ++frame) {
            recordFrame();
            recording.replay();
        }
        EXPECT_EQ(0, allocations.count());
    }

    // A memory release gives the walks' stacks and the batch arrays back: the
    // next frame grows them again and draws the same pixels, and the frames
    // after it allocate nothing again.
    // Each frame finished, as the host's present does: the software
    // rasteriser's fast path for rectangles rounds blends a level or two
    // otherwise, and takes it or not by what else its frame still holds.
    glFinish();
    GLImage before, after;
    spriteTestRender(spriteTestSurface(), root, &before);
    Sprite::releaseScratch();
    oglReleaseBatch();
    {
        ThreadAllocations allocations;
        spriteTestBeginFrame(64, 64);
        root->draw(Matrix(), 0, 0, 64, 64);
        EXPECT_GT(allocations.count(), 0);
    }
    spriteTestRender(spriteTestSurface(), root, &after);
    EXPECT_EQ(before.rgba, after.rgba);
    {
        ThreadAllocations allocations;
        spriteTestBeginFrame(64, 64);
        root->draw(Matrix(), 0, 0, 64, 64);
        EXPECT_EQ(0, allocations.count());
    }
}

namespace {

class FrameCounter : public EventDispatcher
{
public:
    void onEvent(Event*) { ++heard; }
    int heard = 0;
};

} // namespace

// The enter-frame delivery and a broadcast, over many sprites that listen:
// per-frame work.
TEST(SpriteAllocations, EnterFrameAndBroadcastAllocateNothingOnceWarm)
{
    if (!allocationsCounted())
        GTEST_SKIP() << "allocations are not counted in sanitizer builds";
    Application app;
    app.initialize();
    FrameCounter counter;
    std::vector<RefPtr<Sprite>> sprites;
    for (int i = 0; i < 500; ++i) {
        sprites.push_back(adoptRef(new Sprite(&app)));
        sprites.back()->addEventListener(Event::ENTER_FRAME, &counter, &FrameCounter::onEvent);
        sprites.back()->addEventListener(Event::APPLICATION_SUSPEND, &counter, &FrameCounter::onEvent);
    }
    Event suspend(Event::APPLICATION_SUSPEND);
    app.enterFrame(); // warms the pools
    app.broadcastEvent(&suspend);
    {
        ThreadAllocations allocations;
        for (int frame = 0; frame < 3; ++frame) {
            app.enterFrame();
            app.broadcastEvent(&suspend);
        }
        EXPECT_EQ(0, allocations.count());
    }
    EXPECT_EQ(counter.heard, 4 * 500 * 2);
    sprites.clear();
    app.deinitialize();
}
