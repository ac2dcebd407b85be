#pragma once

#include <cstddef>
#include <set>
#include <vector>

#include "timer.h"
#include "unrefpools.h"

class Application;
class Timer;

// Schedules every timer of one application on a clock of its own that can
// be paused as a whole. tick runs once per frame from the application's
// enter-frame step. Main thread only.
class TimerQueue
{
public:
    // pools: the application's deferred-unref pools, used around deliveries.
    TimerQueue(Application* application, UnrefPools* pools);
    ~TimerQueue();

    TimerQueue(const TimerQueue&) = delete;
    TimerQueue& operator=(const TimerQueue&) = delete;

    Application* application() const { return application_; }

    void addTimer(Timer* timer, double elapsed);
    void removeTimer(Timer* timer);
    double elapsedOf(Timer* timer);

    void queueTimerEvent(Timer* timer);
    void queueTimerCompleteEvent(Timer* timer);
    void removeTimerEvents(Timer* timer);

    void stopAllTimers();
    void pauseAllTimers();
    void resumeAllTimers();

    void tick();

private:
    // Clock that stops while paused: paused time never enters the reading.
    class PausableClock
    {
    public:
        PausableClock();
        void start();
        double read();
        void pause();
        void resume();
        bool running() const { return running_; }

    private:
        bool running_;
        double last_;
        double accumulated_;
    };

    typedef TimerSchedule Schedule;

    void schedule(Timer* timer, double fireTime);
    void unschedule(Timer* timer);

    Application* application_;
    UnrefPools* pools_;
    std::set<Timer*> timers_;
    Schedule schedule_;
    PausableClock clock_;

    // Pending events: (timer, 0 "timer" / 1 "timerComplete"), consumed from
    // pendingHead_; kept as a vector so steady delivery allocates nothing.
    std::vector<std::pair<Timer*, int>> pending_;
    std::size_t pendingHead_;

    // Schedule nodes of unscheduled timers, reused so that rescheduling
    // allocates nothing once warm.
    std::vector<Schedule::node_type> spareNodes_;
    std::vector<Timer*> firing_;
};
