#pragma once

#include <lua.hpp>

#include <cstddef>

// package.preload[key] = loader. The loader runs when a script first
// requires the key; nothing is opened before that.
void pluginutil_setPreload(lua_State* L, const char* key, lua_CFunction loader);

struct pluginutil_Preload
{
    const char* key;
    lua_CFunction loader;
};

// The main of a plugin that keeps nothing per Lua state: request 0 sets the
// preloads, 2 and 3 answer name and version, anything else returns null.
const char* pluginutil_main(lua_State* L, int type, const pluginutil_Preload* preloads, size_t count,
                            const char* name, const char* version);
