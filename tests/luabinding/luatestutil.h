#pragma once

#include <lua.hpp>

#include <string>

// Runs a chunk in protected mode; returns "" on success, else the message.
inline std::string runLua(lua_State* L, const std::string& code, const char* chunkname = "=test")
{
    int top = lua_gettop(L);
    std::string error;
    if (luaL_loadbuffer(L, code.data(), code.size(), chunkname) || lua_pcall(L, 0, 0, 0)) {
        const char* message = lua_tostring(L, -1);
        error = message ? message : "(non-string error)";
    }
    lua_settop(L, top);
    return error;
}
