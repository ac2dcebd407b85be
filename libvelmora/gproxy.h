#pragma once

#include "refptr.h"

// The plain engine object owned by a proxy of type 0.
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
    // Type 0 creates an Object; any other type leaves object null for a
    // subclass to fill.
    explicit GProxy(int type);
    ~GProxy() override;

    GReferenced* object() const { return object_; }

protected:
    GReferenced* object_;
};
