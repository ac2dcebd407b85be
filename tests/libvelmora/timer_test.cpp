/*
 * Drives timers on a timer queue under a manually set clock and checks when tick and completion
 * events fire. It covers how pause, resume, stop and delay changes move the schedule, and how long
 * a timer lives once its owner lets go. Each test sets the clock and then calls queue.tick() once
 * per simulated frame; Recorder logs each event with the frame number stored before that tick.
 * TrackedTimer and Owner flag destruction, so a test can tell whether an event reached a listener
 * after the timer was freed.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gclock.h"
#include "timer.h"
#include "timerqueue.h"
#include "unrefpools.h"

namespace {

// Listens to one timer and writes "timer<count>@<frame>" and "complete@<frame>".
class Recorder : public EventDispatcher
{
public:
    explicit Recorder(Timer* timer) : timer(timer)
    {
        timer->addEventListener(TimerEvent::TIMER, this, &Recorder::onTimer);
        timer->addEventListener(TimerEvent::TIMER_COMPLETE, this, &Recorder::onComplete);
    }

    void onTimer(TimerEvent*)
    {
        log.push_back("timer" + std::to_string(timer->currentCount()) + "@" + std::to_string(frame));
        // stopAt 0 means never stop; otherwise the listener stops the timer from inside the tick
        // whose count reaches stopAt.
        if (stopAt != 0 && timer->currentCount() == stopAt)
            timer->stop();
    }
    void onComplete(TimerEvent*) { log.push_back("complete@" + std::to_string(frame)); }

    Timer* timer;
    std::vector<std::string> log;
    int frame = 0;
    int stopAt = 0;
};

class TimerTest : public ::testing::Test
{
protected:
    // Every test starts at time 0, so a timer started before the first frame counts its delay from
    // 0.
    void SetUp() override { clockSetManualTime(0.0); }
    void TearDown() override { clockClearManualTime(); }

    // Frames every 1/64 s, so the clock's sums stay exact.
    void runFrames(Recorder& r, int from, int to)
    {
        // Frame k sets the clock to k/64 s, so frame 7 is at 0.109375 s. frame is stored before
        // the tick so that listeners log the frame they ran in.
        for (int k = from; k <= to; ++k) {
            r.frame = k;
            clockSetManualTime(k / 64.0);
            queue.tick();
        }
    }

    void frameAt(double seconds)
    {
        clockSetManualTime(seconds);
        queue.tick();
    }

    // Declared before queue, so it is built first and destroyed last, outliving the queue that
    // refers to it.
    UnrefPools pools;
    TimerQueue queue{nullptr, &pools};
};

using Log = std::vector<std::string>;

TEST_F(TimerTest, RepeatCountFiresThenCompletesInTheSameFrame)
{
    Timer timer(&queue, 100, 3);
    Recorder r(&timer);
    timer.start();
    runFrames(r, 0, 40);
    // due at 0.1, 0.209375 (0.109375 + 0.1), 0.31875: frames 7, 14, 21
    EXPECT_EQ(r.log, (Log{"timer1@7", "timer2@14", "timer3@21", "complete@21"}));
    EXPECT_FALSE(timer.running());
    EXPECT_EQ(timer.currentCount(), 3);

    // Started again (at frame 40) without a reset: one tick, then complete.
    r.log.clear();
    // The count is not reset, so it reaches 4 at the first tick and the timer completes there. The
    // clock is still at frame 40 (0.625 s), so the tick is due at 0.725, and frame 47 (0.734375)
    // is the first past it.
    timer.start();
    runFrames(r, 41, 60);
    EXPECT_EQ(r.log, (Log{"timer4@47", "complete@47"}));
    // Completion dropped the queue's reference, leaving only the one the timer was constructed
    // with.
    EXPECT_EQ(timer.refCount(), 1);
}

TEST_F(TimerTest, FiresOnlyWhenStrictlyPastOncePerFrameAndReschedulesFromNow)
{
    Timer timer(&queue, 250, 0);
    Recorder r(&timer);
    timer.start();
    r.frame = 1;
    frameAt(0.25); // due exactly now: not yet
    EXPECT_TRUE(r.log.empty());
    r.frame = 2;
    frameAt(1.0); // 750 ms late: one tick, no catching up
    EXPECT_EQ(r.log, (Log{"timer1@2"}));
    r.frame = 3;
    frameAt(1.25); // next is due at 1.0 + 0.25
    r.frame = 4;
    frameAt(1.25 + 1.0 / 64);
    EXPECT_EQ(r.log, (Log{"timer1@2", "timer2@4"}));
    EXPECT_TRUE(timer.running());
}

TEST_F(TimerTest, ZeroAndNegativeDelaysFireOncePerFrame)
{
    int first = 1;
    // A zero delay, a negative one and a huge negative one all behave alike: one tick per frame,
    // never several. Each pass runs three new frames, so the logged frame numbers continue from
    // first.
    for (double delay : {0.0, -1.0, -1e300}) {
        Timer timer(&queue, delay, 0);
        Recorder r(&timer);
        timer.start();
        runFrames(r, first, first + 2);
        const auto at = [first](int n) { return "timer" + std::to_string(n) + "@" + std::to_string(first + n - 1); };
        EXPECT_EQ(r.log, (Log{at(1), at(2), at(3)})) << delay;
        timer.stop();
        first += 3;
    }
}

TEST_F(TimerTest, StopInLastTimerListenerMeansNoCompletion)
{
    Timer timer(&queue, 100, 2);
    Recorder r(&timer);
    // The listener stops the timer within the second tick, which is also the last of repeat 2, so
    // the completion that would follow in the same frame is never sent.
    r.stopAt = 2;
    timer.start();
    runFrames(r, 0, 40);
    EXPECT_EQ(r.log, (Log{"timer1@7", "timer2@14"}));
    EXPECT_FALSE(timer.running());
}

TEST_F(TimerTest, PauseAndResumeShiftByThePausedTime)
{
    Timer timer(&queue, 100, 0);
    Recorder r(&timer);
    timer.start();
    frameAt(2.0 / 64); // 31.25 ms in
    timer.pause();
    EXPECT_FALSE(timer.running());
    frameAt(0.5);
    frameAt(1.0);
    EXPECT_TRUE(r.log.empty());
    timer.start(); // 68.75 ms still to go
    // 31.25 ms of the 100 ms were used before the pause, so resuming at 1.0 s puts the tick at
    // 1.06875: 1.0685 is not yet past it and 1.069 is.
    frameAt(1.0 + 0.0685);
    EXPECT_TRUE(r.log.empty());
    frameAt(1.0 + 0.0690);
    EXPECT_EQ(r.log.size(), 1u);
}

TEST_F(TimerTest, PauseAllFreezesTheQueueClock)
{
    Timer a(&queue, 100, 0);
    Timer b(&queue, 200, 0);
    Recorder ra(&a), rb(&b);
    a.start();
    b.start();
    // At 0.05 s, a has 50 ms left and b 150 ms. While paused, the queue's clock stands still, so
    // the 0.5 s and 2.05 s frames change nothing.
    frameAt(0.05);
    queue.pauseAllTimers();
    frameAt(0.5);
    frameAt(2.05);
    EXPECT_TRUE(ra.log.empty());
    EXPECT_TRUE(rb.log.empty());

    Timer c(&queue, 10, 0); // started on the frozen time
    Recorder rc(&c);
    c.start();
    // Resumed with the real clock at 2.05 s, so c, started on the frozen 0.05 s, is due at 2.06,
    // and a and b are due at 2.10 and 2.20.
    queue.resumeAllTimers();
    frameAt(2.0595);
    EXPECT_TRUE(rc.log.empty());
    frameAt(2.0605);
    EXPECT_EQ(rc.log.size(), 1u);
    EXPECT_TRUE(ra.log.empty());
    frameAt(2.1005); // a had 50 ms left
    EXPECT_EQ(ra.log.size(), 1u);
    EXPECT_TRUE(rb.log.empty());
    frameAt(2.2005); // b had 150 ms left
    EXPECT_EQ(rb.log.size(), 1u);
}

TEST_F(TimerTest, SetDelayOnARunningTimerRestartsAFullDelay)
{
    Timer timer(&queue, 100, 0);
    Recorder r(&timer);
    timer.start();
    frameAt(0.08);
    // Set at 0.08 s with the first tick 20 ms away; the new delay counts from 0.08, so the tick
    // moves to 0.18 s instead of staying at 0.1.
    timer.setDelay(100);
    frameAt(0.15);
    frameAt(0.1795);
    EXPECT_TRUE(r.log.empty());
    frameAt(0.1805);
    EXPECT_EQ(r.log.size(), 1u);
    EXPECT_DOUBLE_EQ(timer.delay(), 100);
}

TEST_F(TimerTest, StopDropsPendingEventsAndStopAllLeavesPausedTimers)
{
    // All three are due 10 ms after 0, long past by the 0.5 s frame; paused is paused before any
    // frame runs.
    Timer a(&queue, 10, 0), b(&queue, 10, 0), paused(&queue, 10, 0);
    Recorder ra(&a), rb(&b);
    a.start();
    b.start();
    paused.start();
    paused.pause();
    // a's listener stops b within the delivery: b's queued "timer" is dropped.
    struct Stopper : EventDispatcher
    {
        Timer* other;
        void onTimer(TimerEvent*) { other->stop(); }
    } stopper;
    stopper.other = &b;
    // Registered after ra's listener, so a's tick reaches the recorder first and then stops b. a
    // was started first, and its event is delivered before b's.
    a.addEventListener(TimerEvent::TIMER, &stopper, &Stopper::onTimer);
    frameAt(0.5);
    EXPECT_EQ(ra.log.size(), 1u);
    EXPECT_TRUE(rb.log.empty());
    EXPECT_FALSE(b.running());

    queue.stopAllTimers();
    EXPECT_FALSE(a.running());
    // Stopping dropped the queue's reference, leaving the one the timer was constructed with.
    EXPECT_EQ(a.refCount(), 1);
    frameAt(1.0);
    paused.start(); // still paused, not stopped: keeps running from where it was
    EXPECT_TRUE(paused.running());
}

// A timer whose owner dropped it lives on the queue's reference; its last
// tick releases that reference. It must survive until its events are out.
class TrackedTimer : public Timer
{
public:
    TrackedTimer(TimerQueue* q, double delay, int repeat, bool* destroyed) : Timer(q, delay, repeat), destroyed_(destroyed) {}
    // destroyed must outlive the timer, since the destructor writes through it.
    ~TrackedTimer() override { *destroyed_ = true; }

private:
    bool* destroyed_;
};

class Owner : public EventDispatcher
{
public:
    Owner(TimerQueue* q, bool* destroyed)
    {
        // Repeat 2 at 100 ms. After the unref below, the queue holds the only reference, so the
        // destructor marks the moment the queue lets go.
        timer = new TrackedTimer(q, 100, 2, destroyed);
        timer->addEventListener(TimerEvent::TIMER, this, &Owner::onTimer);
        timer->addEventListener(TimerEvent::TIMER_COMPLETE, this, &Owner::onComplete);
        timer->start();
        destroyed_ = destroyed;
        timer->unref(); // forget it: the queue keeps it running
    }
    // The log shows "after-free" only if the destructor ran before this event arrived.
    void onTimer(TimerEvent*) { log.push_back(*destroyed_ ? "timer-after-free" : "timer"); }
    void onComplete(TimerEvent*) { log.push_back(*destroyed_ ? "complete-after-free" : "complete"); }

    Timer* timer;
    bool* destroyed_;
    std::vector<std::string> log;
};

TEST_F(TimerTest, DroppedTimerLivesUntilItsLastEventsAreDelivered)
{
    bool destroyed = false;
    Owner owner(&queue, &destroyed);
    // Stops once the destructor has run. The ticks fall at frames 7 and 14 and completion at 14,
    // so 40 frames leave room.
    for (int k = 0; k <= 40 && !destroyed; ++k)
        frameAt(k / 64.0);
    EXPECT_TRUE(destroyed);
    EXPECT_EQ(owner.log, (Log{"timer", "timer", "complete"}));
    // Expects every reference deferred during delivery to have been released by the end of the
    // tick.
    EXPECT_TRUE(pools.empty());
}

TEST_F(TimerTest, TimerReleasedByItsListenerLivesUntilTheDeliveryEnds)
{
    bool destroyed = false;
    auto* timer = new TrackedTimer(&queue, 10, 0, &destroyed);
    struct Dropper : EventDispatcher
    {
        Timer* timer;
        bool* destroyed;
        bool seenAlive = false;
        void onTimer(TimerEvent*)
        {
            timer->stop();   // releases the queue's reference
            timer->unref();  // and the owner's: only the delivery holds it now
            // Read after both releases; true only if the delivery still keeps the timer alive at
            // this point.
            seenAlive = !*destroyed;
        }
    } dropper;
    dropper.timer = timer;
    dropper.destroyed = &destroyed;
    timer->addEventListener(TimerEvent::TIMER, &dropper, &Dropper::onTimer);
    timer->start();
    frameAt(0.5);
    EXPECT_TRUE(dropper.seenAlive);
    // The delivery's hold ends with the tick, so the timer is gone by the time frameAt returns.
    EXPECT_TRUE(destroyed);
}

} // namespace
