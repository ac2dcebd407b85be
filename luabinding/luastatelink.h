#pragma once

#include <lua.hpp>

#include "refptr.h"

// The main Lua state, as native objects that outlive it see it. Listener
// bridges and timer listeners may be destroyed after lua_close (the Stage
// and the timers belong to the Application, which is deleted last), so they
// hold this link and touch the state only while it is set. A finalizer in
// the state's registry clears it when the state closes.
class LuaStateLink : public GReferenced
{
public:
    // Registers the link of the main state L (once per state).
    static void install(lua_State* L);
    // The link of the state; null before install. Holds no new reference.
    static LuaStateLink* of(lua_State* L);

    // Null once the state is closing.
    lua_State* state() const { return L_; }

private:
    explicit LuaStateLink(lua_State* L) : L_(L) {}
    static int close(lua_State* L);

    lua_State* L_;
};
