/*
 * Drives an initialized Application's input and frame entry points. Probe listeners record which
 * sprites hear each event, and in what order. Every probe appends to the shared heard list, so
 * each test clears it between checks. The StageTest fixture fixes the clock at 100 seconds and
 * destroys its probes before deinitializing the application. The tests cover topmost-first
 * dispatch with stopPropagation, listener changes made during a delivery, orientation mapping of
 * coordinates, the logical transform carried by events, and enter-frame timing and order.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "application.h"
#include "event.h"
#include "gclock.h"
#include "ginput.h"
#include "movieclip.h"
#include "refptr.h"
#include "sprite.h"
#include "stage.h"

namespace {

// Global, so every Probe can append to it; SetUp empties it for each test.
std::vector<std::string> heard;

// Listens on one sprite and writes "<name>" (or "<name>:<detail>") to heard.
class Probe : public EventDispatcher
{
public:
    Probe(std::string name, Sprite* target) : name(std::move(name)), target(target) {}

    void listen(const EventType<MouseEvent>& type) { target->addEventListener(type, this, &Probe::onMouse); }
    void listen(const EventType<TouchEvent>& type) { target->addEventListener(type, this, &Probe::onTouch); }
    void listen(const EventType<KeyboardEvent>& type) { target->addEventListener(type, this, &Probe::onKey); }
    void listenEnterFrame() { target->addEventListener(EnterFrameEvent::ENTER_FRAME, this, &Probe::onEnterFrame); }
    void stopEnterFrame() { target->removeEventListener(EnterFrameEvent::ENTER_FRAME, this, &Probe::onEnterFrame); }
    void listenComplete() { target->addEventListener(CompleteEvent::COMPLETE, this, &Probe::onComplete); }

    void onMouse(MouseEvent* e)
    {
        // With detail off only the name is logged; with it on, a line such as
        // "S:mouseMove(10,20)".
        heard.push_back(name + (detail ? ":" + std::string(e->type()) + "(" + std::to_string(e->x) + "," + std::to_string(e->y) + ")" : ""));
        after(e);
    }
    void onTouch(TouchEvent* e)
    {
        std::string s = name;
        if (detail) {
            s += ":" + std::string(e->type()) + " id" + std::to_string(e->event->touch.id) + "(" +
                 std::to_string(e->event->touch.x) + "," + std::to_string(e->event->touch.y) + ")";
            // Appends every allTouches entry after the changed touch, so a test can check that the
            // whole array was mapped.
            for (unsigned i = 0; i < e->event->allTouchesCount; ++i)
                s += " (" + std::to_string(e->event->allTouches[i].x) + "," + std::to_string(e->event->allTouches[i].y) + ")";
        }
        heard.push_back(s);
        after(e);
    }
    void onKey(KeyboardEvent* e)
    {
        // Logs the key code as an integer, then realCode, e.g. "A:keyUp 82/1082".
        heard.push_back(name + ":" + e->type() + " " + std::to_string(static_cast<int>(e->keyCode)) + "/" + std::to_string(e->realCode));
        after(e);
    }
    void onEnterFrame(EnterFrameEvent* e)
    {
        heard.push_back(detail ? name + ":" + std::to_string(e->frameCount) + " " + std::to_string(e->time) + " " +
                                     std::to_string(e->deltaTime)
                               : name);
        after(e);
    }
    void onComplete(Event* e)
    {
        heard.push_back(name + ":" + e->type());
        after(e);
    }

    std::string name;
    Sprite* target;
    bool detail = false;
    bool stop = false;
    std::function<void()> action;

private:
    // Runs after the line is logged, so a listener that stops propagation still appears in heard;
    // action runs after the stop.
    void after(Event* e)
    {
        if (stop)
            e->stopPropagation();
        if (action)
            action();
    }
};

class Tracked : public Sprite
{
public:
    Tracked(Application* app, bool* destroyed) : Sprite(app), destroyed_(destroyed) {}
    // Sets a flag the test owns, so a test can tell when the last reference was dropped.
    ~Tracked() override { *destroyed_ = true; }

private:
    bool* destroyed_;
};

using Lines = std::vector<std::string>;

class StageTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        heard.clear();
        // The clock stays at 100 s; the enter-frame test later moves it to 100.5 and 100.75 and
        // expects times of 0.5 and 0.75.
        clockSetManualTime(100.0);
        app.initialize();
        stage = app.getStage();
    }
    void TearDown() override
    {
        probes.clear();
        app.deinitialize();
        clockClearManualTime();
    }

    // A new sprite held only by its parent.
    Sprite* child(Sprite* parent)
    {
        auto* s = new Sprite(&app);
        parent->addChild(s);
        // Drops the creator's reference, so the parent's reference is the only one and removing
        // the sprite frees it.
        s->unref();
        return s;
    }

    Probe* probe(const char* name, Sprite* s)
    {
        // The fixture owns each probe, so the object whose member function is registered lives
        // until TearDown.
        probes.push_back(std::make_unique<Probe>(name, s));
        return probes.back().get();
    }

    Application app;
    Stage* stage = nullptr;
    std::vector<std::unique_ptr<Probe>> probes;
};

TEST_F(StageTest, InputGoesTopmostFirstAndStopsWhenAListenerSaysSo)
{
    Sprite* a = child(stage);
    Sprite* a1 = child(a);
    Sprite* b = child(stage);
    Probe* pA1 = probe("A1", a1);
    for (Probe* p : {probe("A", a), pA1, probe("B", b), probe("stage", stage)})
        p->listen(MouseEvent::MOUSE_DOWN);
    app.mouseDown(1, 1);
    // B was added to the stage last, so it is topmost and hears first; A1, inside A, hears before
    // A, and the stage hears last. The sprites draw nothing and still hear a mouse-down at (1, 1).
    EXPECT_EQ(heard, (Lines{"B", "A1", "A", "stage"}));

    heard.clear();
    pA1->stop = true;
    app.mouseDown(1, 1);
    // A1 stops propagation, so A and the stage are skipped; B came before A1 and still heard.
    EXPECT_EQ(heard, (Lines{"B", "A1"}));

    // Other event kinds reach only their own listeners, invisible ones too.
    heard.clear();
    b->setVisible(false);
    probe("B", b)->listen(TouchEvent::TOUCHES_BEGIN);
    probe("A", a)->listen(KeyboardEvent::KEY_UP);
    // One touch at (3, 4) with id 0; the changed touch repeats the only entry of all.
    ginput_Touch all[1] = {{3, 4, 0}};
    ginput_TouchEvent touch{{3, 4, 0}, all, 1};
    app.touchesBegin(&touch);
    app.keyUp(KeyCode::R, 1082);
    app.keyDown(KeyCode::R, 1082);
    // B hears its touch although invisible; keyDown has no listener, so only keyUp gives a line,
    // with KeyCode::R logged as 82.
    EXPECT_EQ(heard, (Lines{"B", "A:keyUp 82/1082"}));
}

TEST_F(StageTest, ListenerChangesApplyFromTheNextDelivery)
{
    bool bDestroyed = false;
    Sprite* a = child(stage);
    auto* b = new Tracked(&app, &bDestroyed);
    stage->addChild(b);
    b->unref(); // the stage holds it alone
    Sprite* c = child(stage);
    Sprite* d = child(stage); // not listening yet

    Probe* pC = probe("C", c);
    pC->listen(MouseEvent::MOUSE_UP);
    probe("B", b)->listen(MouseEvent::MOUSE_UP);
    probe("A", a)->listen(MouseEvent::MOUSE_UP);
    Probe* pD = probe("D", d);
    // Runs inside C's handler, in the middle of the delivery to C, B and A.
    pC->action = [&] {
        stage->removeChild(b); // drops B's last holder before its turn
        pD->listen(MouseEvent::MOUSE_UP);
        pC->action = nullptr;
    };
    app.mouseUp(0, 0);
    EXPECT_EQ(heard, (Lines{"C", "B", "A"})); // B still hears; D not yet
    EXPECT_TRUE(bDestroyed);                 // released once the delivery ended

    heard.clear();
    app.mouseUp(0, 0);
    // D, added to the stage last, is topmost and now hears first; B is gone.
    EXPECT_EQ(heard, (Lines{"D", "C", "A"}));
}

TEST_F(StageTest, InputCoordinatesFollowBothOrientations)
{
    struct Case
    {
        Orientation hardware, logical;
        int x, y, wantX, wantY;
    };
    // Expected points in a 320 x 480 space; e.g. a quarter turn sends (10, 20) to (320 - 1 - 20,
    // 10) = (299, 10), and upside down sends it to (319 - 10, 479 - 20).
    const Case cases[] = {
        {ePortrait, ePortrait, 10, 20, 10, 20},
        {eLandscapeLeft, ePortrait, 0, 0, 319, 0},        // 320x480 surface turned: first hardware pixel
        {eLandscapeLeft, ePortrait, 10, 20, 299, 10},
        {ePortraitUpsideDown, ePortrait, 10, 20, 309, 459},
        {eLandscapeRight, ePortrait, 10, 20, 20, 469},
        {ePortrait, eLandscapeLeft, 10, 20, 20, 309},
        {ePortrait, ePortraitUpsideDown, 10, 20, 309, 459},
        {ePortrait, eLandscapeRight, 10, 20, 459, 10},
        {eLandscapeLeft, eLandscapeLeft, 10, 20, 10, 20},       // hardware (299, 10), then logical (10, 320 - 1 - 299)
        {eLandscapeRight, eLandscapeRight, 10, 20, 10, 20},       // (20, 469), then (480 - 1 - 469, 20)
    };
    Probe* p = probe("S", stage);
    p->detail = true;
    p->listen(MouseEvent::MOUSE_MOVE);
    p->listen(TouchEvent::TOUCHES_MOVE);
    for (const auto& c : cases) {
        app.setHardwareOrientation(c.hardware);
        app.setOrientation(c.logical);
        heard.clear();
        app.mouseMove(c.x, c.y);
        const std::string at = "(" + std::to_string(c.wantX) + "," + std::to_string(c.wantY) + ")";
        EXPECT_EQ(heard, (Lines{"S:mouseMove" + at})) << c.hardware << "/" << c.logical;

        // Touch records are mapped in place: the changed touch and every entry.
        heard.clear();
        ginput_Touch all[2] = {{1, 1, 0}, {c.x, c.y, 1}};
        ginput_TouchEvent touch{{c.x, c.y, 1}, all, 2};
        // The stationary first touch at (1, 1) is put through both maps here to form its expected
        // point.
        int x1 = 1, y1 = 1;
        app.mapFromHardwareOrientation(&x1, &y1);
        app.mapFromLogicalOrientation(&x1, &y1);
        app.touchesMove(&touch);
        // The changed touch appears twice: once as event->touch and once as the second entry of
        // allTouches.
        EXPECT_EQ(heard, (Lines{"S:touchesMove id1" + at + " (" + std::to_string(x1) + "," + std::to_string(y1) + ") " + at}))
            << c.hardware << "/" << c.logical;
    }
}

TEST_F(StageTest, InputEventsCarryTheLogicalTransform)
{
    app.setResolution(640, 960);
    app.setLogicalScaleMode(3); // letterbox: scale 2
    app.setLogicalDimensions(320, 400);
    struct Grab : EventDispatcher
    {
        // Copies the last event, so its fields can be checked after the delivery.
        MouseEvent seen{MouseEvent::MOUSE_DOWN, 0, 0, 0, 0, 0, 0};
        void on(MouseEvent* e) { seen = *e; }
    } grab;
    stage->addEventListener(MouseEvent::MOUSE_DOWN, &grab, &Grab::on);
    app.mouseDown(100, 200);
    // x stays the raw hardware value; scale and translate let a listener turn it into logical
    // units.
    EXPECT_EQ(grab.seen.x, 100);
    EXPECT_FLOAT_EQ(grab.seen.scaleX, 2);
    EXPECT_FLOAT_EQ(grab.seen.scaleY, 2);
    EXPECT_FLOAT_EQ(grab.seen.translateX, 0);
    // 960 - 400 * 2 = 160 pixels spare, with half of them, 80, above the logical area.
    EXPECT_FLOAT_EQ(grab.seen.translateY, 80);
}

TEST_F(StageTest, EnterFrameReachesEveryListeningSpriteWithTimeAndFrame)
{
    auto* offStage = new Sprite(&app); // not on the stage, not visible: still hears
    offStage->setVisible(false);
    Sprite* onStage = child(stage);
    probe("off", offStage)->listenEnterFrame();
    probe("on", onStage)->listenEnterFrame();
    for (auto& p : probes)
        p->detail = true;
    auto expect = [&](const std::string& values) { return Lines{"off:" + values, "on:" + values}; };

    app.enterFrame();
    // The first frame reports frame 0, with time and deltaTime both 0.
    EXPECT_EQ(heard, expect("0 0.000000 0.000000"));
    heard.clear();
    clockSetManualTime(100.5);
    app.enterFrame();
    // Half a second later the frame count is 30, i.e. 60 per second of elapsed time rather than
    // one per call.
    EXPECT_EQ(heard, expect("30 0.500000 0.500000"));
    heard.clear();
    clockSetManualTime(100.75);
    app.enterFrame();
    // Frame 45 = 0.75 * 60, and deltaTime is 0.75 - 0.5 = 0.25.
    EXPECT_EQ(heard, expect("45 0.750000 0.250000"));
    // Releases the only reference, the one taken by new.
    offStage->unref();
}

TEST_F(StageTest, EnterFrameSkipsADroppedSpriteAndNewListenersWaitAFrame)
{
    bool destroyedSecond = false;
    auto first = adoptRef(new Sprite(&app));
    auto second = adoptRef<Sprite>(new Tracked(&app, &destroyedSecond));
    auto quiet = adoptRef(new Sprite(&app));
    auto late = adoptRef(new Sprite(&app));

    Probe* p1 = probe("first", first);
    Probe* p2 = probe("second", second);
    Probe* pQuiet = probe("quiet", quiet);
    Probe* pLate = probe("late", late);
    p1->listenEnterFrame();
    p2->listenEnterFrame();
    pQuiet->listenEnterFrame();
    // Runs during first's turn, before second, quiet or late get theirs.
    p1->action = [&] {
        second.reset();          // its last holder lets go before its turn
        pQuiet->stopEnterFrame(); // it stops listening before its turn
        pLate->listenEnterFrame();
        p1->action = nullptr;
    };
    app.enterFrame();
    // second was freed and quiet removed before their turns, so neither hears; late began
    // listening during the delivery and waits.
    EXPECT_EQ(heard, (Lines{"first"}));
    EXPECT_TRUE(destroyedSecond); // freed when the delivery ended

    heard.clear();
    app.enterFrame();
    // late now hears, after first, in the order the two began listening.
    EXPECT_EQ(heard, (Lines{"first", "late"}));
}

// Sprites and clips made with places freed and taken again in between, and
// set listening from the highest address down: a delivery by address would
// run backwards and change from run to run as the system places them.
TEST_F(StageTest, EnterFrameGoesInTheOrderSpritesBeganToListen)
{
    std::vector<RefPtr<Sprite>> made;
    for (int i = 0; i < 12; ++i) {
        auto freed = adoptRef(new Sprite(&app)); // freed at the end of the turn: a later one may take its place
        // Every third index is a MovieClip: 0, 3, 6 and 9 give four clips among twelve.
        if (i % 3 == 0)
            made.push_back(adoptRef<Sprite>(new MovieClip(MovieClip::eFrame, &app)));
        else
            made.push_back(adoptRef(new Sprite(&app)));
    }
    // Descending addresses, so the order of listening runs against address order.
    std::sort(made.begin(), made.end(), [](const auto& a, const auto& b) { return a.get() > b.get(); });

    // What each says in the frame the clips end, in the order they began to
    // listen; the sprites alone say something in the other frames.
    Lines listening, sprites;
    // One child shared by every clip's frame.
    auto element = adoptRef(new Sprite(&app));
    Probe* again = nullptr;
    for (size_t i = 0; i < made.size(); ++i) {
        const std::string name = "s" + std::to_string(i);
        Probe* p = probe(name.c_str(), made[i]);
        if (auto* clip = dynamic_cast<MovieClip*>(made[i].get())) {
            // A clip listens from its start: every one ends in the third frame.
            clip->addFrame(1, 2, element, {});
            p->listenComplete();
            clip->finalize();
            listening.push_back(name + ":complete");
        } else {
            p->listenEnterFrame();
            listening.push_back(name);
            sprites.push_back(name);
            if (!again)
                again = p;
        }
    }
    // One that stops listening and begins again comes after all the others.
    again->stopEnterFrame();
    again->listenEnterFrame();
    for (Lines* lines : {&listening, &sprites}) {
        // Moves again's name to the end of both lists to match its new place in the listening
        // order.
        lines->erase(std::find(lines->begin(), lines->end(), again->name));
        lines->push_back(again->name);
    }

    app.enterFrame();
    // Frames 1 and 2: the clips are still playing and say nothing, so only the sprites log.
    EXPECT_EQ(heard, sprites);
    heard.clear();
    app.enterFrame();
    EXPECT_EQ(heard, sprites);
    heard.clear();
    app.enterFrame(); // each clip stops in its turn; the others still hear
    // Frame 3: each clip's complete line falls in its listening place among the sprites.
    EXPECT_EQ(heard, listening);
    heard.clear();
    app.enterFrame();
    // The clips have ended, so frame 4 again holds only the sprites.
    EXPECT_EQ(heard, sprites);
}

} // namespace
