#include "vrkb.h"

#include "gprint.h"
#include "pluginutil.h"
#include "vrkbcrc32.h"
#include "vrkbdevice.h"
#include "vrkbhttp.h"
#include "vrkbmd5.h"
#include "vrkbrandom.h"
#include "vrkbsfu.h"

namespace {

// Strings and numbers only; nil or nothing in the level's place is the default.
bool textArgument(lua_State* L, int index)
{
    return lua_type(L, index) == LUA_TSTRING || lua_type(L, index) == LUA_TNUMBER;
}

} // namespace

int vrkb_log(lua_State* L)
{
    if (lua_gettop(L) < 2 || !textArgument(L, 1) || !textArgument(L, 2))
        return 0;
    const bool hasLevel = !lua_isnoneornil(L, 3);
    if (hasLevel && !textArgument(L, 3))
        return 0;
    const char* tag = lua_tostring(L, 1);
    const char* message = lua_tostring(L, 2);
    const char* level = hasLevel ? lua_tostring(L, 3) : "VERBOSE";
    gprint_info("%s(%s) %s", level, tag, message);
    return 0;
}

int vrkb_open(lua_State* L)
{
    lua_newtable(L);
    const int table = lua_gettop(L);
    // The parts in their registration order; a part built later takes the
    // place marked for it.
    vrkb_registerCrc32(L, table);
    vrkb_registerHttp(L, table);
    vrkb_registerRandom(L, table);
    lua_pushcfunction(L, vrkb_log);
    lua_setfield(L, table, "log");
    vrkb_registerMd5(L, table);
    vrkb_registerSfu(L, table);
    vrkb_registerDeviceUtilities(L, table);
    return 1;
}

const char* vrkb_pluginMain(lua_State* L, int type)
{
    static const pluginutil_Preload preloads[] = {{"vrkb", vrkb_open}};
    if (type == GGPLUGIN_START) {
        if (GGPlugin* plugin = ggplugin_starting())
            plugin->enterFrame = vrkb_httpEnterFrame;
    } else if (type == GGPLUGIN_UNLOAD) {
        // The asynchronous parts close their live requests, drop their
        // callback tables and forget the state ("http" first, then "md5"),
        // so later results are dropped without a Lua call.
        vrkb_unloadHttp(L);
        vrkb_unloadMd5(L);
        return nullptr;
    }
    return pluginutil_main(L, type, preloads, 1, "vrkb", "1.0");
}
