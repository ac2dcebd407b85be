#pragma once

#include <lua.hpp>

// Lua's io library over the engine's file streams: paths are virtual paths,
// vetted and resolved by the installed file hooks. io.stdin is the streams'
// standard input (closed); io.stdout and io.write write as print does, through
// the state's output function, and io.stderr to the process's standard error.
// io.tmpfile and io.popen fail.
int luaiolib_open(lua_State* L);

// Writes through the state's output function, as print does (luastate.cpp).
// False, errno set, when the default output (the process's standard output)
// refused it; another output function takes everything.
bool luastate_output(lua_State* L, const char* text, size_t length);
// Sends on what the default output keeps; false, errno set, as above.
bool luastate_flushOutput(lua_State* L);
