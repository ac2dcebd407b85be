#pragma once

#include <lua.hpp>

// Lua's io library over the engine's file streams: paths are virtual paths,
// vetted and resolved by the installed file hooks; io.stdin, io.stdout and
// io.stderr are the streams' standard streams. io.tmpfile and io.popen fail.
int luaiolib_open(lua_State* L);
