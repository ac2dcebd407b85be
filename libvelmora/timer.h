#pragma once

#include <map>

#include "eventdispatcher.h"

class Application;
class Timer;
class TimerQueue;

// Fire time (seconds of the queue's clock) to timer; equal times keep their
// insertion order.
typedef std::multimap<double, Timer*> TimerSchedule;

// Interval timer: sends "timer" every delay milliseconds and "timerComplete"
// after the last of repeatCount ticks (0 repeats for ever). Events reach the
// listeners from TimerQueue::tick, once per frame at most. While running, the
// queue holds a reference, so a started timer lives on when its owner drops it.
class Timer : public EventDispatcher
{
public:
    // The timer belongs to the application whose queue this is
    // (Application::getTimerQueue).
    Timer(TimerQueue* queue, double delay, int repeatCount = 0);
    ~Timer() override;

    void start();
    // Unschedules, forgets the elapsed part and drops this timer's pending
    // events. The count stays.
    void stop();
    // Keeps the part of the delay already elapsed for the next start.
    void pause();

    // A running timer restarts, so the next tick comes a full delay later.
    void setDelay(double delay);
    double delay() const { return delay_; }

    void setRepeatCount(int repeatCount) { repeatCount_ = repeatCount; }
    int repeatCount() const { return repeatCount_; }

    int currentCount() const { return currentCount_; }
    void setCurrentCount(int count) { currentCount_ = count; }

    bool running() const { return running_; }

    Application* application() const;
    TimerQueue* queue() const { return queue_; }

    // Called by the queue when the timer's time has come.
    virtual void tick();

private:
    friend class TimerQueue;

    double delay_; // milliseconds
    int repeatCount_;
    bool running_;
    int currentCount_;
    double pausedElapsed_; // seconds
    TimerQueue* queue_;
    // The timer's entry in the queue's schedule while it waits there, so
    // that removing it is a lookup, not a walk of the whole schedule.
    TimerSchedule::iterator entry_;
    bool scheduled_;
};
