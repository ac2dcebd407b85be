#pragma once

// The plugins of the Lua libraries the player carries (LuaSocket,
// LuaFileSystem, LuaBitOp, lua-cjson): each puts its library's opener(s)
// into package.preload and answers its name and version. The "json"
// modules' decode skips a UTF-8 byte order mark at the start of the text.

struct lua_State;

const char* luasocket_pluginMain(lua_State* L, int type);
const char* lfs_pluginMain(lua_State* L, int type);
const char* bitop_pluginMain(lua_State* L, int type);
const char* json_pluginMain(lua_State* L, int type);
