#include "eventdispatcherbinder.h"

#include <algorithm>
#include <map>
#include <vector>

#include "binderutil.h"
#include "cppluabridge.h"
#include "luaapplication.h"
#include "luabinder.h"
#include "luaevent.h"
#include "luastackguard.h"
#include "luastatelink.h"
#include "luautil.h"
#include "refptr.h"
#include "stringid.h"

namespace {

char kMapKey;

// The Lua registrations of one native dispatcher, per event type in
// registration order. Attached to the dispatcher, so the bridges go when it
// goes; it owns one reference to each.
class EventBinderMap : public GReferenced
{
public:
    ~EventBinderMap() override
    {
        for (auto& entry : bridges_)
            for (CppLuaBridge* bridge : entry.second)
                bridge->unref();
    }

    std::vector<CppLuaBridge*>& bridges(int id) { return bridges_[id]; }

    bool has(int id) const
    {
        auto it = bridges_.find(id);
        return it != bridges_.end() && !it->second.empty();
    }

private:
    std::map<int, std::vector<CppLuaBridge*>> bridges_;
};

EventBinderMap* mapOf(EventDispatcher* dispatcher, bool create)
{
    auto* map = static_cast<EventBinderMap*>(dispatcher->data(&kMapKey));
    if (!map && create) {
        map = new EventBinderMap;
        dispatcher->setData(&kMapKey, map);
        map->unref();
    }
    return map;
}

lua_State* mainState(lua_State* L)
{
    auto* application = static_cast<LuaApplication*>(luautil_getApplication(L));
    lua_State* main = application ? application->getLuaState() : nullptr;
    return main ? main : L;
}

// Delivery closure. Upvalues: the weak table {object, listener[, data]} and
// whether data was given. The registry must keep none of them alive.
int deliver(lua_State* L)
{
    const int refs = lua_upvalueindex(1);
    const bool hasData = lua_toboolean(L, lua_upvalueindex(2));

    lua_rawgeti(L, refs, 1);
    if (lua_isnil(L, -1))
        return 0;
    lua_setfield(L, 1, "__target");

    lua_rawgeti(L, refs, 2);
    if (lua_isnil(L, -1))
        return 0;
    if (hasData) {
        lua_rawgeti(L, refs, 3);
        if (lua_isnil(L, -1))
            return 0;
        lua_pushvalue(L, 1);
        lua_call(L, 2, 0);
    } else {
        lua_pushvalue(L, 1);
        lua_call(L, 1, 0);
    }

    lua_pushnil(L);
    lua_setfield(L, 1, "__target");
    return 0;
}

// Match closure, kept in the object's "__events" for each registration: it
// keeps the listener and its data alive as long as the object. Upvalues:
// listener, data, whether data was given. Raw equality, so metamethods play
// no part; the binder finds registrations by the index below, which follows
// the same rule.
int match(lua_State* L)
{
    bool same = lua_rawequal(L, 1, lua_upvalueindex(1));
    if (same && lua_toboolean(L, lua_upvalueindex(3)))
        same = lua_rawequal(L, 2, lua_upvalueindex(2));
    lua_pushboolean(L, same);
    return 1;
}

// Pushes self.__events, making it when missing or not a table.
void pushEvents(lua_State* L)
{
    lua_pushliteral(L, "__events");
    lua_rawget(L, 1);
    if (lua_istable(L, -1))
        return;
    lua_pop(L, 1);
    lua_newtable(L);
    lua_pushliteral(L, "__events");
    lua_pushvalue(L, -2);
    lua_rawset(L, 1);
}

// The registrations of one event type, found without calling each match
// closure: an index kept in "__events" under the type's id (the bridges'
// keys are light userdata, so the two never meet), an array of
//   [1] listener -> its registration without data (its bridge),
//   [2] listener -> {data -> the registration with that data},
//   [3] listener -> how many registrations [2] holds for it, so that an
//       emptied table goes and keeps no listener alive.
// Kept in "__events" with the match closures, it goes and comes with them. A
// bridge found there is only compared with the map's, never followed.
// Lua's keys are raw-equal values, as the match closures compare; NaN, equal
// to nothing, is no key and its registration matches by its data never.
enum IndexPart
{
    kWithoutData = 1,
    kWithData = 2,
    kDataCount = 3,
};

// Pushes the index's part for the type: a table, or nil when there is none
// and create is false.
void pushIndexPart(lua_State* L, int events, int id, IndexPart part, bool create)
{
    lua_rawgeti(L, events, id);
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        if (!create) {
            lua_pushnil(L);
            return;
        }
        lua_createtable(L, 3, 0);
        lua_pushvalue(L, -1);
        lua_rawseti(L, events, id);
    }
    lua_rawgeti(L, -1, part);
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        if (create) {
            lua_newtable(L);
            lua_pushvalue(L, -1);
            lua_rawseti(L, -3, part);
        } else {
            lua_pushnil(L);
        }
    }
    lua_remove(L, -2);
}

