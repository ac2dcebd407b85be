#include "gproxy.h"

GProxy::GProxy(int type) : object_(nullptr)
{
    if (type == GTYPE_OBJECT) {
        object_ = new Object;
        object_->setProxy(this);
    }
}

GProxy::~GProxy()
{
    if (object_) {
        // The object may outlive its proxy when others hold it; it must not
        // keep pointing at a dead proxy.
        if (object_->proxy() == this)
            object_->setProxy(nullptr);
        object_->unref();
    }
}
