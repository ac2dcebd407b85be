#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

// A job of the account's serial queue (the requests). exec runs on the
// queue's thread and must call the continuation exactly once when the job
// has finished; the next job starts only then.
class QSJob
{
public:
    virtual ~QSJob() = default;
    virtual void exec(std::function<void()> continuation) = 0;
};

// The account's serial job queue: one worker thread, woken by a condition
// variable, runs the jobs strictly in the order they were added. It never
// waits on the main thread: a job's continuation may be called from any
// thread, later. Jobs die on the main thread: once exec returns, the worker
// hands its reference to the main thread's event queue, so a job and what
// it holds (a caller's completion with engine objects, whose reference
// counts are not atomic) are released there, never on the worker. Every queue follows the engine's exit rule: stopAll (run by
// gworkers_stopAll) stops and joins the workers and drops the jobs queued.
class QSWork
{
public:
    QSWork();
    // Stops the worker after the job in hand returns from exec.
    ~QSWork();

    void run(std::shared_ptr<QSJob> job);
    // Removes and returns the oldest job, null when there is none.
    std::shared_ptr<QSJob> poll();

    bool isWorking() const;

    // Joins the worker once the job in hand returns from exec and drops the
    // jobs still queued, reporting none; a later run starts a new worker.
    void stop();
    // stop for every queue, then the network layer, which a job may have
    // started again after its own stop: nothing the kit began outlives this.
    static void stopAll();

private:
    struct State
    {
        mutable std::mutex mutex;
        std::condition_variable wake;
        std::deque<std::shared_ptr<QSJob>> workQueue;
        bool nowWorking = false; // the worker exists
        bool busy = false;       // a job has not called its continuation yet
        bool stopping = false;
        unsigned generation = 0; // a stop begins a new one
    };

    static void pollingJobs(std::shared_ptr<State> state);

    std::shared_ptr<State> state_;
    std::thread thread_;
};
