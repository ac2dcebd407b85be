/*
 * Binds the Lua class "Timer", registered under "EventDispatcher", over timers from the
 * application's timer queue. create checks the delay for NaN and clamps the repeat count before
 * building the timer and attaching BinderKeepRelease for TIMER_COMPLETE. start stores the Lua
 * object in the registry's running-timer table, keyed by the Timer pointer, and stop, reset and
 * pause remove that entry. The getters read the timer directly, and the setters check the same way
 * create does. pauseAll, resumeAll and stopAll act on the whole queue, and stopAll also replaces
 * the running-timer table with an empty one.
 */
#include "timerbinder.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "application.h"
#include "binderutil.h"
#include "event.h"
#include "luaapplication.h"
#include "luabinder.h"
#include "luastackguard.h"
#include "luautil.h"
#include "timer.h"
#include "timerqueue.h"

namespace {

// A NaN delay would poison the timer schedule's ordering.
double checkDelay(lua_State* L, int index)
{
    const double delay = binderutil_checkNumber(L, index);
    if (std::isnan(delay))
        luautil_argError(L, index, "delay is not a number");
    return delay;
}

// Repeat counts beyond the int range would wrap (1e300 became "for ever").
int checkCount(lua_State* L, int index, bool optional)
{
    // An omitted count is 0. The clamp maps -1e300 to INT_MIN, and the cast truncates toward zero,
    // so 3.7 becomes 3.
    const double count = optional ? binderutil_optNumber(L, index, 0) : binderutil_checkNumber(L, index);
    if (std::isnan(count))
        luautil_argError(L, index, "repeat count is not a number");
    return static_cast<int>(std::clamp(count, static_cast<double>(INT_MIN), static_cast<double>(INT_MAX)));
}

// running-timer table[timer] = the value on top (popped).
void setRunning(lua_State* L, Timer* timer)
{
    binderutil_setInRegistryTable(L, &LuaApplication::kTimerTable, timer);
}

void clearRunning(lua_State* L, Timer* timer)
{
    // Storing nil under the timer's key removes its entry from the table.
    lua_pushnil(L);
    setRunning(L, timer);
}

int create(lua_State* L)
{
    LuaStackGuard guard(L, "TimerBinder::create", 1);
    const double delay = checkDelay(L, 1);
    const int repeatCount = checkCount(L, 2, true);
    Application* application = binderutil_application(L);

    auto* timer = new Timer(application->getTimerQueue(), delay, repeatCount);
    LuaBinder(L).pushInstance("Timer", timer);

    BinderKeepRelease::attach(L, timer, TimerEvent::TIMER_COMPLETE, &LuaApplication::kTimerTable);
    return 1;
}

int start(lua_State* L)
{
    LuaStackGuard guard(L, "TimerBinder::start");
    Timer* timer = binderutil_check<Timer>(L, 1);
    timer->start();
    // setRunning pops the value on top, so the timer's own object is pushed first and ends up as
    // the stored value.
    lua_pushvalue(L, 1);
    setRunning(L, timer);
    return 0;
}

int stop(lua_State* L)
{
    LuaStackGuard guard(L, "TimerBinder::stop()");
    Timer* timer = binderutil_check<Timer>(L, 1);
    timer->stop();
    clearRunning(L, timer);
    return 0;
}

int reset(lua_State* L)
{
    LuaStackGuard guard(L, "TimerBinder::reset()");
    Timer* timer = binderutil_check<Timer>(L, 1);
    // Reset stops the timer, zeroes its count and clears its running entry, in that order.
    timer->stop();
    timer->setCurrentCount(0);
    clearRunning(L, timer);
    return 0;
}

int pause(lua_State* L)
{
    LuaStackGuard guard(L, "TimerBinder::pause()");
    Timer* timer = binderutil_check<Timer>(L, 1);
    timer->pause();
    clearRunning(L, timer);
    return 0;
}

int getDelay(lua_State* L)
{
    LuaStackGuard guard(L, "TimerBinder::getDelay", 1);
    lua_pushnumber(L, binderutil_check<Timer>(L, 1)->delay());
    return 1;
}

int getCurrentCount(lua_State* L)
{
    LuaStackGuard guard(L, "TimerBinder::getCurrentCount", 1);
    lua_pushinteger(L, binderutil_check<Timer>(L, 1)->currentCount());
    return 1;
}

int getRepeatCount(lua_State* L)
{
    LuaStackGuard guard(L, "TimerBinder::getRepeatCount", 1);
    lua_pushinteger(L, binderutil_check<Timer>(L, 1)->repeatCount());
    return 1;
}

int isRunning(lua_State* L)
{
    LuaStackGuard guard(L, "TimerBinder::getRunning", 1);
    lua_pushboolean(L, binderutil_check<Timer>(L, 1)->running());
    return 1;
}

int setDelay(lua_State* L)
{
    LuaStackGuard guard(L, "TimerBinder::setDelay");
    Timer* timer = binderutil_check<Timer>(L, 1);
    const double delay = checkDelay(L, 2);
    timer->setDelay(delay);
    return 0;
}

int setRepeatCount(lua_State* L)
{
    LuaStackGuard guard(L, "TimerBinder::setRepeatCount");
    Timer* timer = binderutil_check<Timer>(L, 1);
    const int count = checkCount(L, 2, false);
    timer->setRepeatCount(count);
    // Lowering the repeat count below the count already reached stops the timer. For example, a
    // timer at count 5 given a count of 3 stops. A count of 0 never stops it here.
    if (count != 0 && timer->currentCount() >= count)
        timer->stop();
    return 0;
}

int pauseAll(lua_State* L)
{
    binderutil_application(L)->getTimerQueue()->pauseAllTimers();
    return 0;
}

int resumeAll(lua_State* L)
{
    binderutil_application(L)->getTimerQueue()->resumeAllTimers();
    return 0;
}

int stopAll(lua_State* L)
{
    binderutil_application(L)->getTimerQueue()->stopAllTimers();
    // Putting a fresh empty table in the registry drops every running entry at once, after all
    // timers have stopped.
    lua_newtable(L);
    luautil_rawSetByPointer(L, LUA_REGISTRYINDEX, &LuaApplication::kTimerTable);
    return 0;
}

} // namespace

TimerBinder::TimerBinder(lua_State* L)
{
    static const luaL_Reg functions[] = {
        {"start", start},
        {"stop", stop},
        {"reset", reset},
        {"pause", pause},
        {"getDelay", getDelay},
        {"getCurrentCount", getCurrentCount},
        {"getRepeatCount", getRepeatCount},
        {"isRunning", isRunning},
        {"setDelay", setDelay},
        {"setRepeatCount", setRepeatCount},
        {"pauseAll", pauseAll},
        {"resumeAll", resumeAll},
        {"stopAll", stopAll},
        {nullptr, nullptr},
    };
    LuaBinder(L).createClass("Timer", "EventDispatcher", create, binderutil_unrefFinalizer, functions);
}
