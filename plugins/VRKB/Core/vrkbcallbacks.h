#pragma once

// The callback tables of the module's asynchronous parts. Each part keeps one
// table in the Lua registry under the address of a private static object of
// its own; the table maps a request's gid (as a light userdata) to the entry
// {func = callback, data = value passed back, ...}. Main thread only.

#include <lua.hpp>

#include "gevent.h"

void createCallbackTable(lua_State* L, void* key);
void removeCallbackTable(lua_State* L, void* key);

// Takes a new gid. With a function at argIndex + 1 (and an optional value at
// argIndex + 2) stores the entry under it; with nothing or nil there stores
// nothing, so the request's result is dropped. Anything else raises the type
// error "function". Returns the gid.
g_id registerCallback(lua_State* L, void* key, int argIndex);

// Removes the gid's entry (a callback fires once) and pushes its func, then
// its data when it has some. Returns the number pushed: 2, 1, or 0 with the
// stack unchanged when there is no table, entry or function.
int takeCallback(lua_State* L, void* key, g_id gid);

// entry[name] = the value at index. The entry must exist: a Lua error
// otherwise.
void setCallbackField(lua_State* L, void* key, g_id gid, const char* name, int index);

// Pushes entry[name], or nil when there is no table or entry.
void getCallbackField(lua_State* L, void* key, g_id gid, const char* name);

// Calls the function below the nargs arguments in protected mode and returns
// nresults with the results on the stack. An error does not reach the
// caller (native code delivering a result): it is handed to the script's own
// error path on a later frame, as Timer.delayedCall(0, error, traceback)
// with debug.traceback's text of the failed call, and 0 is returned with
// nothing on the stack.
int callOrDeferError(lua_State* L, int nargs, int nresults);
