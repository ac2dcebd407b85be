#pragma once

#include <map>

class GProxy;

// Base of every reference-counted engine object. A new object has a count of
// 1 and belongs to its creator; it is destroyed inside the unref that would
// take the count to 0.
class GReferenced
{
public:
    GReferenced();
    virtual ~GReferenced();

    GReferenced(const GReferenced&) = delete;
    GReferenced& operator=(const GReferenced&) = delete;

    void ref();
    void unref();
    int refCount() const { return refcount_; }

    // Attached objects live as long as their owner; the map holds one
    // reference on each. A null value only removes the entry.
    void setData(void* key, GReferenced* value);
    GReferenced* data(void* key) const;

    // Back pointer to the plugin-side proxy; not owned. The proxy clears it
    // when it dies.
    void setProxy(GProxy* proxy) { proxy_ = proxy; }
    GProxy* proxy() const { return proxy_; }

    // Number of GReferenced objects constructed and not yet destroyed.
    static int instanceCount();

private:
    int refcount_;
    std::map<void*, GReferenced*> data_;
    GProxy* proxy_;
};
