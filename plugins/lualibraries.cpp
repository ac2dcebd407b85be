#include "lualibraries.h"

#include <cerrno>
#include <cstring>
#include <iterator>
#include <string>
#include <utility>

#include "gvfs.h"
#include "embeddedlua.h"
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

namespace {

// require's loader of an embedded file (upvalue 1: its EmbeddedLua).
int loadEmbedded(lua_State* L)
{
    const auto* file = static_cast<const EmbeddedLua*>(lua_touserdata(L, lua_upvalueindex(1)));
    if (luaL_loadbuffer(L, reinterpret_cast<const char*>(file->bytes), file->size, file->chunkName) != 0)
        return luaL_error(L, "error loading module '%s':\n\t%s", file->module, lua_tostring(L, -1));
    lua_pushstring(L, file->module);
    lua_call(L, 1, 1);
    return 1;
}

} // namespace

void embeddedlua_setPreloads(lua_State* L, const EmbeddedLua* files)
{
    lua_getglobal(L, "package");
    lua_getfield(L, -1, "preload");
    for (const EmbeddedLua* file = files; file->module; ++file) {
        lua_pushlightuserdata(L, const_cast<EmbeddedLua*>(file));
        lua_pushcclosure(L, loadEmbedded, 1);
        lua_setfield(L, -2, file->module);
    }
    lua_pop(L, 2);
}

const char* luasocket_pluginMain(lua_State* L, int type)
{
    static const pluginutil_Preload preloads[] = {{"socket.core", luaopen_socket_core},
                                                  {"mime.core", luaopen_mime_core}};
    if (type == GGPLUGIN_START)
        embeddedlua_setPreloads(L, luasocket_luaFiles);
    return pluginutil_main(L, type, preloads, std::size(preloads), "LuaSocket", "1.1");
}

namespace {

// lfs's writers, each with the argument that names what it changes and
// whether that entry itself is judged (a link is made, not followed).
struct LfsWriter
{
    const char* name;
    int pathArgument;
    bool entry;
    const char* suffix;
};

const LfsWriter kLfsWriters[] = {
    {"mkdir", 1, true, ""},   {"rmdir", 1, true, ""}, {"touch", 1, false, ""},
    {"link", 2, true, ""},    {"lock_dir", 1, true, "/lockfile.lfs"},
};

// The project folder is read-only for every writer: lfs's own refuse it as
// os.remove does (nil, "path: Permission denied", EACCES).
int lfsGuardedWriter(lua_State* L)
{
    const auto* writer = static_cast<const LfsWriter*>(lua_touserdata(L, lua_upvalueindex(2)));
    const char* path = luaL_checkstring(L, writer->pathArgument);
    const std::string judged = std::string(path) + writer->suffix;
    if (gvfs_isReadOnlyPath(judged.c_str(), writer->entry)) {
        lua_pushnil(L);
        lua_pushfstring(L, "%s: %s", path, std::strerror(EACCES));
        lua_pushinteger(L, EACCES);
        return 3;
    }
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, lua_gettop(L) - 1, LUA_MULTRET);
    return lua_gettop(L);
}

// The "FILE*" handles of io are the engine's streams, not the C library's:
// lfs's own lock would take one for a FILE and lock whatever descriptor its
// bytes seem to name. Refused as a failed lock is answered.
int lfsLockRefused(lua_State* L)
{
    // lock(file, mode, [start], [length]), unlock(file, [start], [length])
    const bool lock = lua_toboolean(L, lua_upvalueindex(1));
    luaL_checkudata(L, 1, LUA_FILEHANDLE);
    if (lock)
        luaL_checkstring(L, 2);
    luaL_optnumber(L, lock ? 3 : 2, 0);
    luaL_optnumber(L, lock ? 4 : 3, 0);
    lua_pushnil(L);
    lua_pushliteral(L, "files opened with io cannot be locked");
    return 2;
}

