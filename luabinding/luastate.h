#pragma once

#include <lua.hpp>

// The engine's changes to a Lua state, made through the public API: the
// interpreter itself is the stock Lua 5.1.
//
// - print writes through a per-state output function;
// - collections asked for while a finalizer runs are ignored;
// - every file access of the libraries (loadfile, dofile, require's Lua file
//   searcher, the io library, debug.debug, os.remove, os.rename) goes
//   through the engine's file streams and path drives;
// - os.exit and an error with no protected call end the process through the
//   host (hostservices.h: host_exit);
// - native modules come only through package.preload: the C searchers,
//   package.loadlib and io.popen are not available;
// - precompiled chunks load only from the project's own (read-only) files:
//   loadstring, load and files on writable drives refuse them;
// - coroutine.resume and coroutine.wrap keep a record of the coroutines
//   running, for the interrupt (scriptinterrupt.h);
// - string.find, match, gmatch and gsub refuse a pattern whose matching
//   could nest deeper than the stack bears (luapattern.h).

// Output function of print: text, its length (-1: zero-terminated), data.
typedef void (*lua_PrintFunc)(const char* text, int length, void* data);

// Shared by a state and its coroutines. A fresh state has the default
// output: the process's standard output.
lua_PrintFunc lua_getoutputfunc(lua_State* L);
void lua_setoutputfunc(lua_State* L, lua_PrintFunc func, void* data);
void lua_defaultoutput(const char* text, int length, void* data);

// Opens the standard libraries with the changes above (in place of
// luaL_openlibs).
void luastate_openlibs(lua_State* L);

// Loads a Lua file through the file streams: chunk name "@path" ("|R|" left
// out of a name that the project's drive holds, as a listed file is named), a first
// line starting with "#" skipped, precompiled chunks reopened in binary mode
// (refused, LUA_ERRSYNTAX, outside the project's read-only files); a null
// path reads the streams' standard input ("=stdin"). Otherwise the same
// results and messages as luaL_loadfile.
int luastate_loadfile(lua_State* L, const char* path);

// lua_gc that honours the finalizer guard: while a finalizer runs (an
// engine's or a script's "__gc"), LUA_GCCOLLECT returns 0 and LUA_GCSTEP
// returns 1 without collecting.
int luastate_gc(lua_State* L, int what, int data);

// Memory an engine object holds outside Lua's heap (a texture's pixels):
// the collector steps as if Lua had allocated that many bytes, so that
// objects dropped at that pace are collected at that pace. Nothing happens
// while a finalizer runs or after collectgarbage("stop").
void luastate_gcExternal(lua_State* L, long long bytes);

// True while a finalizer runs on this state: an engine finalizer, or any
// "__gc" the collector runs (Lua runs those, and debug hooks, with hooks
// off, which is how they are told).
bool luastate_inFinalizer(lua_State* L);

// Pushes the "__gc" function of an engine class: it runs `finalizer` with
// the finalizer guard set.
void luastate_pushfinalizer(lua_State* L, lua_CFunction finalizer);