// Pops the table (or nil) on top; returns the bridge it holds under the
// value at `key`, null when none.
CppLuaBridge* popBridgeAt(lua_State* L, int key)
{
    CppLuaBridge* bridge = nullptr;
    if (lua_istable(L, -1)) {
        lua_pushvalue(L, key);
        lua_rawget(L, -2);
        bridge = static_cast<CppLuaBridge*>(lua_touserdata(L, -1));
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
    return bridge;
}

// The registration without data of the listener at `listener`; null when
// there is none.
CppLuaBridge* findWithoutData(lua_State* L, int events, int id, int listener)
{
    pushIndexPart(L, events, id, kWithoutData, false);
    return popBridgeAt(L, listener);
}

// The registration of the listener with the data at `data`; null when there
// is none.
CppLuaBridge* findWithData(lua_State* L, int events, int id, int listener, int data)
{
    pushIndexPart(L, events, id, kWithData, false);
    if (lua_istable(L, -1)) {
        lua_pushvalue(L, listener);
        lua_rawget(L, -2);
        lua_remove(L, -2);
    }
    return popBridgeAt(L, data);
}

bool isNaN(lua_State* L, int index)
{
    if (lua_type(L, index) != LUA_TNUMBER)
        return false;
    const lua_Number n = lua_tonumber(L, index);
    return n != n;
}

// Adds the count of the listener's registrations with data by delta (1 or
// -1); at none, the listener leaves [2] and [3].
void countWithData(lua_State* L, int events, int id, int listener, int delta)
{
    pushIndexPart(L, events, id, kDataCount, true);
    lua_pushvalue(L, listener);
    lua_rawget(L, -2);
    const lua_Number count = lua_tonumber(L, -1) + delta;
    lua_pop(L, 1);
    lua_pushvalue(L, listener);
    if (count > 0)
        lua_pushnumber(L, count);
    else
        lua_pushnil(L);
    lua_rawset(L, -3);
    lua_pop(L, 1);
    if (count > 0)
        return;
    pushIndexPart(L, events, id, kWithData, true);
    lua_pushvalue(L, listener);
    lua_pushnil(L);
    lua_rawset(L, -3);
    lua_pop(L, 1);
}

// In the table on top, enters the bridge (null: clears the entry) under the
// value at `key`.
void setBridgeAt(lua_State* L, int key, CppLuaBridge* bridge)
{
    lua_pushvalue(L, key);
    if (bridge)
        lua_pushlightuserdata(L, bridge);
    else
        lua_pushnil(L);
    lua_rawset(L, -3);
}

// Enters (bridge) or clears (null) the registration of the listener with the
// data at `data`, or without data when data is 0.
void setIndexed(lua_State* L, int events, int id, int listener, int data, CppLuaBridge* bridge)
{
    if (data == 0) {
        pushIndexPart(L, events, id, kWithoutData, true);
        setBridgeAt(L, listener, bridge);
        lua_pop(L, 1);
        return;
    }
    if (isNaN(L, data))
        return;
    pushIndexPart(L, events, id, kWithData, true);
    lua_pushvalue(L, listener);
    lua_rawget(L, -2);
    if (!lua_istable(L, -1)) {
        if (!bridge) {
            lua_pop(L, 2);
            return;
        }
        lua_pop(L, 1);
        lua_newtable(L);
        lua_pushvalue(L, listener);
        lua_pushvalue(L, -2);
        lua_rawset(L, -4);
    }
    setBridgeAt(L, data, bridge);
    lua_pop(L, 2);
    countWithData(L, events, id, listener, bridge ? 1 : -1);
}

int create(lua_State* L)
{
    LuaBinder(L).pushInstance("EventDispatcher", new EventDispatcher);
    return 1;
}

int addEventListener(lua_State* L)
{
    LuaStackGuard guard(L, "EventDispatcherBinder::addEventListener");
    EventDispatcher* dispatcher = binderutil_check<EventDispatcher>(L, 1);
    binderutil_checkType(L, 2, LUA_TSTRING);
    binderutil_checkType(L, 3, LUA_TFUNCTION);
    const bool hasData = !lua_isnoneornil(L, 4);
    const char* type = lua_tostring(L, 2);

    const int top = lua_gettop(L);
    pushEvents(L);
    const int events = lua_gettop(L);

    EventBinderMap* map = mapOf(dispatcher, true);
    const int id = StringId::instance().id(type);
    // One without data matches any data; one with data only the same.
    if (findWithoutData(L, events, id, 3) || (hasData && findWithData(L, events, id, 3, 4))) {
        lua_settop(L, top);
        return 0;
    }

    lua_State* main = mainState(L);
    auto* bridge = new CppLuaBridge(main);

    luautil_rawGetByPointer(L, LUA_REGISTRYINDEX, &LuaApplication::kBridgeTable);
    luautil_newWeakTable(L);
    lua_pushvalue(L, 1);
    lua_rawseti(L, -2, 1);
    lua_pushvalue(L, 3);
    lua_rawseti(L, -2, 2);
    if (hasData) {
        lua_pushvalue(L, 4);
        lua_rawseti(L, -2, 3);
    }
    lua_pushboolean(L, hasData);
    lua_pushcclosure(L, deliver, 2);
    luautil_rawSetByPointer(L, -2, bridge);
    lua_pop(L, 1);

    lua_pushvalue(L, 3);
    if (hasData)
        lua_pushvalue(L, 4);
    else
        lua_pushnil(L);
    lua_pushboolean(L, hasData);
    lua_pushcclosure(L, match, 3);
    luautil_rawSetByPointer(L, events, bridge);
    setIndexed(L, events, id, 3, hasData ? 4 : 0, bridge);

    map->bridges(id).push_back(bridge); // the map takes the construction reference
    dispatcher->addEventListener(EventType<Event>(type), bridge, &CppLuaBridge::luaEvent);

    lua_settop(L, top);
    return 0;
}

int removeEventListener(lua_State* L)
{
    LuaStackGuard guard(L, "EventDispatcherBinder::removeEventListener");
    EventDispatcher* dispatcher = binderutil_check<EventDispatcher>(L, 1);
    binderutil_checkType(L, 2, LUA_TSTRING);
    binderutil_checkType(L, 3, LUA_TFUNCTION);
    const bool dataGiven = lua_gettop(L) >= 4;
    const char* type = lua_tostring(L, 2);

    const int top = lua_gettop(L);
    pushEvents(L);
    const int events = lua_gettop(L);

    EventBinderMap* map = mapOf(dispatcher, false);
    const int id = StringId::instance().id(type);
    // Without data only the one without data matches; with data (nil too),
    // that one or the one with the same data, whichever came first.
    CppLuaBridge* withoutData = map ? findWithoutData(L, events, id, 3) : nullptr;
    CppLuaBridge* withData = map && dataGiven ? findWithData(L, events, id, 3, 4) : nullptr;
    if (withoutData || withData) {
        std::vector<CppLuaBridge*>& bridges = map->bridges(id);
        auto found = std::find_if(bridges.begin(), bridges.end(),
                                  [&](CppLuaBridge* b) { return b == withoutData || b == withData; });
        if (found != bridges.end()) {
            CppLuaBridge* bridge = *found;
            setIndexed(L, events, id, 3, bridge == withoutData ? 0 : 4, nullptr);

            luautil_rawGetByPointer(L, LUA_REGISTRYINDEX, &LuaApplication::kBridgeTable);
            lua_pushnil(L);
            luautil_rawSetByPointer(L, -2, bridge);
            lua_pop(L, 1);
            lua_pushnil(L);
            luautil_rawSetByPointer(L, events, bridge);

            dispatcher->removeEventListener(EventType<Event>(type), bridge, &CppLuaBridge::luaEvent);
            bridges.erase(found);
            bridge->unref();
        }
    }
    lua_settop(L, top);
    return 0;
}

int dispatchEvent(lua_State* L)
{
    LuaStackGuard guard(L, "EventDispatcherBinder::dispatchEvent");
    EventDispatcher* dispatcher = binderutil_check<EventDispatcher>(L, 1);
    binderutil_checkType(L, 2, LUA_TTABLE);

    const int top = lua_gettop(L);
    lua_getfield(L, 2, "getType");
    lua_pushvalue(L, 2);
    lua_call(L, 1, 1);
    const char* type = binderutil_checkString(L, top + 1); // stays on the stack for the dispatch

    LuaEvent event(type);
    lua_State* main = mainState(L);
    lua_pushvalue(L, 2);
    if (main != L)
        lua_xmove(L, main, 1);
    const int mainTop = lua_gettop(main);
    // From a coroutine, a listener's error comes back as an error of the
    // coroutine, which the script may catch: the main state must not keep
    // the table.
    struct MainTop
    {
        lua_State* L;
        int top;
        ~MainTop()
        {
            if (L)
                lua_settop(L, top);
        }
    } restore{main != L ? main : nullptr, mainTop - 1};

    dispatcher->dispatchEvent(&event);

    if (main == L)
        lua_settop(main, mainTop - 1);
    lua_settop(L, top);
    return 0;
}

int hasEventListener(lua_State* L)
{
    LuaStackGuard guard(L, "EventDispatcherBinder::hasEventListener", 1);
    EventDispatcher* dispatcher = binderutil_check<EventDispatcher>(L, 1);
    const char* type = binderutil_checkString(L, 2);
    EventBinderMap* map = mapOf(dispatcher, false);
    lua_pushboolean(L, map && map->has(StringId::instance().id(type)));
    return 1;
}

} // namespace

EventDispatcherBinder::EventDispatcherBinder(lua_State* L)
{
    LuaStateLink::install(mainState(L));

    static const luaL_Reg functions[] = {
        {"addEventListener", addEventListener},
        {"removeEventListener", removeEventListener},
        {"dispatchEvent", dispatchEvent},
        {"hasEventListener", hasEventListener},
        {nullptr, nullptr},
    };
    LuaBinder(L).createClass("EventDispatcher", nullptr, create, binderutil_unrefFinalizer, functions);
}
