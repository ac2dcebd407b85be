/*
 * Implements the helpers that the binders share: raising errors with the caller's position,
 * reading option words, and narrowing numbers to ints without wrap-around. It also reaches the
 * host application and manages the registry tables that keep working objects' Lua instances alive.
 * binderutil_setInRegistryTable fills a keep table, and the same call with nil empties it again,
 * made either by the binder or by BinderKeepRelease when the object ends its own work.
 */
#include "binderutil.h"

#include <climits>
#include <cstring>

#include "gtexture.h"
#include "luaapplication.h"
#include "luabinder.h"
#include "luastate.h"
#include "luautil.h"
#include "refptr.h"

void binderutil_raise(lua_State* L, const GStatus& status)
{
    binderutil_raiseText(L, status.errorString());
}

void binderutil_raiseText(lua_State* L, std::string text, RaisePosition position)
{
    if (position == RaisePosition::Caller)
        luautil_location(L, 1);
    lua_pushlstring(L, text.data(), text.size());
    // The buffer is freed here because lua_error jumps out without running this frame's
    // destructors.
    std::string().swap(text);
    if (position == RaisePosition::Caller)
        lua_concat(L, 2);
    lua_error(L);
    __builtin_unreachable();
}

void binderutil_gcTextureMemory(lua_State* L, int64_t before)
{
    luastate_gcExternal(L, gtexture_getMemoryUsage() - before);
}

int binderutil_findOption(const char* word, const char* const* words)
{
    for (int i = 0; word && words[i]; ++i)
        if (std::strcmp(word, words[i]) == 0)
            return i;
    return -1;
}

int binderutil_checkOption(lua_State* L, int index, const char* const* words, const char* option)
{
    const int found = binderutil_findOption(binderutil_checkString(L, index), words);
    if (found < 0)
        binderutil_raise(L, GStatus(2008, option));
    return found;
}

int binderutil_optOptionField(lua_State* L, int index, const char* key, const char* const* words, int def)
{
    lua_getfield(L, index, key);
    int value = def;
    if (!lua_isnil(L, -1)) {
        // A non-string is looked up as null, which findOption never matches, so it raises just
        // like an unknown word.
        value = binderutil_findOption(lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1) : nullptr, words);
        if (value < 0)
            binderutil_raise(L, GStatus(2008, key));
    }
    lua_pop(L, 1);
    return value;
}

int binderutil_checkInt(lua_State* L, int index, int outOfRange)
{
    const lua_Integer value = binderutil_checkInteger(L, index);
    // For example, 2^31 returns outOfRange instead of wrapping to INT_MIN.
    if (value < INT_MIN || value > INT_MAX)
        return outOfRange;
    return static_cast<int>(value);
}

int binderutil_clampInt(lua_Number value)
{
    // NaN is the only value that is unequal to itself.
    if (!(value == value))
        return 0;
    if (value >= 2147483647.0)
        return INT_MAX;
    if (value <= -2147483648.0)
        return INT_MIN;
    // Examples: -2.7 gives -2, and 3e9 gives INT_MAX.
    return static_cast<int>(value);
}

LuaApplication* binderutil_host(lua_State* L)
{
    auto* host = static_cast<LuaApplication*>(luautil_getApplication(L));
    if (!host || !host->getApplication())
        luautil_error(L, "no application is running");
    return host;
}

Application* binderutil_application(lua_State* L)
{
    return binderutil_host(L)->getApplication();
}

int binderutil_pushBounds(lua_State* L, float minx, float miny, float maxx, float maxy)
{
    if (minx > maxx || miny > maxy)
        minx = miny = maxx = maxy = 0;
    lua_pushnumber(L, minx);
    lua_pushnumber(L, miny);
    lua_pushnumber(L, maxx - minx);
    lua_pushnumber(L, maxy - miny);
    return 4;
}

void binderutil_raiseIndexNil(lua_State* L)
{
    lua_pushnil(L);
    lua_pushnil(L);
    // Indexing the first nil with the second makes Lua raise its own index error, so control never
    // comes back.
    lua_gettable(L, -2);
    __builtin_unreachable();
}

void binderutil_setInRegistryTable(lua_State* L, void* tableKey, const GReferenced* object)
{
    luautil_rawGetByPointer(L, LUA_REGISTRYINDEX, tableKey);
    // Both the value and the non-table are popped, so the caller's stack balances either way.
    if (!lua_istable(L, -1)) {
        lua_pop(L, 2);
        return;
    }
    // The table is moved under the value; the raw set pops the value into table[object], and the
    // table is popped after.
    lua_insert(L, -2);
    luautil_rawSetByPointer(L, -2, object);
    lua_pop(L, 1);
}

void binderutil_newRegistryTable(lua_State* L, void* tableKey)
{
    luautil_rawGetByPointer(L, LUA_REGISTRYINDEX, tableKey);
    const bool present = lua_istable(L, -1);
    lua_pop(L, 1);
    if (!present) {
        lua_newtable(L);
        luautil_rawSetByPointer(L, LUA_REGISTRYINDEX, tableKey);
    }
}

char BinderKeepRelease::kDataKey;

void BinderKeepRelease::onEvent(Event*)
{
    if (lua_State* L = link_ ? link_->state() : nullptr) {
        lua_pushnil(L);
        binderutil_setInRegistryTable(L, tableKey_, object_);
    }
}

int binderutil_unrefFinalizer(lua_State* L)
{
    void** slot = static_cast<void**>(lua_touserdata(L, 1));
    // Only a pointer-sized userdata is taken as a slot. Clearing the slot before unref means a
    // second call, or a later check on the instance, finds null.
    if (slot && lua_objlen(L, 1) == sizeof(void*) && *slot) {
        GReferenced* object = static_cast<GReferenced*>(*slot);
        *slot = nullptr;
        object->unref();
    }
    return 0;
}

int binderutil_checkIndex(lua_State* L, int index)
{
    const lua_Integer value = binderutil_checkInteger(L, index);
    // For example, 1 gives 0, while 0 or -3 gives -1.
    if (value < 1 || value > INT_MAX)
        return -1;
    return static_cast<int>(value - 1);
}
