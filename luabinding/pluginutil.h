#pragma once

#include <lua.hpp>

#include <cstddef>

#include "binderutil.h"
#include "ggplugin.h"
#include "refptr.h"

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

// The plugin's proxy behind the instance of the class at index (a Lua
// error when it is not one): the instance carries the proxy's object, whose
// proxy() is the plugin's own GProxy subclass P.
template <class P>
P* pluginutil_checkProxy(lua_State* L, int index, const char* className)
{
    auto* object = static_cast<GReferenced*>(binderutil_checkInstance(L, className, index));
    return static_cast<P*>(object->proxy());
}

// The finalizer of plugin classes whose instances carry the EventDispatcher
// of a GEventDispatcherProxy: drops the proxy's reference (and with it the
// dispatcher). The pointer is cleared so that a second call does nothing.
int pluginutil_unrefProxyFinalizer(lua_State* L);

struct pluginutil_Constant
{
    const char* name;
    const char* value;
};

// t[name] = value for each pair, on the table at index.
void pluginutil_setConstants(lua_State* L, int index, const pluginutil_Constant* constants, size_t count);

// Calls the function below its nargs arguments in protected mode; an error
// goes to the script host's error report and never further. Leaves no
// results; returns false after an error.
bool pluginutil_pcallReporting(lua_State* L, int nargs);
