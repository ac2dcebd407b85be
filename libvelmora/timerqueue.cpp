/*
 * Keeps the running timers of one application in a time-ordered schedule on a pausable clock, and
 * fires them once per tick. addTimer and removeTimer keep timers_ in step with the queue's
 * reference on each timer. schedule and unschedule keep each timer's entry_ and scheduled_ in step
 * with its schedule node. tick first fires the due timers, which queue events in pending_, then
 * delivers those events. Both phases run inside one deferred-unref pool, so a timer that is
 * dropped meanwhile lives until the pool closes.
 */
#include "timerqueue.h"

#include <algorithm>

#include "event.h"
#include "gclock.h"
#include "timer.h"

TimerQueue::PausableClock::PausableClock() : running_(false), last_(0.0), accumulated_(0.0)
{
}

void TimerQueue::PausableClock::start()
{
    running_ = true;
    last_ = clockSeconds();
    accumulated_ = 0.0;
}

// Time passes only while running. For example, started at wall time 10, paused at 12, resumed at
// 20 and read at 21, the clock reads 3.
double TimerQueue::PausableClock::read()
{
    const double t = clockSeconds();
    if (running_)
        accumulated_ += t - last_;
    last_ = t;
    return accumulated_;
}

void TimerQueue::PausableClock::pause()
{
    // The first read counts time up to the switch; the second only moves last_, so the next
    // interval starts here.
    read();
    running_ = false;
    read();
}

void TimerQueue::PausableClock::resume()
{
    read();
    running_ = true;
    read();
}

TimerQueue::TimerQueue(Application* application, UnrefPools* pools)
    : application_(application), pools_(pools), pendingHead_(0)
{
    clock_.start();
}

TimerQueue::~TimerQueue()
{
    stopAllTimers();
}

void TimerQueue::schedule(Timer* timer, double fireTime)
{
    if (spareNodes_.empty()) {
        timer->entry_ = schedule_.emplace(fireTime, timer);
    } else {
        // A reused node gets new key and value, so a warm queue inserts without allocating.
        Schedule::node_type node = std::move(spareNodes_.back());
        spareNodes_.pop_back();
        node.key() = fireTime;
        node.mapped() = timer;
        timer->entry_ = schedule_.insert(std::move(node));
    }
    timer->scheduled_ = true;
}

void TimerQueue::unschedule(Timer* timer)
{
    if (!timer->scheduled_)
        return;
    timer->scheduled_ = false;
    // extract leaves entry_ pointing at nothing, so scheduled_ must be cleared first; it is what
    // keeps a second unschedule from using entry_.
    spareNodes_.push_back(schedule_.extract(timer->entry_));
}

void TimerQueue::addTimer(Timer* timer, double elapsed)
{
    const double now = clock_.read();
    if (timers_.insert(timer).second)
        timer->ref();
    // elapsed shortens the wait. With a 500 ms delay paused after 0.2 s and restarted at clock 10,
    // the timer fires at 10.3. A timer already in timers_ takes no second reference.
    schedule(timer, now - elapsed + timer->delay_ / 1000.0);
}

void TimerQueue::removeTimer(Timer* timer)
{
    unschedule(timer);
    if (timers_.erase(timer))
        timer->unref();
}

double TimerQueue::elapsedOf(Timer* timer)
{
    if (!timer->scheduled_)
        return 0.0;
    // Delay minus time still to wait: 1000 ms due at 10.4 with the clock at 10.0 gives 0.6.
    return timer->delay_ / 1000.0 - (timer->entry_->first - clock_.read());
}

void TimerQueue::queueTimerEvent(Timer* timer)
{
    pending_.emplace_back(timer, 0);
}

void TimerQueue::queueTimerCompleteEvent(Timer* timer)
{
    pending_.emplace_back(timer, 1);
}

void TimerQueue::removeTimerEvents(Timer* timer)
{
    // Only undelivered events, from the head on, are dropped.
    auto first = pending_.begin() + static_cast<std::ptrdiff_t>(pendingHead_);
    pending_.erase(std::remove_if(first, pending_.end(), [timer](const auto& p) { return p.first == timer; }),
                   pending_.end());
}

void TimerQueue::stopAllTimers()
{
    // Each stop erases the timer from timers_ through removeTimer, so the loop ends.
    while (!timers_.empty())
        (*timers_.begin())->stop();
}

void TimerQueue::pauseAllTimers()
{
    clock_.pause();
}

void TimerQueue::resumeAllTimers()
{
    clock_.resume();
}

void TimerQueue::tick()
{
    UnrefPools::Pool* pool = pools_->push();

    const double now = clock_.read();

    // Strictly earlier than now: a timer due exactly now waits for the next tick.
    while (!schedule_.empty() && schedule_.begin()->first < now) {
        // Every timer due at the earliest time fires together.
        const double due = schedule_.begin()->first;
        // Unscheduling before ticking lets the reschedule below make a fresh entry.
        while (!schedule_.empty() && schedule_.begin()->first == due) {
            firing_.push_back(schedule_.begin()->second);
            unschedule(firing_.back());
        }

        // A tick may release the queue's reference, the last one when the
        // owner has dropped the timer: the walk holds its own until the end.
        for (Timer* timer : firing_) {
            timer->ref();
            pools_->defer(timer);
        }
        for (Timer* timer : firing_)
            if (timer->running_)
                timer->tick();
        // Never earlier than now: a negative delay would otherwise fire the
        // timer again in this same tick, for ever.
        for (Timer* timer : firing_)
            if (timer->running_ && !timer->scheduled_)
                schedule(timer, std::max(now, now + timer->delay_ / 1000.0));
        firing_.clear();
    }

    // Listeners may queue and drop events meanwhile; both happen behind the head.
    while (pendingHead_ < pending_.size()) {
        // A copy, not a reference: dispatch may queue events and grow the vector. Because size is
        // read again each time, events queued during delivery go out in this same tick.
        const std::pair<Timer*, int> p = pending_[pendingHead_++];
        p.first->ref();
        pools_->defer(p.first);
        TimerEvent event(p.second == 0 ? TimerEvent::TIMER : TimerEvent::TIMER_COMPLETE);
        p.first->dispatchEvent(&event);
    }
    pending_.clear();
    pendingHead_ = 0;

    // Releases every reference taken above, possibly destroying timers their owners dropped.
    pools_->pop(pool);
}
