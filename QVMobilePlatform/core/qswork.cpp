#include "qswork.h"

#include <atomic>
#include <cstdio>
#include <exception>

QSWork::QSWork() : state_(std::make_shared<State>())
{
}

QSWork::~QSWork()
{
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        state_->stopping = true;
    }
    state_->wake.notify_all();
    if (thread_.joinable())
        thread_.join();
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
    if (start)
        thread_ = std::thread(pollingJobs, state_);
    else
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
        {
            std::unique_lock<std::mutex> lock(state->mutex);
            state->wake.wait(lock, [&] { return state->stopping || (!state->busy && !state->workQueue.empty()); });
            if (state->stopping)
                return;
            job = std::move(state->workQueue.front());
            state->workQueue.pop_front();
            state->busy = true;
        }
        // The continuation releases the queue once, whoever calls it and
        // however often.
        auto released = std::make_shared<std::atomic<bool>>(false);
        std::weak_ptr<State> weak = state;
        auto continuation = [weak, released] {
            if (released->exchange(true))
                return;
            if (auto s = weak.lock()) {
                {
                    std::lock_guard<std::mutex> lock(s->mutex);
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
    }
}
