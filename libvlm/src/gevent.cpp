#include "gevent.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

namespace gevent {

struct EventQueueElement
{
    g_id gid;
    gevent_Callback callback;
    int type;
    void* event;
    int free;
    void* udata;
    gevent_Release release;
};

// What the queue owns of an event it is done with.
void dispose(const EventQueueElement& e)
{
    if (e.free)
        std::free(e.event);
    if (e.release)
        e.release(e.udata);
}

// The queue is a ring over one vector that only grows, so a warm queue
// allocates nothing per frame.
class EventManager
{
public:
    ~EventManager()
    {
        // Flagged records and owned user data were handed to the queue; the
        // others are still their producers'. The queue is no longer
        // reachable here, so a release that enqueues is released at once.
        for (size_t i = 0; i < count_; ++i)
            dispose(at(i));
    }

    void enqueue(const EventQueueElement& element)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (count_ == ring_.size())
            grow();
        at(count_) = element;
        ++count_;
    }

    void tick()
    {
        callbacks_.dispatchEvent(GEVENT_PRE_TICK_EVENT, nullptr);

        for (;;) {
            EventQueueElement e;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                if (count_ == 0)
                    break;
                e = at(0);
                head_ = (head_ + 1) % ring_.size();
                --count_;
            }

            // Released also when the callback throws.
            struct Release
            {
                const EventQueueElement& e;
                ~Release() { dispose(e); }
            } release{e};

            if (e.callback)
                e.callback(e.type, e.event, e.udata);
        }

        callbacks_.dispatchEvent(GEVENT_POST_TICK_EVENT, nullptr);
    }

    void removeWithGid(g_id gid)
    {
        // Released after the lock: a release may enqueue or remove events.
        std::vector<EventQueueElement> removed;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            size_t kept = 0;
            for (size_t i = 0; i < count_; ++i) {
                const EventQueueElement e = at(i);
                if (e.gid != gid)
                    at(kept++) = e;
                else if (e.release)
                    removed.push_back(e);
                else
                    dispose(e);
            }
            count_ = kept;
        }
        for (const EventQueueElement& e : removed)
            dispose(e);
    }

    gevent_CallbackList& callbacks() { return callbacks_; }

private:
    EventQueueElement& at(size_t i) { return ring_[(head_ + i) % ring_.size()]; }

    void grow()
    {
        std::vector<EventQueueElement> bigger(ring_.empty() ? 64 : ring_.size() * 2);
        for (size_t i = 0; i < count_; ++i)
            bigger[i] = at(i);
        ring_.swap(bigger);
        head_ = 0;
    }

    std::vector<EventQueueElement> ring_;
    size_t head_ = 0;
    size_t count_ = 0;
    std::mutex mutex_;
    gevent_CallbackList callbacks_;
};

} // namespace gevent

namespace {

// Set and cleared on the main thread before and after any producer runs;
// atomic because producers on other threads read it.
std::atomic<gevent::EventManager*> manager{nullptr};
std::atomic<int> nextGid{1};

} // namespace

g_id gid_next()
{
    return nextGid.fetch_add(1, std::memory_order_relaxed);
}

void gevent_init()
{
    if (!manager)
        manager = new gevent::EventManager;
}

void gevent_cleanup()
{
    delete manager.exchange(nullptr);
}

void gevent_enqueueEvent(g_id gid, gevent_Callback callback, int type, void* event, int free, void* udata)
{
    gevent_enqueueOwnedEvent(gid, callback, type, event, free, udata, nullptr);
}

void gevent_enqueueOwnedEvent(g_id gid, gevent_Callback callback, int type, void* event, int free, void* udata,
                              gevent_Release release)
{
    const gevent::EventQueueElement element{gid, callback, type, event, free, udata, release};
    gevent::EventManager* m = manager.load();
    if (!m) {
        // Nobody will ever drain it; do not leak what was handed over.
        gevent::dispose(element);
        return;
    }
    m->enqueue(element);
}

