#pragma once

#include "refptr.h"

// What a proxy's constructor makes as its object: a plain Object, an
// EventDispatcher (GEventDispatcherProxy), or nothing for a subclass to fill
// (any other value).
enum
{
    GTYPE_OBJECT = 0,
    GTYPE_EVENTDISPATCHER = 1,
};

// The plain engine object owned by a proxy of GTYPE_OBJECT.
class Object : public GReferenced
{
public:
    Object() = default;
    ~Object() override = default;
};

// Plugin-side representative of one engine object. The proxy owns one
// reference to its object and is found again through GReferenced::proxy().
class GProxy : public GReferenced
{
public:
    // GTYPE_OBJECT creates an Object; any other type leaves object null for
    // a subclass to fill.
    explicit GProxy(int type);
    ~GProxy() override;

    GReferenced* object() const { return object_; }

protected:
    GReferenced* object_;
};
