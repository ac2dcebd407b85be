#pragma once

#include <lua.hpp>

#include <cstddef>

// A Lua file compiled into the player at build time.
struct EmbeddedLua
{
    const char* module;    // "socket.http"
    const char* chunkName; // "@socket/http.lua"
    const unsigned char* bytes;
    size_t size;
};

// LuaSocket's Lua modules (socket, ltn12, mime, socket.http, ...), as the
// system's package ships them; ends with a null module.
extern const EmbeddedLua luasocket_luaFiles[];

// package.preload[module] = a loader running the file, for each file of the
// table (which ends with a null module).
void embeddedlua_setPreloads(lua_State* L, const EmbeddedLua* files);
