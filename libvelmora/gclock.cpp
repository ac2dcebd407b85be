/*
 * Implements the engine clock as monotonic seconds since its first unmanual call, with an atomic
 * switch that makes it answer a test-set time instead.
 */
#include "gclock.h"

#include <atomic>
#include <ctime>

namespace {

double monotonicSeconds()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

std::atomic<bool> manual{false};
std::atomic<double> manualTime{0.0};

} // namespace

double clockSeconds()
{
    if (manual.load(std::memory_order_acquire))
        return manualTime.load(std::memory_order_relaxed);
    // A function-local static gives the thread-safe one-time start.
    static const double start = monotonicSeconds();
    return monotonicSeconds() - start;
}

void clockSetManualTime(double seconds)
{
    manualTime.store(seconds, std::memory_order_relaxed);
    // The time is stored before the flag is released, so a reader whose acquire load sees the flag
    // also sees that time.
    manual.store(true, std::memory_order_release);
}

void clockClearManualTime()
{
    manual.store(false, std::memory_order_release);
}
