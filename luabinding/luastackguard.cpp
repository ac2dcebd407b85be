/*
 * Logs a mismatched stack top for LuaStackGuard's inline check.
 */
#include "luastackguard.h"

#include "gprint.h"

void LuaStackGuard::report() const
{
    gprint_error("*%s* stack NOT ok begin:%d end:%d delta:%d", tag_, top_, lua_gettop(L_), delta_);
}
