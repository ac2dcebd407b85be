#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <utility>

// The view layer's one clock. Model values change at once; animation
// completions, timers and toasts fire when the clock passes their time. The
// engine's frame loop advances it every frame, tests advance it directly, so
// nothing in the layer reads the wall clock.
namespace kitui {

class Clock
{
public:
    using Task = std::function<void()>;

    double now() const { return now_; }
    // Runs the task once the clock reaches now + delay (a delay of 0 runs it
    // at the next advance, never from within schedule). Returns its id.
    uint64_t schedule(double delay, Task task);
    // Unknown or already run ids are ignored.
    void cancel(uint64_t id);
    bool pending(uint64_t id) const;
    // Runs due tasks in time order (then in order of scheduling), each with
    // now() at its own time; tasks that they schedule run too when they fall
    // due within the step.
    void advance(double seconds);
    void advanceTo(double time);
    // Forgets every task, and those that their release schedules: none of
    // them runs (the run's end).
    void dropTasks();
    // Forgets every task and goes back to 0 (tests).
    void reset();

private:
    double now_ = 0;
    uint64_t next_ = 1;
    // (time, id) orders tasks by time and then by scheduling order.
    std::map<std::pair<double, uint64_t>, Task> tasks_;
};

// Never destroyed: a task's release may reach it at any time.
Clock& clock();

} // namespace kitui
