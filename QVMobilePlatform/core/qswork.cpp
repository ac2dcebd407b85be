#include "qswork.h"

#include "ghttp.h"
#include "qsmainthread.h"
#include "gworkers.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <exception>
#include <vector>

namespace {

// The queues alive, for the exit rule; never destroyed, as it is read on
// the way out.
std::mutex& queuesMutex()
{
    static auto* mutex = new std::mutex;
    return *mutex;
}

std::vector<QSWork*>& queues()
{
    static auto* list = new std::vector<QSWork*>;
    return *list;
}

} // namespace

QSWork::QSWork() : state_(std::make_shared<State>())
{
    std::lock_guard<std::mutex> lock(queuesMutex());
    queues().push_back(this);
}

QSWork::~QSWork()
{
    {
        std::lock_guard<std::mutex> lock(queuesMutex());
        std::erase(queues(), this);
    }
    stop();
}

void QSWork::stop()
{
    std::thread worker;
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        state_->stopping = true;
        state_->workQueue.clear();
        worker.swap(thread_);
    }
    state_->wake.notify_all();
    if (worker.joinable())
        worker.join();
    // A continuation still held by a job whose answer never comes now must
    // not release the next worker's job.
    std::lock_guard<std::mutex> lock(state_->mutex);
    ++state_->generation;
    state_->nowWorking = false;
    state_->busy = false;
    state_->stopping = false;
}

void QSWork::stopAll()
{
    // Under the list's lock: a queue cannot go away while it is stopped.
    {
        std::lock_guard<std::mutex> lock(queuesMutex());
        for (QSWork* queue : queues())
            queue->stop();
    }
    ghttp_cleanup();
}

void QSWork::run(std::shared_ptr<QSJob> job)
{
    if (!job)
        return;
    bool start = false;
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        state_->workQueue.push_back(std::move(job));
        if (!state_->nowWorking) {
            state_->nowWorking = true;
            start = true;
        }
    }
    if (start) {
        gworkers_onStop(QSWork::stopAll);
        std::lock_guard<std::mutex> lock(state_->mutex);
        thread_ = std::thread(pollingJobs, state_);
    } else
        state_->wake.notify_all();
}

std::shared_ptr<QSJob> QSWork::poll()
{
    std::lock_guard<std::mutex> lock(state_->mutex);
    if (state_->workQueue.empty())
        return nullptr;
    auto job = std::move(state_->workQueue.front());
    state_->workQueue.pop_front();
    return job;
}

bool QSWork::isWorking() const
{
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->nowWorking;
}

void QSWork::pollingJobs(std::shared_ptr<State> state)
{
    for (;;) {
        std::shared_ptr<QSJob> job;
        unsigned generation;
        {
            std::unique_lock<std::mutex> lock(state->mutex);
            state->wake.wait(lock, [&] { return state->stopping || (!state->busy && !state->workQueue.empty()); });
            if (state->stopping)
                return;
            job = std::move(state->workQueue.front());
            state->workQueue.pop_front();
            state->busy = true;
            generation = state->generation;
        }
        // The continuation releases the queue once, whoever calls it and
        // however often.
        auto released = std::make_shared<std::atomic<bool>>(false);
        std::weak_ptr<State> weak = state;
        auto continuation = [weak, released, generation] {
            if (released->exchange(true))
                return;
            if (auto s = weak.lock()) {
                {
                    std::lock_guard<std::mutex> lock(s->mutex);
                    if (s->generation != generation)
                        return;
                    s->busy = false;
                }
                s->wake.notify_all();
            }
        };
        try {
            job->exec(continuation);
        } catch (const std::exception& e) {
            fprintf(stderr, "account job failed: %s\n", e.what());
            continuation();
        }
        // The job ends on the main thread, with whatever it holds (the
        // caller's completion, engine objects whose counts are not atomic),
        // whichever thread lets go of it last.
        qs_runOnMainThread([finished = std::move(job)] {});
    }
}
