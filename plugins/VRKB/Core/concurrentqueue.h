#pragma once

// A queue between one producing thread and a consuming one. The producer
// ends the stream with Close, which needs no memory, so a producer that ran
// out of it can still end it; the consumer then gets the empty item.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>

template <class T>
class ConcurrentQueue
{
public:
    virtual ~ConcurrentQueue()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        items_.clear();
    }

    void Push(T item)
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            items_.push_back(std::move(item));
        }
        ready_.notify_one();
    }

    void Close()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            closed_ = true;
        }
        ready_.notify_one();
    }

    // Waits at most once, up to the limit, for an item. true with the front
    // item, or with T() once the queue is closed and empty; false when
    // nothing came (a time-out or a spurious wake-up: call again).
    bool Pop(T* item, std::chrono::microseconds limit)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        if (items_.empty() && !closed_)
            ready_.wait_for(lock, limit);
        if (!items_.empty()) {
            *item = std::move(items_.front());
            items_.pop_front();
            return true;
        }
        if (closed_) {
            *item = T();
            return true;
        }
        return false;
    }

private:
    std::deque<T> items_;
    bool closed_ = false;
    std::mutex mutex_;
    std::condition_variable ready_;
};
