/*
 * Paces frames on a 60 Hz grid of refreshes counted from the moment start() reads the clock.
 * waitNextFrame moves the last refresh index on by the frame interval, skips forward past
 * refreshes already gone, and sleeps until the one it chose. It starts a stopped clock itself, and
 * setFrameInterval restarts a running one so the new interval counts from then.
 */
#include "displayclock.h"

#include <cmath>
#include <ctime>

namespace {

double monotonicSeconds()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec + ts.tv_nsec * 1e-9;
}

void sleepSeconds(double seconds)
{
    if (seconds <= 0)
        return;
    timespec ts;
    ts.tv_sec = static_cast<time_t>(seconds);
    ts.tv_nsec = static_cast<long>((seconds - ts.tv_sec) * 1e9);
    // After an interruption nanosleep writes the time still left into ts, so each retry sleeps
    // only the remainder.
    while (nanosleep(&ts, &ts) != 0) {
    }
}

} // namespace

DisplayClock::DisplayClock(NowFunc now, SleepFunc sleep)
    : now_(now ? std::move(now) : NowFunc(monotonicSeconds)),
      sleep_(sleep ? std::move(sleep) : SleepFunc(sleepSeconds))
{
}

void DisplayClock::setFrameInterval(int interval)
{
    if (interval < 1)
        return;
    interval_ = interval;
    if (running_) {
        stop();
        start();
    }
}

void DisplayClock::start()
{
    if (running_)
        return;
    running_ = true;
    origin_ = now_();
    // The first frame falls on the first refresh after the start.
    lastRefresh_ = -interval_;
}

void DisplayClock::stop()
{
    running_ = false;
}

int64_t DisplayClock::waitNextFrame()
{
    if (!running_)
        start();
    const double period = 1.0 / kRefreshRate;
    int64_t next = lastRefresh_ + interval_;
    if (!paced_) {
        lastRefresh_ = next;
        return next;
    }
    const double elapsed = now_() - origin_;
    // Late: take the first refresh that has not passed yet.
    const int64_t current = static_cast<int64_t>(std::floor(elapsed / period));
    // Example: interval 2, last refresh 10, 0.25 s elapsed gives current 15; next (12) is already
    // past, so the frame falls on 15 and the wait is 15/60 - 0.25 = 0, no sleep.
    if (next < current)
        next = current;
    const double wait = next * period - elapsed;
    if (wait > 0)
        sleep_(wait);
    lastRefresh_ = next;
    return next;
}
