#include "storewriter.h"

#include "storechange.h"

#include "gworkers.h"

#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <pthread.h>
#include <system_error>
#include <thread>

namespace {

struct Writer
{
    struct Job
    {
        std::function<void()> run;
        // The lock's waits when it was asked (StoreLockBound).
        std::chrono::steady_clock::duration waitedWhenAsked;
    };
    std::mutex mutex;
    std::condition_variable wake, idle;
    std::deque<Job> jobs;
    std::thread* thread = nullptr; // joinable while set
    bool stopping = false;
    uint64_t posted = 0, done = 0;
};

// Never destroyed: a way out reads it after the exit handlers might have.
Writer* s_writer = new Writer;

Writer& writer()
{
    return *s_writer;
}

// A child forked from a run has no writer thread: it starts its own, with
// nothing of the parent's queue (the parent makes those writes).
void atForkPrepare()
{
    s_writer->mutex.lock();
}
void atForkParent()
{
    s_writer->mutex.unlock();
}
void atForkChild()
{
    s_writer = new Writer; // the parent's, its mutex held, is left as it is
}

thread_local bool t_isWriter = false;
// The stores' locks (storewriter::Mutex) this thread holds.
thread_local int t_storeLocksHeld = 0;

void serve(Writer* w)
{
    t_isWriter = true;
    std::unique_lock<std::mutex> lock(w->mutex);
    for (;;) {
        w->wake.wait(lock, [w] { return w->stopping || !w->jobs.empty(); });
        if (w->jobs.empty())
            return; // stopping, and nothing left to write
        Writer::Job job = std::move(w->jobs.front());
        w->jobs.pop_front();
        lock.unlock();
        {
            const StoreLockBound bound(job.waitedWhenAsked);
            job.run();
        }
        job.run = nullptr; // what it holds goes before the next waits
        lock.lock();
        ++w->done;
        w->idle.notify_all();
    }
}

} // namespace

void storewriter::post(std::function<void()> job)
{
    Writer& w = writer();
    {
        std::lock_guard<std::mutex> lock(w.mutex);
        if (!w.thread && !w.stopping) {
            try {
                static const bool forks = pthread_atfork(atForkPrepare, atForkParent, atForkChild) == 0;
                (void)forks;
                w.thread = new std::thread(serve, &w);
                gworkers_onStop(&storewriter::stop);
            } catch (const std::system_error& e) {
                fprintf(stderr, "store: no writer thread (%s); writing on the caller's\n", e.what());
            }
        }
        if (w.thread) {
            // The writes before it waited for a run that kept the lock: so
            // did it.
            w.jobs.push_back(Writer::Job{std::move(job), storefile_lockWaited()});
            ++w.posted;
            w.wake.notify_one();
            return;
        }
    }
    job();
}

void storewriter::Mutex::lock()
{
    mutex_.lock();
    ++t_storeLocksHeld;
}

bool storewriter::Mutex::try_lock()
{
    if (!mutex_.try_lock())
        return false;
    ++t_storeLocksHeld;
    return true;
}

void storewriter::Mutex::unlock()
{
    --t_storeLocksHeld;
    mutex_.unlock();
}

void storewriter::checkMayWait()
{
    if (t_isWriter || t_storeLocksHeld == 0)
        return;
    fprintf(stderr, "store: a thread waits for the stores' writer while it holds a lock the writer's jobs take; "
                    "that wait could last for ever\n");
    abort();
}

void storewriter::drain()
{
    if (t_isWriter)
        return;
    checkMayWait();
    Writer& w = writer();
    std::unique_lock<std::mutex> lock(w.mutex);
    const uint64_t target = w.posted;
    w.idle.wait(lock, [&w, target] { return w.done >= target || !w.thread; });
}

bool storewriter::isWriterThread()
{
    return t_isWriter;
}

void storewriter::stop()
{
    checkMayWait();
    Writer& w = writer();
    std::thread* thread = nullptr;
    {
        std::lock_guard<std::mutex> lock(w.mutex);
        if (!w.thread)
            return;
        thread = w.thread;
        w.stopping = true;
        w.wake.notify_all();
    }
    // Each write queued is made, none waiting long for a run that holds the
    // lock and does not go on.
    storefile_setLockDeadline(std::chrono::steady_clock::now() + storefile_lockWait());
    thread->join();
    delete thread;
    storefile_setLockDeadline(std::nullopt);
    std::lock_guard<std::mutex> lock(w.mutex);
    w.thread = nullptr;
    w.stopping = false;
    w.done = w.posted;
    w.idle.notify_all();
}
