#pragma once

// "vrkb".sfu: packed containers of small files, unpacked by a worker thread
// while the script walks the files:
//   for name, content in vrkb.sfu.init(data, offset) do ... end

#include <lua.hpp>

// Sets table.sfu = {init = ...}.
void vrkb_registerSfu(lua_State* L, int table);
