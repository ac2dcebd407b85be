/*
 * Keeps the native plugin registry and calls into it. registerPlugin appends records, and
 * ggplugin_call runs a plugin's main. During a start, ggplugin_call records the plugin being
 * started so that it can set its hooks through ggplugin_starting. ggplugin_runHooks calls one hook
 * on every record that has it set.
 */
#include "ggplugin.h"

namespace {

GGPlugin* starting = nullptr;

} // namespace

std::vector<GGPlugin>& ggplugin_plugins()
{
    // Built on first use.
    static std::vector<GGPlugin> plugins;
    return plugins;
}

int registerPlugin(GGPluginMain main)
{
    GGPlugin plugin;
    plugin.main = main;
    ggplugin_plugins().push_back(plugin);
    return 0;
}

const char* ggplugin_call(GGPlugin& plugin, lua_State* L, int type)
{
    if (type == GGPLUGIN_START) {
        // Set only for the length of main's start call. ggplugin_starting is null before and after
        // it.
        starting = &plugin;
        const char* result = plugin.main(L, GGPLUGIN_START);
        starting = nullptr;
        return result;
    }
    const char* result = plugin.main(L, type);
    // Clearing the hooks after unload stops ggplugin_runHooks from calling into the unloaded
    // plugin, while main stays callable.
    if (type == GGPLUGIN_UNLOAD) {
        plugin.openUrl = nullptr;
        plugin.enterFrame = nullptr;
        plugin.suspend = nullptr;
        plugin.resume = nullptr;
        plugin.background = nullptr;
        plugin.foreground = nullptr;
    }
    return result;
}

void ggplugin_runHooks(void (*GGPlugin::*hook)(lua_State* L), lua_State* L)
{
    for (GGPlugin& plugin : ggplugin_plugins())
        if (plugin.*hook)
            (plugin.*hook)(L);
}

GGPlugin* ggplugin_starting()
{
    return starting;
}
