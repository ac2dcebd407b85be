#pragma once

#include "event.h"

// The native event of a dispatch that a script starts with dispatchEvent.
// Its type name is the script's text, which the caller keeps alive for the
// whole dispatch. Listeners in Lua get the script's own table, not a copy.
class LuaEvent : public Event
{
public:
    explicit LuaEvent(const char* type) : Event(EventTypeBase(type)) {}

    void apply(EventVisitor* v) override { v->visit(this); }
};
