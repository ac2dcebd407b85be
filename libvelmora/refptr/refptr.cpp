#include "refptr.h"

#include "gassert.h"

namespace {
int instanceCount_ = 0;
uint64_t lastSerial_ = 0;
}

GReferenced::GReferenced() : refcount_(1), proxy_(nullptr)
{
    ++instanceCount_;
}

GReferenced::~GReferenced()
{
    G_ASSERT(refcount_ == 1);

    // One entry at a time: releasing an attached object may run code that
    // touches this map again.
    while (!data_.empty())
        setData(data_.begin()->first, nullptr);

    --instanceCount_;
}

void GReferenced::ref()
{
    ++refcount_;
}

void GReferenced::unref()
{
    G_ASSERT(refcount_ > 0);

    if (refcount_ == 1) {
        // The destructor checks for exactly one holder.
        delete this;
        return;
    }
    --refcount_;
}

void GReferenced::setData(void* key, GReferenced* value)
{
    // Ref first, so that setting the same object again keeps it alive.
    if (value)
        value->ref();

    auto it = data_.find(key);
    if (it != data_.end()) {
        GReferenced* old = it->second;
        data_.erase(it);
        old->unref();
    }

    if (value)
        data_[key] = value;
}

GReferenced* GReferenced::data(void* key) const
{
    auto it = data_.find(key);
    return it == data_.end() ? nullptr : it->second;
}

int GReferenced::instanceCount()
{
    return instanceCount_;
}

uint64_t GReferenced::serial() const
{
    if (!serial_)
        serial_ = newSerial();
    return serial_;
}

uint64_t GReferenced::newSerial()
{
    return ++lastSerial_;
}
