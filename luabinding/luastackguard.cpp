#include "luastackguard.h"

#include "gprint.h"

#include <exception>

LuaStackGuard::LuaStackGuard(lua_State* L, const char* tag, int delta)
    : L_(L), top_(lua_gettop(L)), delta_(delta), tag_(tag), exceptions_(std::uncaught_exceptions())
{
}

LuaStackGuard::~LuaStackGuard()
{
    // A Lua error (a C++ exception in this build) leaves the stack as it is.
    if (std::uncaught_exceptions() > exceptions_)
        return;
    int top = lua_gettop(L_);
    if (top != top_ + delta_)
        gprint_error("*%s* stack NOT ok begin:%d end:%d delta:%d", tag_, top_, top, delta_);
}
