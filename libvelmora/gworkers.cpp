/*
 * Keeps a process-wide list of stop functions under one mutex and runs them newest first, and
 * tracks each family's threads in a GThreadSet. Each thread marks its own entry done under the
 * set's mutex as its last step. start joins the entries already done, and joinAll takes the whole
 * list and joins every joinable thread. Both join outside the lock.
 */
#include "gworkers.h"

#include <algorithm>
#include <vector>

namespace {

std::mutex stopMutex;

// Never destroyed: the list is read on the way out.
std::vector<void (*)()>& stopFunctions()
{
    static auto* functions = new std::vector<void (*)()>;
    return *functions;
}

} // namespace

void gworkers_onStop(void (*stop)())
{
    std::lock_guard<std::mutex> lock(stopMutex);
    auto& functions = stopFunctions();
    if (std::find(functions.begin(), functions.end(), stop) == functions.end())
        functions.push_back(stop);
}

void gworkers_stopAll()
{
    std::vector<void (*)()> functions;
    {
        std::lock_guard<std::mutex> lock(stopMutex);
        // The list is copied under the lock and run outside it, so a stop function may call
        // gworkers_onStop without blocking on stopMutex.
        functions = stopFunctions();
    }
    for (auto it = functions.rbegin(); it != functions.rend(); ++it)
        (*it)();
}

void GThreadSet::reapLocked(std::list<std::unique_ptr<Entry>>* ended)
{
    for (auto it = threads_.begin(); it != threads_.end();) {
        if ((*it)->done) {
            ended->push_back(std::move(*it));
            it = threads_.erase(it);
        } else {
            ++it;
        }
    }
}

void GThreadSet::start(std::function<void()> body)
{
    std::list<std::unique_ptr<Entry>> ended;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        reapLocked(&ended);
        auto entry = std::make_unique<Entry>();
        Entry* raw = entry.get();
        // The entry lives on the heap, so raw stays valid while the list changes. done is set only
        // after body returns, so reapLocked picks only threads past their work.
        entry->thread = std::thread([this, raw, body = std::move(body)] {
            body();
            std::lock_guard<std::mutex> lock(mutex_);
            raw->done = true;
        });
        threads_.push_back(std::move(entry));
    }
    for (auto& e : ended)
        e->thread.join();
}

void GThreadSet::joinAll()
{
    std::list<std::unique_ptr<Entry>> all;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        all.swap(threads_);
    }
    // Joined outside mutex_: a running thread takes mutex_ to mark itself done, so joining it
    // under the lock would deadlock.
    for (auto& e : all)
        if (e->thread.joinable())
            e->thread.join();
}

size_t GThreadSet::running()
{
    std::lock_guard<std::mutex> lock(mutex_);
    size_t n = 0;
    for (const auto& e : threads_)
        n += e->done ? 0 : 1;
    return n;
}
