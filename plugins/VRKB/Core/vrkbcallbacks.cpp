#include "vrkbcallbacks.h"

#include <cstdint>

#include "binderutil.h"
#include "luautil.h"
#include "outofmemory.h"

namespace {

void pushGid(lua_State* L, g_id gid)
{
    lua_pushlightuserdata(L, reinterpret_cast<void*>(static_cast<intptr_t>(gid)));
}

// Pushes the part's table; false (and nothing pushed) when there is none.
bool pushTable(lua_State* L, void* key)
{
    luautil_rawGetByPointer(L, LUA_REGISTRYINDEX, key);
    if (lua_istable(L, -1))
        return true;
    lua_pop(L, 1);
    return false;
}

// Pushes the gid's entry; false (and nothing pushed) when there is none.
bool pushEntry(lua_State* L, void* key, g_id gid)
{
    if (!pushTable(L, key))
        return false;
    pushGid(L, gid);
    lua_rawget(L, -2);
    lua_remove(L, -2);
    if (lua_istable(L, -1))
        return true;
    lua_pop(L, 1);
    return false;
}

// Argument 1: the error text. Everything is looked up now, and any failure
// here is the caller's to discard.
int deferError(lua_State* L)
{
    lua_getglobal(L, "Timer");
    lua_getfield(L, -1, "delayedCall");
    lua_pushnumber(L, 0);
    lua_getglobal(L, "error");
    lua_pushvalue(L, 1);
    lua_call(L, 3, 0);
    return 0;
}

} // namespace

void createCallbackTable(lua_State* L, void* key)
{
    lua_newtable(L);
    luautil_rawSetByPointer(L, LUA_REGISTRYINDEX, key);
}

void removeCallbackTable(lua_State* L, void* key)
{
    lua_pushnil(L);
    luautil_rawSetByPointer(L, LUA_REGISTRYINDEX, key);
}

g_id registerCallback(lua_State* L, void* key, int argIndex)
{
    const g_id gid = gid_next();
    const int funcIndex = argIndex + 1;
    if (lua_isnoneornil(L, funcIndex))
        return gid;
    binderutil_checkType(L, funcIndex, LUA_TFUNCTION);
    // Looked at before anything is pushed: with no value there, the slot
    // would be taken by what this function pushes.
    const bool hasData = !lua_isnoneornil(L, funcIndex + 1);
    if (!pushTable(L, key))
        return gid;
    pushGid(L, gid);
    lua_newtable(L);
    lua_pushvalue(L, funcIndex);
    lua_setfield(L, -2, "func");
    if (hasData) {
        lua_pushvalue(L, funcIndex + 1);
        lua_setfield(L, -2, "data");
    }
    lua_rawset(L, -3);
    lua_pop(L, 1);
    return gid;
}

int takeCallback(lua_State* L, void* key, g_id gid)
{
    if (!pushTable(L, key))
        return 0;
    const int table = lua_gettop(L);
    pushGid(L, gid);
    lua_rawget(L, table);
    if (!lua_istable(L, -1)) {
        lua_settop(L, table - 1);
        return 0;
    }
    const int entry = lua_gettop(L);
    pushGid(L, gid);
    lua_pushnil(L);
    lua_rawset(L, table);

    lua_getfield(L, entry, "func");
    if (!lua_isfunction(L, -1)) {
        lua_settop(L, table - 1);
        return 0;
    }
    lua_getfield(L, entry, "data");
    const int count = lua_isnil(L, -1) ? 1 : 2;
    if (count == 1)
        lua_pop(L, 1);
    // func [data] move down over the table and the entry, data first.
    for (int i = 0; i < count; ++i)
        lua_replace(L, table + count - 1 - i);
    lua_settop(L, table - 1 + count);
    return count;
}

void setCallbackField(lua_State* L, void* key, g_id gid, const char* name, int index)
{
    index = index < 0 && index > LUA_REGISTRYINDEX ? lua_gettop(L) + index + 1 : index;
    if (!pushEntry(L, key, gid))
        binderutil_raiseIndexNil(L);
    lua_pushvalue(L, index);
    lua_setfield(L, -2, name);
    lua_pop(L, 1);
}

void getCallbackField(lua_State* L, void* key, g_id gid, const char* name)
{
    if (!pushEntry(L, key, gid)) {
        lua_pushnil(L);
        return;
    }
    lua_getfield(L, -1, name);
    lua_remove(L, -2);
}

int callOrDeferError(lua_State* L, int nargs, int nresults)
{
    const int funcIndex = lua_gettop(L) - nargs;
    // debug.traceback as the message handler, so the text is that of the
    // failed call's own stack rather than of the code delivering it.
    lua_getglobal(L, "debug");
    if (lua_istable(L, -1)) {
        lua_getfield(L, -1, "traceback");
        lua_remove(L, -2);
    }
    int handler = 0;
    if (lua_isfunction(L, -1)) {
        lua_insert(L, funcIndex);
        handler = funcIndex;
    } else {
        lua_pop(L, 1);
    }
    const int status = outofmemory_pcallText(L, nargs, nresults, handler);
    if (handler)
        lua_remove(L, handler);
    if (status == 0)
        return nresults == LUA_MULTRET ? lua_gettop(L) - (funcIndex - 1) : nresults;

    lua_pushcfunction(L, deferError);
    lua_insert(L, -2);
    if (lua_pcall(L, 1, 0, 0) != 0)
        lua_pop(L, 1);
    return 0;
}
