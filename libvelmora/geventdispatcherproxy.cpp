/*
 * A proxy of GTYPE_EVENTDISPATCHER gets a fresh EventDispatcher that points back to it.
 */
#include "geventdispatcherproxy.h"

#include "eventdispatcher.h"

GEventDispatcherProxy::GEventDispatcherProxy(int type) : GProxy(type)
{
    if (type == GTYPE_EVENTDISPATCHER) {
        object_ = new EventDispatcher;
        object_->setProxy(this);
    }
}

GEventDispatcherProxy::~GEventDispatcherProxy() = default;
