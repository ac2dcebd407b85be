#pragma once

#include <cstddef>
#include <vector>

// Handles of platform-layer objects (dialogs, requests, callbacks, sounds,
// plugin objects).
typedef int g_id;

// Consumer of a queued event: (type, event record, user data).
typedef void (*gevent_Callback)(int type, void* event, void* udata);

// Next handle: 1, 2, 3, ... Safe from any thread.
g_id gid_next();

// The process-wide event queue. Any thread may enqueue; gevent_tick drains
// it on the main thread, so every consumer runs there in enqueue order.
void gevent_init();
// Frees the flagged records still queued and releases the owned user data
// (without delivering); records queued without the flag stay their
// producer's.
void gevent_cleanup();

// free non-zero: the queue frees the record with free() after delivery or
// removal. A null callback drops the event.
void gevent_enqueueEvent(g_id gid, gevent_Callback callback, int type, void* event, int free, void* udata);

// Releases the user data an event owns.
typedef void (*gevent_Release)(void* udata);

// As gevent_enqueueEvent, for an event that owns its user data (a closure
// handed to the main thread): release(udata) runs exactly once, after the
// callback, or in place of it when the event is dropped undelivered
// (gevent_removeEventsWithGid, gevent_cleanup, or no queue to take it, when
// it runs at once on the calling thread). Dropped events are never
// delivered: at cleanup the engine they were meant for is gone.
void gevent_enqueueOwnedEvent(g_id gid, gevent_Callback callback, int type, void* event, int free, void* udata,
                              gevent_Release release);

// The types the global callbacks are called with around a drain.
enum
{
    GEVENT_PRE_TICK_EVENT = 0,
    GEVENT_POST_TICK_EVENT = 1,
};

// Calls the global callbacks with GEVENT_PRE_TICK_EVENT, delivers every
// queued event (including those queued meanwhile), then calls the global
// callbacks with GEVENT_POST_TICK_EVENT. Main thread only; no lock is held
// while a callback runs.
void gevent_tick();

// Drops the queued events of an object that is going away.
void gevent_removeEventsWithGid(g_id gid);

g_id gevent_addCallback(gevent_Callback callback, void* udata);
void gevent_removeCallback(gevent_Callback callback, void* udata);
void gevent_removeCallbackWithGid(g_id gid);

// Event records are malloc'd structs; up to two strings are stored in the
// same allocation right behind the struct, so one free releases everything.
// The string-pointer fields at the given offsets receive the copies (or
// null for an absent string). Returns null when out of memory.
void* gevent_createEventStruct1(size_t size, size_t offset, const char* value);
void* gevent_createEventStruct2(size_t size, size_t offset1, const char* value1, size_t offset2, const char* value2);

// A list of callbacks that a module fans one kind of notification out to.
// Additions and removals take effect at the start of the next dispatch, so
// a callback may change the list while it is being called. Main thread only.
class gevent_CallbackList
{
public:
    gevent_CallbackList() = default;
    ~gevent_CallbackList() = default;

    // Returns the new callback's id (from gid_next).
    g_id addCallback(gevent_Callback callback, void* udata);
    void removeCallback(gevent_Callback callback, void* udata);
    void removeCallbackWithGid(g_id gid);

    void dispatchEvent(int type, void* event);

private:
    struct Callback
    {
        g_id gid;
        gevent_Callback callback;
        void* udata;
    };

    struct CallbackCommand
    {
        enum Kind { Add = 0, Remove = 1, RemoveWithGid = 2 };
        Kind kind;
        g_id gid;
        gevent_Callback callback;
        void* udata;
    };

    std::vector<Callback> callbacks_;
    std::vector<CallbackCommand> commands_;
};
