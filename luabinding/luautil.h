#pragma once

#include <lua.hpp>

#include <cstdint>

class GReferenced;
class LuaApplicationBase;

// Small services on the Lua API shared by the host, the binders and the
// plugins. Indices may be relative, absolute or pseudo-indices.

// Missing argument: type error "boolean"; otherwise its truth value.
int luautil_checkBoolean(lua_State* L, int index);

// Pushes a table with weak values that is its own metatable.
void luautil_newWeakTable(lua_State* L);

// Sets every key of the table to nil; the stack is unchanged.
void luautil_clearTable(lua_State* L, int index);

// The key that stands for a pointer in a table (luautil_pushPointerKey):
// the get pushes the value, the set pops it.
void luautil_rawGetByPointer(lua_State* L, int index, void* ptr);
void luautil_rawSetByPointer(lua_State* L, int index, void* ptr);
// The same for an engine object, keyed by its serial (luautil_pushObjectKey).
void luautil_rawGetByPointer(lua_State* L, int index, const GReferenced* object);
void luautil_rawSetByPointer(lua_State* L, int index, const GReferenced* object);
// Keys that stand for native things in Lua tables. Lua hashes a light
// userdata by its value, and a table's layout (the order of `next`, the
// order the collector marks in and so its pace, when the table grows) must
// not follow where the system put the program or its objects, which changes
// from run to run. An engine object's key holds its serial; a pointer key
// holds, for the program's own statics (registry keys), their offset in the
// program, and for Lua's own blocks their address (the pool's place is
// fixed); any other pointer stays as it is.
void luautil_pushObjectKey(lua_State* L, const GReferenced* object);
void luautil_pushPointerKey(lua_State* L, const void* ptr);
// The key of something keyed by a serial of its own (GReferenced::newSerial).
void luautil_pushSerialKey(lua_State* L, uint64_t serial);

// Pushes a new event table as the engine raises it: Event.new(type), with
// its "type" field set, as every event the engine raises has.
void luautil_pushNewEvent(lua_State* L, const char* type);
// object:dispatchEvent(event), as a script would call it; the stack is
// unchanged.
void luautil_dispatchEvent(lua_State* L, int object, int event);

void luautil_setApplication(lua_State* L, LuaApplicationBase* application);
LuaApplicationBase* luautil_getApplication(lua_State* L);

// lua_pcall with the engine's message handler: the message gets a traceback
// of the Lua frames, and file names are cut after "/assets/".
int luautil_pcallTraceback(lua_State* L, int nargs, int nresults);
// Pushes a message handler for a protected call whose error a native
// function raises again later, once work it could not unwind is over (a
// contact listener's, raised by step): the error value goes on unchanged,
// and the text the handler above makes of it, with the frames of the
// function that failed, is kept for it. When that very message reaches
// the handler above, it shows the kept text in place of the frames where
// it was raised again. Made once.
void luautil_pushKeepingHandler(lua_State* L);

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
