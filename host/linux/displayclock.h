#pragma once

#include <cstdint>
#include <functional>

// The window system gives us no display link, so the shell paces its frames
// on a 60 Hz clock of its own: a frame falls on every refresh, or on every
// second one at 30 frames per second. Time and sleeping are injectable so
// tests step the clock by hand.
class DisplayClock
{
public:
    static constexpr int kRefreshRate = 60;

    using NowFunc = std::function<double()>;           // monotonic seconds
    using SleepFunc = std::function<void(double)>;     // sleep this many seconds

    // Null functions use the monotonic clock and nanosleep.
    explicit DisplayClock(NowFunc now = nullptr, SleepFunc sleep = nullptr);

    // Unpaced: frames run back to back, no waiting at all.
    void setPaced(bool paced) { paced_ = paced; }
    bool paced() const { return paced_; }

    // Refreshes per frame: values below 1 are ignored; a change while
    // running restarts the clock so the new interval counts from now.
    void setFrameInterval(int interval);
    int frameInterval() const { return interval_; }

    void start();
    void stop();
    bool isRunning() const { return running_; }

    // Waits until the refresh of the next frame and returns the refresh
    // index it fell on. A frame that comes late is not made up for: the
    // next one falls on the first refresh that is not past.
    int64_t waitNextFrame();

private:
    NowFunc now_;
    SleepFunc sleep_;
    bool paced_ = true;
    bool running_ = false;
    int interval_ = 1;
    double origin_ = 0;
    int64_t lastRefresh_ = 0;
};
