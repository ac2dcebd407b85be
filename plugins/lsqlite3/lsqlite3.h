#pragma once

// "lsqlite3": SQLite 3 for scripts, with the public API of the lsqlite3
// library (databases, prepared statements, row iterators, SQL functions,
// aggregates and collations in Lua, hooks, backups, result codes). Values
// always travel as bound parameters, never as SQL text. Lua callbacks run
// under lua_cpcall: their errors never unwind through SQLite. Files in the
// read-only project open read-only, and none is created there.

#include <lua.hpp>

// Request 0 preloads "lsqlite3"; 2 and 3 answer "LuaSQLite3" and "1.0".
const char* lsqlite3_pluginMain(lua_State* L, int type);

// The opener: returns the module table.
int luaopen_lsqlite3(lua_State* L);
