#pragma once

#include "gproxy.h"

// Type 1 owns an EventDispatcher, type 0 an Object, other types nothing.
class GEventDispatcherProxy : public GProxy
{
public:
    explicit GEventDispatcherProxy(int type);
    ~GEventDispatcherProxy() override;
};
