#pragma once

#include <lua.hpp>

#include "eventdispatcher.h"

class LuaStateLink;

// One Lua listener registration: the native side of it. It listens on the
// native dispatcher and hands each event to the Lua closure that the bridge
// table keeps under this bridge's address. Events always go to the main
// Lua state, also when the listener was added inside a coroutine.
class CppLuaBridge : public EventDispatcher
{
public:
    // L: the main state.
    explicit CppLuaBridge(lua_State* L);
    ~CppLuaBridge() override;

    void luaEvent(Event* event);

    // Null once the Lua state is closing.
    lua_State* luaState() const;

    // True while the event is being handed to Lua listeners. Event tables
    // may outlive their native event; their pointer is only read while this
    // holds.
    static bool isDelivering(const Event* event);

private:
    void deliver(lua_State* L, Event* event);
    static int deliverProtected(lua_State* L);

    LuaStateLink* link_;
};
