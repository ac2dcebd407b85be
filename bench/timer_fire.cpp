// Starts N one-shot timers that all come due in one frame and prints the
// milliseconds that frame takes (every timer fires, completes and leaves the
// schedule), then the milliseconds to stop N running repeating timers one by
// one. Delays differ slightly, as timers started at different moments do.
//
//   timer_fire [N ...]   (default: 10000 100000)

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "gclock.h"
#include "timer.h"
#include "timerqueue.h"
#include "unrefpools.h"

namespace {

double msSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

void run(int n)
{
    UnrefPools pools;
    TimerQueue queue(nullptr, &pools);
    clockSetManualTime(0.0);

    // One-shot timers: the queue keeps each alive until it has fired.
    for (int i = 0; i < n; ++i) {
        Timer* timer = new Timer(&queue, 10 + i * 1e-6, 1);
        timer->start();
        timer->unref();
    }
    clockSetManualTime(1.0);
    auto start = std::chrono::steady_clock::now();
    queue.tick();
    const double fire = msSince(start);

    // Repeating timers, stopped one by one in start order.
    std::vector<Timer*> timers;
    for (int i = 0; i < n; ++i) {
        timers.push_back(new Timer(&queue, 10 + i * 1e-6, 0));
        timers.back()->start();
    }
    start = std::chrono::steady_clock::now();
    for (Timer* timer : timers)
        timer->stop();
    const double stop = msSince(start);
    for (Timer* timer : timers)
        timer->unref();

    std::printf("%-8d %18.1f %18.1f\n", n, fire, stop);
    clockClearManualTime();
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<int> counts;
    for (int i = 1; i < argc; ++i)
        counts.push_back(std::max(1, std::atoi(argv[i])));
    if (counts.empty())
        counts = {10000, 100000};
    std::printf("%-8s %18s %18s\n", "N", "fire all, ms", "stop all, ms");
    for (int n : counts)
        run(n);
    return 0;
}
