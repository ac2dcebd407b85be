#pragma once

#include <lua.hpp>

class LuaApplicationBase;

// Small services on the Lua API shared by the host, the binders and the
// plugins. Indices may be relative, absolute or pseudo-indices.

// Missing argument: type error "boolean"; otherwise its truth value.
int luautil_checkBoolean(lua_State* L, int index);

// Pushes a table with weak values that is its own metatable.
void luautil_newWeakTable(lua_State* L);

// Sets every key of the table to nil; the stack is unchanged.
void luautil_clearTable(lua_State* L, int index);

// Raw t[lightuserdata ptr]: the get pushes the value, the set pops it.
void luautil_rawGetByPointer(lua_State* L, int index, void* ptr);
void luautil_rawSetByPointer(lua_State* L, int index, void* ptr);

// Pushes a new event table, Event.new(type).
void luautil_pushNewEvent(lua_State* L, const char* type);
// object:dispatchEvent(event), as a script would call it; the stack is
// unchanged.
void luautil_dispatchEvent(lua_State* L, int object, int event);

void luautil_setApplication(lua_State* L, LuaApplicationBase* application);
LuaApplicationBase* luautil_getApplication(lua_State* L);

// lua_pcall with the engine's message handler: the message gets a traceback
// of the Lua frames, and file names are cut after "/assets/".
int luautil_pcallTraceback(lua_State* L, int nargs, int nresults);

// Pushes "file:line: " of the innermost script function from `level` up
// (native frames and the engine's own Lua are passed over), or "" when there
// is none.
void luautil_location(lua_State* L, int level);

// The errors of native functions, raised at the script's line that called
// them: the first script function from level 1 up, so a function called
// from native code (a class's "new", pcall) or from the engine's own Lua
// (a Lua class's constructor) still names it; luaL_error, luaL_argerror and
// luaL_typerror look at level 1 only. The words are theirs (the traceback
// handler names a binder function as its class and method when the error
// reaches the host). The format takes what lua_pushfstring takes.
[[noreturn]] int luautil_error(lua_State* L, const char* format, ...);
[[noreturn]] int luautil_argError(lua_State* L, int index, const char* message);
// "bad argument #N to 'f' (name expected, got type)".
[[noreturn]] int luautil_typeError(lua_State* L, int index, const char* name);

// The coroutine that runs right now while the main state L waits inside
// coroutine.resume or a coroutine.wrap function (the innermost one when
// coroutines resume each other); null when L itself runs.
lua_State* luautil_runningCoroutine(lua_State* L);

// The traceback the handler appends, as a Lua function
// ([thread,] [message [, level]]); native frames are left out.
int luautil_traceback(lua_State* L);
