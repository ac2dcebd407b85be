#pragma once

#include <AL/al.h>

#include <cstddef>
#include <cstdint>

// The buffers queued on one streaming source, oldest first, each with the
// position of its first sample. A fixed ring: refills allocate nothing.
class AudioBufferQueue
{
public:
    static constexpr size_t kCapacity = 4;

    struct Entry
    {
        ALuint buffer;
        int64_t start;
    };

    bool empty() const { return count_ == 0; }
    size_t size() const { return count_; }
    const Entry& front() const { return entries_[head_]; }
    const Entry& at(size_t i) const { return entries_[(head_ + i) % kCapacity]; }

    // False when full.
    bool push(ALuint buffer, int64_t start)
    {
        if (count_ == kCapacity)
            return false;
        entries_[(head_ + count_) % kCapacity] = {buffer, start};
        ++count_;
        return true;
    }

    void pop()
    {
        if (count_ == 0)
            return;
        head_ = (head_ + 1) % kCapacity;
        --count_;
    }

    void clear()
    {
        head_ = 0;
        count_ = 0;
    }

private:
    Entry entries_[kCapacity] = {};
    size_t head_ = 0;
    size_t count_ = 0;
};
