/*
 * Shared plumbing for plugins that bind classes into a Lua state: their main registers loaders in
 * package.preload, their instances' finalizer drops the proxy reference, and callbacks run in a
 * protected call that reports errors to the host instead of raising them.
 */
#include "pluginutil.h"

#include "gproxy.h"
#include "luabinder.h"
#include "outofmemory.h"

void pluginutil_setPreload(lua_State* L, const char* key, lua_CFunction loader)
{
    lua_getglobal(L, "package");
    lua_getfield(L, -1, "preload");
    lua_pushcfunction(L, loader);
    lua_setfield(L, -2, key);
    lua_pop(L, 2);
}

const char* pluginutil_main(lua_State* L, int type, const pluginutil_Preload* preloads, size_t count,
                            const char* name, const char* version)
{
    switch (type) {
    case GGPLUGIN_START:
        for (size_t i = 0; i < count; ++i)
            pluginutil_setPreload(L, preloads[i].key, preloads[i].loader);
        return nullptr;
    case GGPLUGIN_NAME:
        return name;
    case GGPLUGIN_VERSION:
        return version;
    default:
        return nullptr;
    }
}

int pluginutil_unrefProxyFinalizer(lua_State* L)
{
    void** slot = static_cast<void**>(lua_touserdata(L, 1));
    // Only a full userdata exactly one pointer wide with a non-null pointer is released; anything
    // else, or an instance already finalized, is left alone.
    if (slot && lua_objlen(L, 1) == sizeof(void*) && *slot) {
        GReferenced* object = static_cast<GReferenced*>(*slot);
        *slot = nullptr;
        if (GProxy* proxy = object->proxy())
            proxy->unref();
    }
    return 0;
}

void pluginutil_setConstants(lua_State* L, int index, const pluginutil_Constant* constants, size_t count)
{
    // A relative index is made absolute first, since each pushed value would shift it;
    // pseudo-indices such as the registry's stay as they are. With 3 values on the stack, -1
    // becomes 3.
    index = index < 0 && index > LUA_REGISTRYINDEX ? lua_gettop(L) + index + 1 : index;
    for (size_t i = 0; i < count; ++i) {
        lua_pushstring(L, constants[i].value);
        lua_setfield(L, index, constants[i].name);
    }
}

bool pluginutil_pcallReporting(lua_State* L, int nargs)
{
    if (outofmemory_pcallText(L, nargs, 0, 0) == 0)
        return true;
    const char* message = lua_tostring(L, -1);
    binder_reportError(L, message ? message : "(error object is not a string)");
    lua_pop(L, 1);
    return false;
}
