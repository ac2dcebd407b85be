/*
 * Keeps one heap-allocated LuaStateLink per Lua state, boxed in a userdata in the registry under a
 * static key. install registers it once, and of reads it back. When the state closes, the
 * userdata's guarded "__gc" clears the link's state pointer and drops its reference.
 */
#include "luastatelink.h"

#include "luastate.h"
#include "luautil.h"

namespace {
char kLinkKey;
char kLinkMeta;
} // namespace

void LuaStateLink::install(lua_State* L)
{
    luautil_rawGetByPointer(L, LUA_REGISTRYINDEX, &kLinkKey);
    const bool present = !lua_isnil(L, -1);
    lua_pop(L, 1);
    if (present)
        return;

    // The userdata holds only a pointer, so the link can outlive the state.
    auto** slot = static_cast<LuaStateLink**>(lua_newuserdata(L, sizeof(LuaStateLink*)));
    *slot = new LuaStateLink(L);
    lua_newtable(L);
    luastate_pushfinalizer(L, close);
    lua_setfield(L, -2, "__gc");
    lua_pushlightuserdata(L, &kLinkMeta);
    lua_setfield(L, -2, "__metatable");
    lua_setmetatable(L, -2);
    luautil_rawSetByPointer(L, LUA_REGISTRYINDEX, &kLinkKey);
}

LuaStateLink* LuaStateLink::of(lua_State* L)
{
    luautil_rawGetByPointer(L, LUA_REGISTRYINDEX, &kLinkKey);
    LuaStateLink* link = nullptr;
    if (lua_type(L, -1) == LUA_TUSERDATA)
        link = *static_cast<LuaStateLink**>(lua_touserdata(L, -1));
    lua_pop(L, 1);
    return link;
}

int LuaStateLink::close(lua_State* L)
{
    auto** slot = static_cast<LuaStateLink**>(lua_touserdata(L, 1));
    // The slot is nulled, so a repeated finalizer run does nothing.
    if (slot && *slot) {
        (*slot)->L_ = nullptr;
        (*slot)->unref();
        *slot = nullptr;
    }
    return 0;
}
