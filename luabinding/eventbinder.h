#pragma once

#include <lua.hpp>

// The Lua class "Event": script-made events (a type name) and the tables
// the engine fills for native events (a native pointer).
class EventBinder
{
public:
    explicit EventBinder(lua_State* L);

    // Builds the reusable table of every frequent event class (after
    // "Event" is registered). Tables missing later are made on first use.
    static void createClassEventTables(lua_State* L);
    // Pushes the reusable table of the class (LuaApplication's
    // EnterFrameEventTable ...), making it when missing.
    static void pushClassEventTable(lua_State* L, int table);
};
