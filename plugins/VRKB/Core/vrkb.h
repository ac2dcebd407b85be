#pragma once

// The game's own module "vrkb": the plugin main and the loader that builds
// the module table.

#include <lua.hpp>

// Request 0 preloads "vrkb"; 1 unloads what the module keeps for the state
// that is closing; 2 and 3 answer "vrkb" and "1.0".
const char* vrkb_pluginMain(lua_State* L, int type);

// The loader: returns the module table.
int vrkb_open(lua_State* L);

// vrkb.log(tag, message [, level]): one "LEVEL(TAG) MESSAGE" line on the
// engine's log; ignored unless the arguments are text.
int vrkb_log(lua_State* L);
