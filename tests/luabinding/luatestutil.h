#pragma once

#include <lua.hpp>

#include <string>

#include "luabinder.h"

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

// Runs a chunk and gives back the text it left in the global "result": the
// error's message when it fails, "(no result)" when it left none.
inline std::string runLuaResult(lua_State* L, const std::string& code)
{
    const std::string error = runLua(L, code);
    if (!error.empty())
        return error;
    lua_getglobal(L, "result");
    const char* text = lua_tostring(L, -1);
    std::string result = text ? text : "(no result)";
    lua_pop(L, 1);
    return result;
}

// The same in a state of Lua's own libraries as they stand: what the
// engine's changes to them must give too.
inline std::string runStockLuaResult(const std::string& code)
{
    lua_State* stock = luaL_newstate();
    luaL_openlibs(stock);
    std::string result = runLuaResult(stock, code);
    lua_close(stock);
    return result;
}

// Whether the global is nil (a class not registered yet, say).
inline bool luaGlobalIsNil(lua_State* L, const char* name)
{
    lua_getglobal(L, name);
    const bool nil = lua_isnil(L, -1);
    lua_pop(L, 1);
    return nil;
}

// The native object of a global holding an instance of the class.
template <class T>
T* luaGlobalInstance(lua_State* L, const char* global, const char* classname)
{
    lua_getglobal(L, global);
    void* p = LuaBinder(L).getInstance(classname, -1);
    lua_pop(L, 1);
    return static_cast<T*>(p);
}
