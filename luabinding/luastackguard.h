#pragma once

#include <lua.hpp>

// Scope guard of a function that works on the Lua stack: logs when the stack
// top on leaving is not the top on entry plus the expected change. It stays
// silent while a Lua error unwinds the function.
class LuaStackGuard
{
public:
    LuaStackGuard(lua_State* L, const char* tag, int delta = 0);
    ~LuaStackGuard();

    LuaStackGuard(const LuaStackGuard&) = delete;
    LuaStackGuard& operator=(const LuaStackGuard&) = delete;

private:
    lua_State* L_;
    int top_;
    int delta_;
    const char* tag_;
    int exceptions_;
};
