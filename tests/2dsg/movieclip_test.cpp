#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "application.h"
#include "event.h"
#include "gclock.h"
#include "gstatus.h"
#include "movieclip.h"
#include "sprite_testutil.h"

namespace {

// Counts "complete" events and remembers their target.
class CompleteListener : public EventDispatcher
{
public:
    void onComplete(Event* event)
    {
        ++count;
        type = event->type();
        target = event->target();
    }
    int count = 0;
    std::string type;
    EventDispatcher* target = nullptr;
};

class MovieClipTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        for (Sprite* s : owned)
            s->unref();
        clockClearManualTime();
    }

    template <class T>
    T* keep(T* sprite)
    {
        owned.push_back(sprite);
        return sprite;
    }

    Sprite* sprite() { return keep(new Sprite(&app)); }

    MovieClip* clip(MovieClip::Type type = MovieClip::eFrame)
    {
        MovieClip* c = keep(new MovieClip(type, &app));
        c->addEventListener(CompleteEvent::COMPLETE, &completes, &CompleteListener::onComplete);
        return c;
    }

    // What the stage does each frame for a sprite that listens.
    static void enterFrame(MovieClip* c)
    {
        EnterFrameEvent event(EnterFrameEvent::ENTER_FRAME, 0, 0, 0);
        c->dispatchEvent(&event);
    }

    Application app;
    CompleteListener completes;
    std::vector<Sprite*> owned;
};

std::vector<Parameter> tweenX(float from, float to, const char* easing = "linear")
{
    return {Parameter("x", from, to, StringId::instance().id(easing))};
}

} // namespace

TEST_F(MovieClipTest, FrameClipPlaysToItsLastFrameAndCompletes)
{
    Sprite* s = sprite();
    MovieClip* c = clip();
    c->addFrame(1, 3, s, tweenX(0, 20));
    c->finalize();

    EXPECT_EQ(1, c->currentFrame());
    EXPECT_TRUE(c->isPlaying());
    EXPECT_TRUE(Sprite::enterFrameListeners().contains(c));
    EXPECT_EQ(0, s->get("x"));

    // The first step only consumes the skip flag.
    const int frames[] = {1, 2, 3};
    const float xs[] = {0, 10, 20};
    for (int i = 0; i < 3; ++i) {
        enterFrame(c);
        EXPECT_EQ(frames[i], c->currentFrame()) << "event " << i;
        EXPECT_EQ(xs[i], s->get("x")) << "event " << i;
    }
    EXPECT_EQ(0, completes.count);

    enterFrame(c);
    EXPECT_EQ(1, completes.count);
    EXPECT_EQ("complete", completes.type);
    EXPECT_EQ(c, completes.target);
    EXPECT_FALSE(c->isPlaying());
    EXPECT_FALSE(Sprite::enterFrameListeners().contains(c));
    // The last frame stays shown.
    EXPECT_EQ(3, c->currentFrame());
    EXPECT_EQ(std::vector<Sprite*>{s}, c->activeSprites());

    enterFrame(c);
    EXPECT_EQ(1, completes.count);
}

TEST_F(MovieClipTest, StopAndGotoActions)
{
    struct Case
    {
        const char* what;
        void (*actions)(MovieClip*);
        std::vector<int> frames; // current frame after each event
        int completesAfter;
    };
    const Case cases[] = {
        {"stop at 2", [](MovieClip* c) { c->setStopAction(2); }, {1, 2, 2, 2}, 1},
        {"goto -1 is a stop", [](MovieClip* c) { c->setGotoAction(2, -1); }, {1, 2, 2}, 1},
        {"goto 3 -> 1 loops", [](MovieClip* c) { c->setGotoAction(3, 1); }, {1, 2, 3, 1, 2, 3, 1, 2, 3, 1}, 0},
        {"cleared action", [](MovieClip* c) { c->setStopAction(2); c->clearAction(2); }, {1, 2, 3, 3}, 1},
        {"goto forward", [](MovieClip* c) { c->setGotoAction(1, 3); }, {1, 3, 3}, 1},
    };
    for (const Case& k : cases) {
        completes.count = 0;
        MovieClip* c = clip();
        c->addFrame(1, 3, sprite(), {});
        k.actions(c);
        c->finalize();
        std::vector<int> seen;
        for (size_t i = 0; i < k.frames.size(); ++i) {
            enterFrame(c);
            seen.push_back(c->currentFrame());
        }
        EXPECT_EQ(k.frames, seen) << k.what;
        EXPECT_EQ(k.completesAfter, completes.count) << k.what;
    }
}

