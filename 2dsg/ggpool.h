#pragma once

#include <vector>

// Hands out reusable objects (the work stacks of the scene walks): a free one
// when there is one, a new one otherwise. Objects taken back keep their
// capacity, so a warm pool allocates nothing. Frees everything at exit.
template <class T>
class GGPool
{
public:
    GGPool() = default;
    ~GGPool()
    {
        for (T* t : free_)
            delete t;
    }

    GGPool(const GGPool&) = delete;
    GGPool& operator=(const GGPool&) = delete;

    T* create()
    {
        if (free_.empty())
            return new T;
        T* t = free_.back();
        free_.pop_back();
        return t;
    }

    void destroy(T* t) { free_.push_back(t); }

    // Deletes the objects kept for reuse.
    void releaseFree()
    {
        for (T* t : free_)
            delete t;
        std::vector<T*>().swap(free_);
    }

private:
    std::vector<T*> free_;
};
