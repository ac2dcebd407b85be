/*
 * Wraps the function in a heap-held std::function and puts it on the engine's event queue.
 * runQueued calls it when the event fires, and releaseQueued deletes it.
 */
#include "qsmainthread.h"

#include "gevent.h"

static void runQueued(int, void*, void* udata)
{
    auto* function = static_cast<std::function<void()>*>(udata);
    if (*function)
        (*function)();
}

static void releaseQueued(void* udata)
{
    delete static_cast<std::function<void()>*>(udata);
}

void qs_runOnMainThread(std::function<void()> function)
{
    gevent_enqueueOwnedEvent(0, runQueued, 0, nullptr, 0, new std::function<void()>(std::move(function)),
                             releaseQueued);
}