TEST_F(MovieClipTest, GotoPlayAndStop)
{
    Sprite* a = sprite();
    Sprite* b = sprite();
    MovieClip* c = clip();
    c->addFrame(1, 4, a, tweenX(0, 30));
    c->addFrame(5, 8, b, tweenX(100, 130));
    c->finalize();

    c->gotoAndStop(6);
    EXPECT_FALSE(c->isPlaying());
    EXPECT_EQ(std::vector<Sprite*>{b}, c->activeSprites());
    EXPECT_EQ(110, b->get("x"));
    enterFrame(c);
    EXPECT_EQ(6, c->currentFrame());

    // Jumping sets the skip flag again.
    c->gotoAndPlay(3);
    EXPECT_EQ(std::vector<Sprite*>{a}, c->activeSprites());
    EXPECT_EQ(20, a->get("x"));
    enterFrame(c);
    EXPECT_EQ(3, c->currentFrame());
    enterFrame(c);
    enterFrame(c);
    EXPECT_EQ(5, c->currentFrame());
    EXPECT_EQ(std::vector<Sprite*>{b}, c->activeSprites());

    c->stop();
    c->play();
    enterFrame(c);
    EXPECT_EQ(5, c->currentFrame());
    enterFrame(c);
    EXPECT_EQ(6, c->currentFrame());
}

TEST_F(MovieClipTest, TweensParametersAlongTheirCurves)
{
    Sprite* s = sprite();
    MovieClip* c = clip();
    c->addFrame(1, 11, s,
                {Parameter("x", 0, 100, StringId::instance().id("linear")),
                 Parameter("alpha", 1, 0, StringId::instance().id("inQuadratic")),
                 Parameter("y", 0, 10, StringId::instance().id("someName")), // not a curve: linear
                 Parameter("rotation", 0, 90, 58)});                         // a curve with no name
    c->addFrame(20, 20, sprite(), {});
    c->finalize();
    c->gotoAndStop(6);
    EXPECT_FLOAT_EQ(50, s->get("x"));
    EXPECT_FLOAT_EQ(0.75f, s->get("alpha"));
    EXPECT_FLOAT_EQ(5, s->get("y"));
    EXPECT_FLOAT_EQ(45, s->get("rotation")); // smoothStart is 0.5 at 0.5
}

TEST_F(MovieClipTest, SingleFrameElementAppliesItsStartValues)
{
    Sprite* s = sprite();
    MovieClip* c = clip();
    c->addFrame(5, 5, s, tweenX(7, 99));
    c->finalize();
    EXPECT_TRUE(c->activeSprites().empty());
    c->gotoAndStop(5);
    EXPECT_EQ(7, s->get("x"));
}

TEST_F(MovieClipTest, IgnoreAnchorClearsTheAnchorOfTweenedAxes)
{
    for (bool ignore : {true, false}) {
        RectSprite* s = keep(new RectSprite(&app, 0, 0, 10, 10));
        s->setAnchorPoint2(0.5f, 0.5f);
        MovieClip* c = clip();
        EXPECT_TRUE(c->ignoreAnchor());
        c->setIgnoreAnchor(ignore);
        c->addFrame(1, 11, s, tweenX(0, 100));
        c->finalize();
        c->gotoAndStop(6);
        float ax, ay;
        s->getAnchorPoint2(&ax, &ay);
        EXPECT_EQ(ignore ? 0 : 0.5f, ax) << ignore;
        EXPECT_EQ(0.5f, ay) << ignore; // y is not tweened
        EXPECT_EQ(50, s->get("x"));
    }
}

TEST_F(MovieClipTest, OverlappingElementsShowTheirSpriteOnce)
{
    ASSERT_NE(nullptr, spriteTestSurface());
    RectSprite* s = keep(new RectSprite(&app, 0, 0, 4, 4));
    RectSprite* t = keep(new RectSprite(&app, 0, 0, 4, 4));
    MovieClip* c = clip();
    c->addFrame(1, 2, s, {});
    c->addFrame(2, 4, s, {});
    c->addFrame(3, 3, t, {});
    c->finalize();

    const std::vector<std::vector<Sprite*>> want = {{s}, {s}, {s, t}, {s}};
    enterFrame(c); // skip
    for (int frame = 1; frame <= 4; ++frame) {
        EXPECT_EQ(frame, c->currentFrame());
        EXPECT_EQ(want[frame - 1], c->activeSprites()) << "frame " << frame;
        s->drawCount = t->drawCount = 0;
        spriteTestBeginFrame(64, 64);
        c->draw(Matrix(), 0, 0, 64, 64);
        EXPECT_EQ(1, s->drawCount) << "frame " << frame;
        EXPECT_EQ(frame == 3 ? 1 : 0, t->drawCount) << "frame " << frame;
        enterFrame(c);
    }
}

