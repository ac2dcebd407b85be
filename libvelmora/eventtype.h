#pragma once

#include "stringid.h"

// An event-type name with its id, resolved on first use and cached.
class EventTypeBase
{
public:
    constexpr explicit EventTypeBase(const char* name) : name_(name), id_(-1) {}

    const char* name() const { return name_; }

    int id() const
    {
        if (id_ == -1)
            id_ = StringId::instance().id(name_);
        return id_;
    }

private:
    const char* name_; // not owned
    mutable int id_;
};

// The event class parameter only ties a type constant to the event class
// its listeners receive; every instance has the same layout.
template <class T>
class EventType : public EventTypeBase
{
public:
    constexpr explicit EventType(const char* name) : EventTypeBase(name) {}
};
