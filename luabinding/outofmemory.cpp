#include "outofmemory.h"

#include <lua.hpp>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "gprint.h"
#include "hostservices.h"

namespace {

std::atomic<bool> s_newFailed{false};
// Failures on this thread: an unknown status is a memory error only when a
// failure came during the call (a bad_alloc caught and handled earlier says
// nothing of a later exception).
thread_local unsigned t_failures = 0;

// Only the thread that runs a state reads its frames.
thread_local lua_State* t_state = nullptr;
static_assert(kOutOfMemoryPositionSize >= LUA_IDSIZE + 16, "a short source, a line and \": \"");
thread_local char t_position[kOutOfMemoryPositionSize] = {};

void onNewFailure()
{
    s_newFailed = true;
    ++t_failures;
    if (t_state)
        outofmemory_notePosition(t_state);
    throw std::bad_alloc();
}

// Lua's statuses are 0 to LUA_ERRERR; an exception of another kind that
// crossed lua_pcall or lua_resume leaves -1 (a resumed coroutine keeps it
// as its status, a byte).
bool isForeign(int status)
{
    return status < 0 || status > LUA_ERRERR;
}

void pushMessage(lua_State* L)
{
    lua_pushfstring(L, "%snot enough memory", t_position);
}

int pcallSettled(lua_State* L, int nargs, int nresults, int errfunc, bool text)
{
    const unsigned before = t_failures;
    const int status = lua_pcall(L, nargs, nresults, errfunc);
    if (!isForeign(status) || t_failures == before)
        return status;
    // The value left is the called function: no error value at all.
    lua_pushnil(L);
    lua_replace(L, -2);
    if (text) {
        pushMessage(L);
        lua_replace(L, -2);
    }
    return LUA_ERRMEM;
}

// Lua's pcall and xpcall, but for the engine's memory error.
int pcall(lua_State* L)
{
    luaL_checkany(L, 1);
    const int status = outofmemory_pcallText(L, lua_gettop(L) - 1, LUA_MULTRET, 0);
    lua_pushboolean(L, status == 0);
    lua_insert(L, 1);
    return lua_gettop(L);
}

int xpcall(lua_State* L)
{
    luaL_checkany(L, 2);
    lua_settop(L, 2);
    lua_insert(L, 1); // the handler under the function
    const int status = outofmemory_pcallText(L, 0, LUA_MULTRET, 1);
    lua_pushboolean(L, status == 0);
    lua_replace(L, 1);
    return lua_gettop(L);
}

} // namespace

void outofmemory_watchNew()
{
    std::set_new_handler(onNewFailure);
}

bool outofmemory_newFailed()
{
    return s_newFailed;
}

void outofmemory_watchState(lua_State* L)
{
    t_state = L;
}

void outofmemory_notePosition(lua_State* L)
{
    t_position[0] = '\0';
    if (!L)
        return;
    // Reads what every runtime error reads for its position.
    lua_Debug ar;
    for (int level = 0; lua_getstack(L, level, &ar); ++level) {
        lua_getinfo(L, "Sl", &ar);
        if (ar.currentline > 0) {
            std::snprintf(t_position, sizeof(t_position), "%s:%d: ", ar.short_src, ar.currentline);
            return;
        }
    }
}

const char* outofmemory_position()
{
    return t_position;
}

int outofmemory_pcall(lua_State* L, int nargs, int nresults, int errfunc)
{
    return pcallSettled(L, nargs, nresults, errfunc, false);
}

int outofmemory_pcallText(lua_State* L, int nargs, int nresults, int errfunc)
{
    return pcallSettled(L, nargs, nresults, errfunc, true);
}

unsigned outofmemory_failures()
{
    return t_failures;
}

void outofmemory_settleResume(lua_State* L, lua_State* co, int statusBefore, unsigned failuresBefore)
{
    // A coroutine that failed so before is dead: this error is Lua's.
    if (isForeign(statusBefore) || !isForeign(lua_status(co)) || t_failures == failuresBefore)
        return;
    // Lua moved up whatever lay above the coroutine's stack: let it go
    // before anything may collect.
    lua_pushnil(L);
    lua_replace(L, -2);
    pushMessage(L);
    lua_replace(L, -2);
}

void outofmemory_openPcall(lua_State* L)
{
    lua_pushcfunction(L, pcall);
    lua_setglobal(L, "pcall");
    lua_pushcfunction(L, xpcall);
    lua_setglobal(L, "xpcall");
}

void outofmemory_end(const char* position)
{
    gprint_error("%snot enough memory", position);
    host_exit(1);
    std::exit(1); // an exit handler must not come back here
}
