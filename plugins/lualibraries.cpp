#include "lualibraries.h"

#include <iterator>

#include "pluginutil.h"

// The libraries' own openers (C linkage; their headers do not all say so).
extern "C" {
int luaopen_socket_core(lua_State* L);
int luaopen_mime_core(lua_State* L);
int luaopen_lfs(lua_State* L);
int luaopen_bit(lua_State* L);
int luaopen_cjson(lua_State* L);
int luaopen_cjson_safe(lua_State* L);
}

const char* luasocket_pluginMain(lua_State* L, int type)
{
    static const pluginutil_Preload preloads[] = {{"socket.core", luaopen_socket_core},
                                                  {"mime.core", luaopen_mime_core}};
    return pluginutil_main(L, type, preloads, std::size(preloads), "LuaSocket", "1.1");
}

const char* lfs_pluginMain(lua_State* L, int type)
{
    static const pluginutil_Preload preloads[] = {{"lfs", luaopen_lfs}};
    return pluginutil_main(L, type, preloads, std::size(preloads), "LuaFileSystem", "1.0");
}

const char* bitop_pluginMain(lua_State* L, int type)
{
    static const pluginutil_Preload preloads[] = {{"bit", luaopen_bit}};
    return pluginutil_main(L, type, preloads, std::size(preloads), "BitOp", "1.0");
}

const char* json_pluginMain(lua_State* L, int type)
{
    static const pluginutil_Preload preloads[] = {{"json", luaopen_cjson}, {"json.safe", luaopen_cjson_safe}};
    return pluginutil_main(L, type, preloads, std::size(preloads), "Json", "1.0");
}
