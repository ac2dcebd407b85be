#pragma once

#include <lua.hpp>

#include "binderutil.h"

class EventDispatcher;

// The Lua class "EventDispatcher": Lua functions as listeners on any native
// dispatcher a script can see, and events dispatched from scripts.
class EventDispatcherBinder
{
public:
    explicit EventDispatcherBinder(lua_State* L);
};

BINDERUTIL_CLASS(EventDispatcher, "EventDispatcher");
