#pragma once

// Native plugins are registered with registerPlugin, by the player's explicit
// calls in one list (host/pluginlist.cpp) before the first Lua state is
// built; the Lua host starts each one when it builds a Lua state, unloads it
// when it closes the state, and calls its hooks.

#include <vector>

struct lua_State;

// The types the plugin's main is called with: start (put loaders into
// package.preload, leave the stack balanced), unload, and the queries of its
// name and version.
enum
{
    GGPLUGIN_START = 0,
    GGPLUGIN_UNLOAD = 1,
    GGPLUGIN_NAME = 2,
    GGPLUGIN_VERSION = 3,
};

typedef const char* (*GGPluginMain)(lua_State* L, int type);

struct GGPlugin
{
    GGPluginMain main = nullptr;
    void (*openUrl)(lua_State* L, const char* url) = nullptr;
    void (*enterFrame)(lua_State* L) = nullptr;
    void (*suspend)(lua_State* L) = nullptr;
    void (*resume)(lua_State* L) = nullptr;
    void (*background)(lua_State* L) = nullptr;
    void (*foreground)(lua_State* L) = nullptr;
};

// Appends a record with six empty hooks; returns 0 (so that a test can
// register once, initialising a static). Not locked: the main thread
// registers before it starts any Lua state.
int registerPlugin(GGPluginMain main);

// The records, in registration order.
std::vector<GGPlugin>& ggplugin_plugins();

// GGPLUGIN_START marks the record as the one being started for the length
// of the call; after GGPLUGIN_UNLOAD its hooks are cleared. Returns what main returns.
const char* ggplugin_call(GGPlugin& plugin, lua_State* L, int type);

// Calls that hook (&GGPlugin::enterFrame, ...) of every record that has it
// set, in registration order.
void ggplugin_runHooks(void (*GGPlugin::*hook)(lua_State* L), lua_State* L);

// The record whose main is running with GGPLUGIN_START, else null. A plugin sets
// its hooks through it during its start.
GGPlugin* ggplugin_starting();
