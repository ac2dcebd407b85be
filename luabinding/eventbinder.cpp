/*
 * Registers the Lua class "Event" with its event type names as constants, and keeps the reusable
 * tables through which native events reach scripts. An Event table either holds a type name in
 * "__type", as made by scripts, or a native Event pointer. liveEvent uses that pointer only while
 * CppLuaBridge reports the event as being delivered and its serial matches "__uniqueid". In every
 * other case the methods fall back to fields stored on the table itself. pushClassEventTable
 * caches one table for each event class in the registry and rebuilds it when a script has replaced
 * its userdata.
 */
#include "eventbinder.h"

#include "binderutil.h"
#include "cppluabridge.h"
#include "event.h"
#include "luaapplication.h"
#include "luabinder.h"
#include "luastackguard.h"
#include "luautil.h"

namespace {

// The native event of the table at index 1, or null. A table can outlive
// its event (scripts keep them); the pointer is only trusted while that
// event is being delivered, and a stale one is cleared.
Event* liveEvent(lua_State* L)
{
    auto* event = static_cast<Event*>(LuaBinder(L).getInstance("Event", 1));
    if (!event)
        return nullptr;
    // This test compares addresses only, so a new event delivered at a reused address would pass
    // it; the serial check below catches that case.
    bool live = CppLuaBridge::isDelivering(event);
    if (live) {
        // The address may belong to a newer event than the one written here.
        lua_getfield(L, 1, "__uniqueid");
        // A missing or non-number "__uniqueid" keeps the event live; only a number that differs
        // from the serial rejects it.
        if (lua_isnumber(L, -1) && lua_tointeger(L, -1) != event->serial())
            live = false;
        lua_pop(L, 1);
    }
    if (!live) {
        // Clearing the pointer makes later calls on this table return at the null check above.
        LuaBinder(L).setInstance(1, nullptr);
        return nullptr;
    }
    return event;
}

int create(lua_State* L)
{
    LuaBinder binder(L);
    // A string makes a script event with no native pointer. Light userdata, such as the null that
    // pushClassEventTable passes, wraps a native pointer. Any other value raises a type error.
    switch (lua_type(L, 1)) {
    case LUA_TSTRING:
        binder.pushInstance("Event", nullptr);
        lua_pushvalue(L, 1);
        lua_setfield(L, -2, "__type");
        return 1;
    case LUA_TLIGHTUSERDATA:
        binder.pushInstance("Event", lua_touserdata(L, 1));
        return 1;
    default:
        return luautil_typeError(L, 1, "string");
    }
}

int getType(lua_State* L)
{
    if (Event* event = liveEvent(L)) {
        lua_pushstring(L, event->type());
        return 1;
    }
    // This path serves script events and stale tables; a stale table that never had a "__type"
    // returns nil.
    lua_getfield(L, 1, "__type");
    return 1;
}

int getTarget(lua_State* L)
{
    LuaBinder(L).getInstance("Event", 1);
    // The dispatcher's delivery closure sets "__target" just before calling a listener and clears
    // it when the listener returns, so outside a listener this gives nil.
    lua_getfield(L, 1, "__target");
    return 1;
}

int stopPropagation(lua_State* L)
{
    if (Event* event = liveEvent(L)) {
        event->stopPropagation();
        return 0;
    }
    // With no live native event, the request is stored on the table as "__stopPropagation"
    // instead.
    lua_pushboolean(L, 1);
    lua_setfield(L, 1, "__stopPropagation");
    return 0;
}

} // namespace

