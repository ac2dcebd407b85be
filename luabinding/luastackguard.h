#pragma once

#include <lua.hpp>

#include <exception>

// Scope guard of a function that works on the Lua stack: logs when the stack
// top on leaving is not the top on entry plus the expected change. It stays
// silent while a Lua error unwinds the function.
// Inline: every binder call runs one, and the check itself is two reads.
class LuaStackGuard
{
public:
    LuaStackGuard(lua_State* L, const char* tag, int delta = 0)
        : L_(L), top_(lua_gettop(L)), delta_(delta), tag_(tag)
    {
    }

    ~LuaStackGuard()
    {
        // A Lua error (a C++ exception in this build) leaves the stack as it
        // is. Asked only on a mismatch: the query is not free, and a guard
        // made inside a destructor during unwinding is too rare to matter.
        if (lua_gettop(L_) != top_ + delta_ && std::uncaught_exceptions() == 0)
            report();
    }

    LuaStackGuard(const LuaStackGuard&) = delete;
    LuaStackGuard& operator=(const LuaStackGuard&) = delete;

private:
    void report() const;

    lua_State* L_;
    int top_;
    int delta_;
    const char* tag_;
};
