#pragma once

#include <cstdint>
#include <map>
#include <utility>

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

    // A number of its own, never 0, given when first asked for, in the order
    // asked (the main thread asks): what a table keyed by objects hashes in
    // place of the object's address, which changes from run to run.
    uint64_t serial() const;
    // A fresh number of the same sequence, for what is not a GReferenced.
    static uint64_t newSerial();

private:
    int refcount_;
    std::map<void*, GReferenced*> data_;
    GProxy* proxy_;
    mutable uint64_t serial_ = 0;
};

// Holds one reference on a GReferenced object and releases it when it goes
// out of scope, also when a Lua error, an exception or a failed test
// assertion leaves the scope early. It converts to a plain pointer for
// borrowing; release() hands the reference on to whoever takes it next.
template <class T>
class RefPtr
{
public:
    RefPtr() = default;
    RefPtr(RefPtr&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    RefPtr& operator=(RefPtr&& other) noexcept
    {
        if (this != &other)
            reset(std::exchange(other.object_, nullptr));
        return *this;
    }
    // A copy takes a reference of its own, so a holder can live in a
    // std::function. Not across threads: the count is not atomic.
    RefPtr(const RefPtr& other) : object_(other.object_)
    {
        if (object_)
            object_->ref();
    }
    RefPtr& operator=(const RefPtr& other)
    {
        // Referenced before the old one goes: a holder may be assigned itself.
        if (other.object_)
            other.object_->ref();
        reset(other.object_);
        return *this;
    }
    ~RefPtr() { reset(); }

    // Takes over the reference the caller owns (a new object's first one).
    static RefPtr adopt(T* object)
    {
        RefPtr holder;
        holder.object_ = object;
        return holder;
    }
    // Takes a reference of its own.
    static RefPtr take(T* object)
    {
        if (object)
            object->ref();
        return adopt(object);
    }

    T* get() const { return object_; }
    T* operator->() const { return object_; }
    T& operator*() const { return *object_; }
    operator T*() const { return object_; }

    // The reference goes to the caller; the holder is empty afterwards.
    [[nodiscard]] T* release() { return std::exchange(object_, nullptr); }
    // Drops the reference held, if any, and adopts object.
    void reset(T* object = nullptr)
    {
        if (T* old = std::exchange(object_, object))
            old->unref();
    }

private:
    T* object_ = nullptr;
};

// adoptRef(new Sprite(...)): the holder owns the new object's reference.
template <class T>
RefPtr<T> adoptRef(T* object)
{
    return RefPtr<T>::adopt(object);
}