void gevent_tick()
{
    if (gevent::EventManager* m = manager.load())
        m->tick();
}

void gevent_removeEventsWithGid(g_id gid)
{
    if (gevent::EventManager* m = manager.load())
        m->removeWithGid(gid);
}

g_id gevent_addCallback(gevent_Callback callback, void* udata)
{
    gevent::EventManager* m = manager.load();
    if (!m)
        return 0;
    return m->callbacks().addCallback(callback, udata);
}

void gevent_removeCallback(gevent_Callback callback, void* udata)
{
    if (gevent::EventManager* m = manager.load())
        m->callbacks().removeCallback(callback, udata);
}

void gevent_removeCallbackWithGid(g_id gid)
{
    if (gevent::EventManager* m = manager.load())
        m->callbacks().removeCallbackWithGid(gid);
}

namespace {

// Lays the strings out right behind the struct; null for an absent string.
void* createEventStruct(size_t size, size_t offset1, const char* value1, bool second, size_t offset2, const char* value2)
{
    if (offset1 > size || size - offset1 < sizeof(char*))
        return nullptr;
    if (second && (offset2 > size || size - offset2 < sizeof(char*)))
        return nullptr;

    const size_t length1 = value1 ? std::strlen(value1) + 1 : 0;
    const size_t length2 = value2 ? std::strlen(value2) + 1 : 0;
    if (length1 > SIZE_MAX - size || length2 > SIZE_MAX - size - length1)
        return nullptr;

    char* record = static_cast<char*>(std::malloc(size + length1 + length2));
    if (!record)
        return nullptr;

    char* copy1 = nullptr;
    if (value1) {
        copy1 = record + size;
        std::memcpy(copy1, value1, length1);
    }
    std::memcpy(record + offset1, &copy1, sizeof(copy1));

    if (second) {
        char* copy2 = nullptr;
        if (value2) {
            copy2 = record + size + length1;
            std::memcpy(copy2, value2, length2);
        }
        std::memcpy(record + offset2, &copy2, sizeof(copy2));
    }
    return record;
}

} // namespace

void* gevent_createEventStruct1(size_t size, size_t offset, const char* value)
{
    return createEventStruct(size, offset, value, false, 0, nullptr);
}

void* gevent_createEventStruct2(size_t size, size_t offset1, const char* value1, size_t offset2, const char* value2)
{
    return createEventStruct(size, offset1, value1, true, offset2, value2);
}

g_id gevent_CallbackList::addCallback(gevent_Callback callback, void* udata)
{
    const g_id gid = gid_next();
    commands_.push_back({CallbackCommand::Add, gid, callback, udata});
    return gid;
}

void gevent_CallbackList::removeCallback(gevent_Callback callback, void* udata)
{
    commands_.push_back({CallbackCommand::Remove, 0, callback, udata});
}

void gevent_CallbackList::removeCallbackWithGid(g_id gid)
{
    commands_.push_back({CallbackCommand::RemoveWithGid, gid, nullptr, nullptr});
}

void gevent_CallbackList::dispatchEvent(int type, void* event)
{
    for (const CallbackCommand& c : commands_) {
        switch (c.kind) {
        case CallbackCommand::Add:
            callbacks_.push_back({c.gid, c.callback, c.udata});
            break;
        case CallbackCommand::Remove:
            std::erase_if(callbacks_, [&c](const Callback& cb) { return cb.callback == c.callback && cb.udata == c.udata; });
            break;
        case CallbackCommand::RemoveWithGid:
            std::erase_if(callbacks_, [&c](const Callback& cb) { return cb.gid == c.gid; });
            break;
        }
    }
    commands_.clear();

    // A callback may dispatch this list again, which can shrink it: read
    // the bounds and the entry afresh after every call.
    for (size_t i = 0; i < callbacks_.size(); ++i) {
        const Callback cb = callbacks_[i];
        if (cb.callback)
            cb.callback(type, event, cb.udata);
    }
}
