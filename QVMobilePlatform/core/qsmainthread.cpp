#include "qsmainthread.h"

#include "gevent.h"

#include <memory>

static void runQueued(int, void*, void* udata)
{
    std::unique_ptr<std::function<void()>> function(static_cast<std::function<void()>*>(udata));
    if (*function)
        (*function)();
}

void qs_runOnMainThread(std::function<void()> function)
{
    gevent_enqueueEvent(0, runQueued, 0, nullptr, 0, new std::function<void()>(std::move(function)));
}