int openGuardedLfs(lua_State* L)
{
    const int results = luaopen_lfs(L);
    const int table = lua_gettop(L);
    for (const char* name : {"lock", "unlock"}) {
        lua_pushboolean(L, name[0] == 'l');
        lua_pushcclosure(L, lfsLockRefused, 1);
        lua_setfield(L, table, name);
    }
    for (const LfsWriter& writer : kLfsWriters) {
        lua_getfield(L, table, writer.name);
        if (!lua_isfunction(L, -1)) {
            lua_pop(L, 1);
            continue;
        }
        lua_pushlightuserdata(L, const_cast<LfsWriter*>(&writer));
        lua_pushcclosure(L, lfsGuardedWriter, 2);
        lua_setfield(L, table, writer.name);
    }
    return results;
}

} // namespace

const char* lfs_pluginMain(lua_State* L, int type)
{
    static const pluginutil_Preload preloads[] = {{"lfs", openGuardedLfs}};
    return pluginutil_main(L, type, preloads, std::size(preloads), "LuaFileSystem", "1.0");
}

const char* bitop_pluginMain(lua_State* L, int type)
{
    static const pluginutil_Preload preloads[] = {{"bit", luaopen_bit}};
    return pluginutil_main(L, type, preloads, std::size(preloads), "BitOp", "1.0");
}

namespace {

void wrapJsonModule(lua_State* L, int table);

// A wrapper of a cjson function runs it in its own frame, as if the script
// had called it: its errors, their positions and the function name in
// them stay cjson's. Its upvalues are therefore the function's own, which
// the function reads, then the function itself, last.
lua_CFunction wrappedJsonFunction(lua_State* L)
{
    int last = 1;
    while (lua_type(L, lua_upvalueindex(last + 1)) != LUA_TNONE)
        ++last;
    return lua_tocfunction(L, lua_upvalueindex(last));
}

// A text from a Windows editor starts with UTF-8's byte order mark, which
// JSON lets a parser ignore; cjson takes it for an invalid token.
int jsonDecode(lua_State* L)
{
    size_t length = 0;
    const char* text = lua_gettop(L) == 1 && lua_type(L, 1) == LUA_TSTRING ? lua_tolstring(L, 1, &length) : nullptr;
    static constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";
    if (text && length >= 3 && std::memcmp(text, kByteOrderMark, 3) == 0) {
        lua_pushlstring(L, text + 3, length - 3);
        lua_replace(L, 1);
    }
    return wrappedJsonFunction(L)(L);
}

// new() makes a module table of its own, whose decode skips the mark too.
int jsonNew(lua_State* L)
{
    const int results = wrappedJsonFunction(L)(L);
    if (results >= 1 && lua_istable(L, -results))
        wrapJsonModule(L, lua_gettop(L) - results + 1);
    return results;
}

void wrapJsonModule(lua_State* L, int table)
{
    const std::pair<const char*, lua_CFunction> wrappers[] = {{"decode", jsonDecode}, {"new", jsonNew}};
    for (const auto& [name, wrapper] : wrappers) {
        lua_getfield(L, table, name);
        if (!lua_iscfunction(L, -1)) {
            lua_pop(L, 1);
            continue;
        }
        const int function = lua_gettop(L);
        int upvalues = 0;
        while (lua_getupvalue(L, function, upvalues + 1))
            ++upvalues;
        lua_pushvalue(L, function);
        lua_pushcclosure(L, wrapper, upvalues + 1);
        lua_setfield(L, table, name);
        lua_pop(L, 1);
    }
}

int openJson(lua_State* L)
{
    const int results = luaopen_cjson(L);
    wrapJsonModule(L, lua_gettop(L));
    return results;
}

int openJsonSafe(lua_State* L)
{
    const int results = luaopen_cjson_safe(L);
    wrapJsonModule(L, lua_gettop(L));
    return results;
}

} // namespace

const char* json_pluginMain(lua_State* L, int type)
{
    static const pluginutil_Preload preloads[] = {{"json", openJson}, {"json.safe", openJsonSafe}};
    return pluginutil_main(L, type, preloads, std::size(preloads), "Json", "1.0");
}
