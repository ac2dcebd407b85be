// The Lua API reference in docs/lua-api/ against what the scripts can reach:
// every function and constant of the bound classes, of the tables the engine
// puts into the globals and of the preloaded modules has an entry, and every
// entry names one of them. Run with VELMORA_API_DUMP=FILE to write the names.

#include <gtest/gtest.h>
#include <lua.hpp>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>

#include "gdevice.h"
#include "gevent.h"
#include "ginput.h"
#include "gpath.h"
#include "gvfs.h"
#include "hostbindings.h"
#include "hosttestutil.h"
#include "luaapplication.h"
#include "luabinder.h"
#include "pluginlist.h"

namespace {

// Functions and constants of the table at the top, as prefix.name; tables
// that are classes of their own are listed under their own names, and a
// class's copies of the methods it inherits under the class that has them.
void listTable(lua_State* L, const std::string& prefix, std::set<std::string>* names, int depth)
{
    const int table = lua_gettop(L);
    lua_pushnil(L);
    while (lua_next(L, table)) {
        if (lua_type(L, -2) == LUA_TSTRING) {
            const std::string key = lua_tostring(L, -2);
            const int type = lua_type(L, -1);
            if (key.rfind("__", 0) == 0 || key == "_M" || key == "_NAME" || key == "_PACKAGE" ||
                binder_nativeFunction(L, -1) != lua_tocfunction(L, -1)) {
                // internals of classes and modules, inherited methods
            } else if (type == LUA_TFUNCTION || type == LUA_TNUMBER || type == LUA_TSTRING ||
                       type == LUA_TBOOLEAN) {
                names->insert(prefix + "." + key);
            } else if (type == LUA_TTABLE && depth > 0) {
                // A table with a metatable is a class, listed under its own name.
                if (lua_getmetatable(L, -1))
                    lua_pop(L, 1);
                else
                    listTable(L, prefix + "." + key, names, depth - 1);
            }
        }
        lua_pop(L, 1);
    }
}

std::set<std::string> reachableNames(lua_State* L)
{
    std::set<std::string> names;
    // The preloaded modules, loaded so that their classes register.
    std::set<std::string> modules;
    lua_getglobal(L, "package");
    lua_getfield(L, -1, "preload");
    lua_pushnil(L);
    while (lua_next(L, -2)) {
        lua_pop(L, 1);
        modules.insert(lua_tostring(L, -1));
    }
    lua_pop(L, 2);
    std::set<const void*> moduleTables;
    for (const std::string& module : modules) {
        lua_getglobal(L, "require");
        lua_pushstring(L, module.c_str());
        EXPECT_EQ(lua_pcall(L, 1, 1, 0), 0) << module << ": " << lua_tostring(L, -1);
        if (lua_istable(L, -1)) {
            moduleTables.insert(lua_topointer(L, -1));
            listTable(L, module, &names, 1);
        }
        lua_pop(L, 1);
    }
    for (const BinderClassFunctions& c : binder_registeredClasses()) {
        luaL_getmetatable(L, c.name.c_str());
        if (lua_istable(L, -1))
            listTable(L, c.name, &names, 0);
        lua_pop(L, 1);
    }
    // Plain tables the engine adds to the globals (KeyCode, Core, ...).
    lua_State* plain = luaL_newstate();
    luaL_openlibs(plain);
    lua_pushnil(L);
    while (lua_next(L, LUA_GLOBALSINDEX)) {
        bool classOrInstance = false;
        if (lua_istable(L, -1) && lua_getmetatable(L, -1)) {
            classOrInstance = true;
            lua_pop(L, 1);
        }
        if (lua_type(L, -2) == LUA_TSTRING && lua_istable(L, -1) && !classOrInstance) {
            const std::string key = lua_tostring(L, -2);
            lua_getglobal(plain, key.c_str());
            // A module's table that is also a global is listed under the module's name.
            if (lua_isnil(plain, -1) && modules.count(key) == 0 && !moduleTables.count(lua_topointer(L, -1)))
                listTable(L, key, &names, 0);
            lua_pop(plain, 1);
        } else if (lua_type(L, -2) == LUA_TSTRING && lua_isfunction(L, -1)) {
            const std::string key = lua_tostring(L, -2);
            lua_getglobal(plain, key.c_str());
            if (lua_isnil(plain, -1))
                names.insert(key);
            lua_pop(plain, 1);
        }
        lua_pop(L, 1);
    }
    // Library functions the engine adds or replaces (os.timer, ...).
    for (const char* library : {"os", "io", "string", "table", "math", "debug", "package"}) {
        lua_getglobal(L, library);
        lua_getglobal(plain, library);
        lua_pushnil(L);
        while (lua_next(L, -2)) {
            if (lua_type(L, -2) == LUA_TSTRING && lua_isfunction(L, -1)) {
                lua_getfield(plain, -1, lua_tostring(L, -2));
                if (lua_isnil(plain, -1))
                    names.insert(std::string(library) + "." + lua_tostring(L, -2));
                lua_pop(plain, 1);
            }
            lua_pop(L, 1);
        }
        lua_pop(L, 1);
        lua_pop(plain, 1);
    }
    lua_close(plain);
    return names;
}

// The names of the reference's entries: list items that start with one or
// more names in backquotes ("- `Sprite:setPosition(x, y)`: ..."), a method's
// colon read as a dot and the arguments dropped.
std::set<std::string> documentedNames(const std::filesystem::path& folder, std::string* problems)
{
    std::set<std::string> names;
    const std::regex entry(R"(^- (`[^`]+`(, `[^`]+`)*)(:| —|$))");
    const std::regex name(R"(`([A-Za-z_][A-Za-z0-9_.:-]*)[^`]*`)");
    for (const auto& file : std::filesystem::directory_iterator(folder)) {
        if (file.path().extension() != ".md")
            continue;
        std::ifstream in(file.path());
        std::string line;
        while (std::getline(in, line)) {
            std::smatch m;
            if (!std::regex_search(line, m, entry))
                continue;
            const std::string list = m[1];
            for (auto it = std::sregex_iterator(list.begin(), list.end(), name); it != std::sregex_iterator(); ++it) {
                std::string n = (*it)[1];
                const size_t colon = n.rfind(':');
                if (colon != std::string::npos)
                    n[colon] = '.';
                if (!names.insert(n).second)
                    *problems += "  " + n + " has two entries\n";
            }
        }
    }
    return names;
}

TEST(LuaApiReference, EveryReachableNameHasAnEntryAndEveryEntryNamesOne)
{
    TempDir dir;
    gpath_init();
    gpath_addDrivePrefix(0, "|R|");
    gpath_setDriveFlags(0, GPATH_RO);
    gpath_setDefaultDrive(0);
    gpath_setResourceDirectory(dir.path().c_str());
    gvfs_init();
    gevent_init();
    gdevice_init();
    ginput_init();
    host_registerBindings();
    plugins_registerAll();
    {
        LuaApplication app;
        app.initialize();
        const std::set<std::string> reachable = reachableNames(app.getLuaState());
        app.deinitialize();

        if (const char* dump = std::getenv("VELMORA_API_DUMP")) {
            std::ofstream out(dump);
            for (const std::string& n : reachable)
                out << n << "\n";
        }

        std::string problems;
        const std::set<std::string> documented =
            documentedNames(std::filesystem::path(VELMORA_SOURCE_DIR) / "docs/lua-api", &problems);
        for (const std::string& n : reachable)
            if (!documented.count(n))
                problems += "  " + n + " has no entry\n";
        for (const std::string& n : documented)
            if (!reachable.count(n))
                problems += "  " + n + " names nothing the scripts reach\n";
        EXPECT_TRUE(problems.empty()) << "docs/lua-api/ and the scripts' names differ:\n" << problems;
    }
    ginput_cleanup();
    gdevice_cleanup();
    gevent_cleanup();
    gvfs_cleanup();
    gpath_cleanup();
}

} // namespace
