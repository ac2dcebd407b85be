#pragma once

#include <lua.hpp>

#include "binderutil.h"

class Timer;

// The Lua class "Timer". A started timer's Lua object is kept by the
// running-timer table of the registry until the timer stops, pauses or
// completes, so that a script may start a timer and forget it.
class TimerBinder
{
public:
    explicit TimerBinder(lua_State* L);
};

BINDERUTIL_CLASS(Timer, "Timer");