TEST_F(MovieClipTest, BoundsAreThoseOfTheActiveSprites)
{
    RectSprite* s = keep(new RectSprite(&app, 0, 0, 10, 20));
    RectSprite* t = keep(new RectSprite(&app, -5, -5, 0, 0));
    MovieClip* c = clip();
    c->addFrame(1, 1, s, {Parameter("x", 100, 100, 17), Parameter("scaleY", 2, 2, 17)});
    c->addFrame(2, 2, t, {});
    c->addFrame(3, 3, sprite(), {}); // empty bounds
    c->finalize();

    float minx, miny, maxx, maxy;
    c->localBounds(&minx, &miny, &maxx, &maxy);
    EXPECT_EQ(100, minx);
    EXPECT_EQ(0, miny);
    EXPECT_EQ(110, maxx);
    EXPECT_EQ(40, maxy);

    c->gotoAndStop(3);
    c->localBounds(&minx, &miny, &maxx, &maxy);
    EXPECT_GT(minx, maxx);
    EXPECT_EQ(0, c->getWidth());
}

TEST_F(MovieClipTest, TimeClipStepsByWholeMilliseconds)
{
    clockSetManualTime(10.0);
    Sprite* s = sprite();
    MovieClip* c = clip(MovieClip::eTime);
    c->addFrame(0, 5000, s, tweenX(0, 5000));
    c->finalize();
    EXPECT_EQ(0, c->currentFrame());

    // 16.7 ms: 16 steps, the first of which only consumes the skip flag.
    clockSetManualTime(10.0167);
    enterFrame(c);
    EXPECT_EQ(15, c->currentFrame());
    // The 0.7 ms left over come due with the next event's.
    clockSetManualTime(10.0334);
    enterFrame(c);
    EXPECT_EQ(32, c->currentFrame());
    EXPECT_EQ(32, s->get("x"));

    // Events less than a millisecond apart add up.
    for (int i = 1; i <= 10; ++i) {
        clockSetManualTime(10.0334 + i * 0.0009);
        enterFrame(c);
    }
    EXPECT_EQ(41, c->currentFrame());

    // A long pause catches up 1000 steps at most, and the rest is dropped.
    clockSetManualTime(13.1);
    enterFrame(c);
    EXPECT_EQ(1041, c->currentFrame());

    // A clock that goes back advances nothing, and counts again from there.
    clockSetManualTime(12.0);
    enterFrame(c);
    EXPECT_EQ(1041, c->currentFrame());
    clockSetManualTime(12.0105);
    enterFrame(c);
    EXPECT_EQ(1051, c->currentFrame());
}

// A clip of N ms raises "complete" in the first frame at N + 2 ms of clock
// (the first step only starts it, and the step after its last frame
// completes it, as for a frame clip): within a frame of N ms, whether frames
// come exactly 1/60 s apart (--unpaced) or on the display's refreshes with
// the wake-up's jitter (paced). The clips start mid-run, at a frame's time,
// as a clip made in a listener does.
TEST_F(MovieClipTest, TimeClipEndsWithinAFrameOfItsLength)
{
    const double frame = 1.0 / 60;
    struct Clock
    {
        const char* name;
        double (*at)(int k); // the engine clock at frame k
    };
    const Clock clocks[] = {
        {"unpaced", [](int k) { return k / 60.0; }},
        // Woken 0.3 to 2.4 ms after each refresh, never in order.
        {"paced", [](int k) { return 5000.0 + k / 60.0 + 0.0003 + 0.0021 * ((k * 37) % 11) / 10.0; }},
    };
    for (const Clock& clock : clocks) {
        for (int length : {250, 1000, 3000}) {
            SCOPED_TRACE(std::string(clock.name) + " " + std::to_string(length) + " ms");
            const int first = 7;
            clockSetManualTime(clock.at(first));
            Sprite* s = sprite();
            MovieClip* c = clip(MovieClip::eTime);
            c->addFrame(0, length, s, tweenX(0, 100));
            c->finalize();
            const int before = completes.count;
            int k = first;
            while (completes.count == before && k < first + 1000) {
                clockSetManualTime(clock.at(++k));
                enterFrame(c);
            }
            ASSERT_EQ(before + 1, completes.count);
            const double took = clock.at(k) - clock.at(first);
            EXPECT_GE(took, (length + 2) / 1000.0);
            EXPECT_LT(clock.at(k - 1) - clock.at(first), (length + 2) / 1000.0);
            // A frame, and the jitter between two wake-ups.
            EXPECT_LE(took, (length + 2) / 1000.0 + frame + 0.0021);
            EXPECT_EQ(100, s->get("x"));
        }
    }
}

