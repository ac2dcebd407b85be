/*
 * Keeps timed tasks in a map keyed by due time and id, and runs them only when advance or
 * advanceTo moves the clock past their time, so no task runs from within schedule. Ids come from a
 * counter that starts at 1 and hands each one out once. Cancel and pending find a task by walking
 * the whole map.
 */
#include "uiclock.h"

namespace kitui {

Clock& clock()
{
    static auto* instance = new Clock;
    return *instance;
}

uint64_t Clock::schedule(double delay, Task task)
{
    const uint64_t id = next_++;
    // A negative delay counts as 0; the id in the key keeps tasks due at the same time apart and
    // in scheduling order.
    tasks_.emplace(std::make_pair(now_ + (delay > 0 ? delay : 0), id), std::move(task));
    return id;
}

void Clock::cancel(uint64_t id)
{
    for (auto it = tasks_.begin(); it != tasks_.end(); ++it) {
        if (it->first.second == id) {
            tasks_.erase(it);
            return;
        }
    }
}

bool Clock::pending(uint64_t id) const
{
    for (const auto& task : tasks_) {
        if (task.first.second == id)
            return true;
    }
    return false;
}

void Clock::advance(double seconds)
{
    advanceTo(now_ + (seconds > 0 ? seconds : 0));
}

void Clock::advanceTo(double time)
{
    if (time < now_)
        time = now_;
    while (!tasks_.empty() && tasks_.begin()->first.first <= time) {
        auto first = tasks_.begin();
        now_ = first->first.first;
        // Moved out and erased before it runs, so the task may cancel or schedule others; one it
        // schedules at now 1.5 with delay 0.2 still runs in a step to 2.
        Task task = std::move(first->second);
        tasks_.erase(first);
        task();
    }
    now_ = time;
}

void Clock::dropTasks()
{
    // A task's release may schedule or cancel: never while the map is
    // being emptied.
    while (!tasks_.empty()) {
        auto dropped = std::move(tasks_);
        tasks_.clear();
    }
}

void Clock::reset()
{
    dropTasks();
    now_ = 0;
}

} // namespace kitui