EventBinder::EventBinder(lua_State* L)
{
    static const luaL_Reg functions[] = {
        {"getType", getType},
        {"getTarget", getTarget},
        {"stopPropagation", stopPropagation},
        {nullptr, nullptr},
    };
    LuaBinder(L).createClass("Event", nullptr, create, nullptr, functions);

    // Each value becomes a field of the global Event, so that, for example, Event.ENTER_FRAME is
    // "enterFrame".
    static const struct { const char* name; const char* value; } constants[] = {
        {"ENTER_FRAME", "enterFrame"},
        {"SOUND_COMPLETE", "soundComplete"},
        {"ADDED_TO_STAGE", "addedToStage"},
        {"REMOVED_FROM_STAGE", "removedFromStage"},
        {"COMPLETE", "complete"},
        {"SPINE_SPRITE", "spine_sprite"},
        {"SPINE_TEXTURE", "spine_texture"},
        {"SPINE_USER", "spine_user"},
        {"APPLICATION_START", "applicationStart"},
        {"APPLICATION_EXIT", "applicationExit"},
        {"APPLICATION_SUSPEND", "applicationSuspend"},
        {"APPLICATION_RESUME", "applicationResume"},
        {"APPLICATION_BACKGROUND", "applicationBackground"},
        {"APPLICATION_FOREGROUND", "applicationForeground"},
        {"APPLICATION_RESIZE", "applicationResize"},
        {"MOUSE_UP", "mouseUp"},
        {"MOUSE_DOWN", "mouseDown"},
        {"MOUSE_MOVE", "mouseMove"},
        {"TOUCHES_BEGIN", "touchesBegin"},
        {"TOUCHES_MOVE", "touchesMove"},
        {"TOUCHES_END", "touchesEnd"},
        {"TOUCHES_CANCEL", "touchesCancel"},
        {"TIMER", "timer"},
        {"TIMER_COMPLETE", "timerComplete"},
        {"ERROR", "error"},
        {"PROGRESS", "progress"},
        {"KEY_UP", "keyUp"},
        {"KEY_DOWN", "keyDown"},
        {"MEMORY_WARNING", "memoryWarning"},
        {"ORIENTATION_CHANGE", "orientationChange"},
    };
    // This relies on createClass above having made the global "Event" table.
    lua_getglobal(L, "Event");
    for (const auto& c : constants) {
        lua_pushstring(L, c.value);
        lua_setfield(L, -2, c.name);
    }
    lua_pop(L, 1);
}

// True when the table on top still carries an "Event" userdata: scripts
// see these tables and could swap in another class's userdata, whose
// pointer the next event would then overwrite.
static bool holdsEventUserdata(lua_State* L)
{
    if (!lua_istable(L, -1))
        return false;
    lua_getfield(L, -1, "__userdata");
    bool ok = false;
    // The userdata's metatable must be raw-equal to the registered "Event" metatable, so userdata
    // of any other class fails the test.
    if (lua_type(L, -1) == LUA_TUSERDATA && lua_getmetatable(L, -1)) {
        luaL_getmetatable(L, "Event");
        ok = lua_rawequal(L, -1, -2);
        lua_pop(L, 2);
    }
    lua_pop(L, 1);
    return ok;
}

void EventBinder::pushClassEventTable(lua_State* L, int table)
{
    // The registry key is the address of the class's kEventTables slot, which gives one table for
    // each class index.
    luautil_rawGetByPointer(L, LUA_REGISTRYINDEX, &LuaApplication::kEventTables[table]);
    if (holdsEventUserdata(L))
        return;
    lua_pop(L, 1);
    lua_getglobal(L, "Event");
    lua_getfield(L, -1, "new");
    lua_remove(L, -2);
    // A null light userdata makes a table of the native kind that holds no event yet.
    lua_pushlightuserdata(L, nullptr);
    lua_call(L, 1, 1);
    // One copy is stored in the registry, and the other stays on the stack as the pushed result.
    lua_pushvalue(L, -1);
    luautil_rawSetByPointer(L, LUA_REGISTRYINDEX, &LuaApplication::kEventTables[table]);
}

void EventBinder::createClassEventTables(lua_State* L)
{
    LuaStackGuard guard(L, "createClassEventTables");
    for (int i = 0; i < LuaApplication::EventTableCount; ++i) {
        // Each table is popped as soon as it is made, so the guard sees no net change to the
        // stack.
        pushClassEventTable(L, i);
        lua_pop(L, 1);
    }
}