TEST_F(MovieClipTest, TimeClipCompletesWithinOneEvent)
{
    clockSetManualTime(1.0);
    MovieClip* c = clip(MovieClip::eTime);
    c->addFrame(0, 10, sprite(), {});
    c->finalize();
    clockSetManualTime(1.5);
    enterFrame(c);
    EXPECT_EQ(10, c->currentFrame());
    EXPECT_EQ(1, completes.count);
    EXPECT_FALSE(c->isPlaying());
}

TEST_F(MovieClipTest, AddFrameRefusesBadRangesAndChangesNothing)
{
    struct Case
    {
        MovieClip::Type type;
        int start, end;
        int code; // 0: accepted
    };
    const Case cases[] = {
        {MovieClip::eFrame, 0, 3, 2100},
        {MovieClip::eFrame, 2, 0, 2100},
        {MovieClip::eFrame, 5, 3, 2101},
        {MovieClip::eFrame, 1, 1, 0},
        {MovieClip::eTime, -1, 3, 2104},
        {MovieClip::eTime, 0, -3, 2104},
        {MovieClip::eTime, 5, 3, 2101},
        {MovieClip::eTime, 0, 0, 0},
    };
    for (const Case& k : cases) {
        Sprite* s = sprite();
        MovieClip* c = clip(k.type);
        GStatus status;
        c->addFrame(k.start, k.end, s, tweenX(1, 2), &status);
        EXPECT_EQ(k.code, status.errorCode()) << k.start << ".." << k.end;
        EXPECT_EQ(k.code ? 1 : 2, s->refCount()) << k.start << ".." << k.end;
        c->addFrame(k.start, k.end, s, {}); // no status: refused silently
        c->finalize();
        EXPECT_EQ(k.code ? 0u : 1u, c->activeSprites().size()) << k.start << ".." << k.end;
    }
}

TEST_F(MovieClipTest, AddFrameRefusesSpritesThatWouldDrawTheClipInsideItself)
{
    Sprite* root = sprite();
    Sprite* parent = sprite();
    MovieClip* c = clip();
    root->addChild(parent);
    parent->addChild(c);
    Sprite* child = sprite();
    c->addChild(child);

    // Another clip that shows an ancestor of c.
    MovieClip* other = clip();
    other->addFrame(1, 1, root, {});

    struct Case
    {
        const char* what;
        Sprite* element;
        int code;
    };
    const Case cases[] = {
        {"the clip itself", c, 2024},
        {"its parent", parent, 2150},
        {"the root above it", root, 2150},
        {"a clip showing its ancestor", other, 2150},
        {"its own child", child, 0},
    };
    for (const Case& k : cases) {
        GStatus status;
        c->addFrame(1, 1, k.element, {}, &status);
        EXPECT_EQ(k.code, status.errorCode()) << k.what;
    }
    c->finalize();
    EXPECT_EQ(std::vector<Sprite*>{child}, c->activeSprites());
}

TEST_F(MovieClipTest, CycleMadeAfterwardsDoesNotRecurse)
{
    // The tree cannot tell that the clip draws s: putting the clip under s
    // afterwards makes a loop that drawing and measuring must cut.
    ASSERT_NE(nullptr, spriteTestSurface());
    RectSprite* s = keep(new RectSprite(&app, 0, 0, 8, 8));
    MovieClip* c = clip();
    c->addFrame(1, 1, s, {});
    c->finalize();
    s->addChild(c);

    spriteTestBeginFrame(64, 64);
    s->draw(Matrix(), 0, 0, 64, 64);
    EXPECT_EQ(2, s->drawCount); // once as the root, once through the clip
    EXPECT_EQ(8, s->getWidth());
    s->removeChild(c);
}
