/*
 * Drives the Lua Timer binding through a test fixture whose frames advance a clock in 60 ms steps,
 * starting at 1000 s. Each test starts timers from a script, runs frames, forces garbage
 * collection and reads the results back through printed output. Weak-valued `watch` tables let a
 * test see whether the binding still holds a timer once the script has dropped it. The tests check
 * ticks, completion, stop, pause, reset and repeat counts, the class-wide stop/pause/resume calls,
 * and the error text for bad arguments.
 */
#include "bindertestutil.h"

// Frames every 60 ms from 1000 s on.
class TimerBinderTest : public BinderTest
{
protected:
    // Runs n frames, adding 60 ms to the clock each time; any frame that returns script error text
    // fails the test at once.
    void frames(int n)
    {
        for (int i = 0; i < n; ++i) {
            t_ += 0.06;
            ASSERT_EQ(frameAt(t_), "");
        }
    }
    double t_ = 1000;
};

TEST_F(TimerBinderTest, ForgottenTimerRunsToCompletionThenGoes)
{
    // A 100 ms timer with a repeat count of 3, kept only in a weak table, so only the binding's
    // own reference can keep it alive.
    ASSERT_EQ(run(R"(
        log = {}
        watch = setmetatable({}, {__mode = "v"})
        local t = Timer.new(100, 3)
        t:addEventListener(Event.TIMER, function(e) log[#log + 1] = e:getType() .. e:getTarget():getCurrentCount() end)
        t:addEventListener(Event.TIMER_COMPLETE, function(e) log[#log + 1] = e.type end)
        t:start()
        watch.t = t
    )"), "");
    // Collecting before any tick shows that a running timer survives without a script reference.
    collect();
    frames(3);
    collect();
    // After 3 frames (180 ms) the 100 ms timer has ticked exactly once and is still held and
    // running.
    EXPECT_EQ(output("print(table.concat(log, ' '), watch.t ~= nil, watch.t:isRunning())"), "timer1\ttrue\ttrue\n");
    // Six more frames bring the clock to 540 ms, past the third 100 ms tick. The timer then
    // completes, and the binding's hold on it can be collected.
    frames(6);
    collect();
    collect();
    EXPECT_EQ(output("print(table.concat(log, ' '), watch.t)"), "timer1 timer2 timer3 timerComplete\tnil\n");
}

TEST_F(TimerBinderTest, RunningTimerIsKeptAndStopLetsItGo)
{
    // Timer.new with only a delay gives a repeat count of 0, which keeps ticking until stopped.
    ASSERT_EQ(run(R"(
        count = 0
        watch = setmetatable({}, {__mode = "v"})
        local t = Timer.new(50)
        t:addEventListener(Event.TIMER, function() count = count + 1 end)
        t:start()
        watch.t = t
    )"), "");
    // Collecting before each frame checks that the binding still holds the timer on every pass,
    // not just once.
    for (int i = 0; i < 5; ++i) {
        collect();
        frames(1);
    }
    // Five 60 ms frames against a 50 ms delay give five ticks, one per frame.
    EXPECT_EQ(output("print(count, watch.t:getRepeatCount(), watch.t:isRunning())"), "5\t0\ttrue\n");
    // Stopping drops the binding's reference, so the next collection clears the weak entry.
    ASSERT_EQ(run("watch.t:stop()"), "");
    collect();
    EXPECT_EQ(output("print(watch.t)"), "nil\n");
}

TEST_F(TimerBinderTest, StopPauseResetAndRepeatCount)
{
    ASSERT_EQ(run(R"(
        fired = 0
        t = Timer.new(100, 0)
        t:addEventListener(Event.TIMER, function() fired = fired + 1 end)
        t:start()
    )"), "");
    // The 240 ms clock covers the ticks at 100 and 200 ms.
    frames(4); // 240 ms: two ticks
    // pause followed by stop keeps the current count at 2 and leaves the timer not running.
    EXPECT_EQ(output("t:pause() t:stop() print(fired, t:getCurrentCount(), t:isRunning())"), "2\t2\tfalse\n");
    EXPECT_EQ(output("t:reset() print(t:getCurrentCount(), t:isRunning())"), "0\tfalse\n");
    ASSERT_EQ(run("t:start()"), "");
    // 360 ms after the restart gives three ticks. Lowering the repeat count to 2, below the
    // current count of 3, leaves the timer stopped.
    frames(6);
    EXPECT_EQ(output("t:setRepeatCount(2) print(t:getCurrentCount(), t:isRunning(), t:getRepeatCount())"),
              "3\tfalse\t2\n");
    // Delays are kept as fractional numbers, not rounded to whole milliseconds.
    EXPECT_EQ(output("t:setDelay(12.5) print(t:getDelay(), Timer.new(0.25):getDelay())"), "12.5\t0.25\n");
}

TEST_F(TimerBinderTest, StopAllLetsEveryTimerGo)
{
    // Three started timers are stopped together. `later` is then started after stopAll and its
    // script reference is dropped at once.
    ASSERT_EQ(run(R"(
        watch = setmetatable({}, {__mode = "v"})
        for i = 1, 3 do
            local t = Timer.new(10 * i)
            t:start()
            watch[i] = t
        end
        Timer.stopAll()
        later = Timer.new(10)
        later:start()
        later = nil
        watchLater = setmetatable({}, {__mode = "v"})
    )"), "");
    // Two collections clear the weak entries for every timer that stopAll released.
    collect();
    collect();
    EXPECT_EQ(output("print(watch[1], watch[2], watch[3])"), "nil\tnil\tnil\n");
    // The timer started after stopAll is held by the new table.
    int running = registryCount(&LuaApplication::kTimerTable);
    EXPECT_EQ(running, 1);
}

TEST_F(TimerBinderTest, PauseAllAndResumeAll)
{
    ASSERT_EQ(run(R"(
        fired = 0
        t = Timer.new(100)
        t:addEventListener(Event.TIMER, function() fired = fired + 1 end)
        t:start()
        Timer.pauseAll()
    )"), "");
    frames(5);
    // While paused, the five frames (300 ms) produce no tick. resumeAll restarts the timer.
    EXPECT_EQ(output("print(fired) Timer.resumeAll()"), "0\n");
    // Only one tick in the next 120 ms: the 300 ms spent paused was not counted toward the 100 ms
    // delay.
    frames(2);
    EXPECT_EQ(output("print(fired)"), "1\n");
}

TEST_F(TimerBinderTest, Misuse)
{
    // Each case pairs a script with the exact error text that run must return for it.
    struct Case { const char* code; const char* error; };
    // A NaN delay has its own message. A method called with a dot, or on a non-Timer object,
    // reports the missing or wrong self as argument #1.
    const Case cases[] = {
        {"Timer.new()", "test:1: bad argument #1 to '?' (number expected, got no value)"},
        {"Timer.new('soon')", "test:1: bad argument #1 to '?' (number expected, got string)"},
        {"Timer.new(0/0)", "test:1: bad argument #1 to '?' (delay is not a number)"},
        {"Timer.new(10, 'x')", "test:1: bad argument #2 to '?' (number expected, got string)"},
        {"Timer.new(10):setDelay(0/0)", "test:1: bad argument #1 to 'setDelay' (delay is not a number)"},
        {"Timer.new(10):setRepeatCount()", "test:1: bad argument #1 to 'setRepeatCount' (number expected, got no value)"},
        {"Timer.start(Sprite.new())", "test:1: bad argument #1 to 'start' (Timer expected, got table)"},
        {"Timer.new(10).start()", "test:1: bad argument #1 to 'start' (Timer expected, got no value)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(run(c.code), c.error) << c.code;
    // Counts beyond the int range are clamped, not wrapped into "for ever".
    EXPECT_EQ(run("assert(Timer.new(10, 1e300):getRepeatCount() == 2147483647)"), "");
    // The negative side clamps to the lowest int value in the same way.
    EXPECT_EQ(run("local t = Timer.new(10); t:setRepeatCount(-1e300); assert(t:getRepeatCount() == -2147483648)"), "");
}
