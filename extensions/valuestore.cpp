/*
 * Keeps a weak table in the registry under the address of kStoreKey. getvp and setvp read and
 * write it by object key, and without that table getvp pushes nil while setvp drops its two
 * values.
 */
#include "valuestore.h"

#include "luastackguard.h"
#include "luautil.h"

namespace {

// Only its address is used, as a registry key no other code can produce.
char kStoreKey;

} // namespace

void valuestore_create(lua_State* L)
{
    luautil_newWeakTable(L);
    luautil_rawSetByPointer(L, LUA_REGISTRYINDEX, &kStoreKey);
}

void getvp(lua_State* L, const GReferenced* object)
{
    LuaStackGuard guard(L, "getvp", 1);
    luautil_rawGetByPointer(L, LUA_REGISTRYINDEX, &kStoreKey);
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        lua_pushnil(L);
        return;
    }
    luautil_pushObjectKey(L, object);
    lua_rawget(L, -2);
    lua_remove(L, -2);
}

void getvpOrNil(lua_State* L, const GReferenced* object)
{
    if (object)
        getvp(L, object);
    else
        lua_pushnil(L);
}

void setvp(lua_State* L)
{
    LuaStackGuard guard(L, "setvp", -2);
    luautil_rawGetByPointer(L, LUA_REGISTRYINDEX, &kStoreKey);
    if (!lua_istable(L, -1)) {
        lua_pop(L, 3);
        return;
    }
    // The table moves below key and value, so rawset at -3 assigns into it.
    lua_insert(L, -3);
    lua_rawset(L, -3);
    lua_pop(L, 1);
}
