/*
 * Registers a plugin's loaders in package.preload on request 0 and answers requests 2 and 3 with
 * its name and version, for plugins that keep no per-state data.
 */
#include "pluginutil.h"

void pluginutil_setPreload(lua_State* L, const char* key, lua_CFunction loader)
{
    lua_getglobal(L, "package");
    lua_getfield(L, -1, "preload");
    lua_pushcfunction(L, loader);
    lua_setfield(L, -2, key);
    // Pops preload and package, leaving the stack as it was on entry.
    lua_pop(L, 2);
}

const char* pluginutil_main(lua_State* L, int type, const pluginutil_Preload* preloads, size_t count,
                            const char* name, const char* version)
{
    switch (type) {
    case 0:
        for (size_t i = 0; i < count; ++i)
            pluginutil_setPreload(L, preloads[i].key, preloads[i].loader);
        return nullptr;
    case 2:
        return name;
    case 3:
        return version;
    default:
        return nullptr;
    }
}
