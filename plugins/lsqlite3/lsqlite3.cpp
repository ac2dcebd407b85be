#include "lsqlite3.h"

#include "lsqlite3internal.h"

#include <iterator>
#include <string>

#include "gpath.h"
#include "lazylibrary.h"
#include "luastate.h"
#include "pluginutil.h"

namespace lsqlite3 {

namespace {

LazyApi<Sqlite3Api> s_api;

// Null once the library is loaded, else why it cannot be (the same answer
// every time, unless the reason was a passing one). Main thread.
const char* loadSqlite3()
{
    static std::string& failure = *new std::string; // never destroyed: nothing here for the exit handlers
    const bool loaded = s_api.load(
        [](Sqlite3Api& api, std::string* why) {
            static LazyLibrary library(VELMORA_SONAME_SQLITE3);
            bool ok = true;
#define VELMORA_SQLITE3_RESOLVE(name) ok = ok && library.resolve(api.name, "sqlite3_" #name, why);
            VELMORA_SQLITE3_FUNCTIONS(VELMORA_SQLITE3_RESOLVE)
            VELMORA_SQLITE3_RESOLVE(temp_directory)
#undef VELMORA_SQLITE3_RESOLVE
            return ok;
        },
        &failure);
    return loaded ? nullptr : failure.c_str();
}

constexpr const char* kVersion = "0.9.5";

} // namespace

const Sqlite3Api& sqlite3api()
{
    return s_api.api();
}

} // namespace lsqlite3

namespace {

using namespace lsqlite3;

// ---- module functions ----

Database* newDatabase(lua_State* L)
{
    auto* d = static_cast<Database*>(lua_newuserdata(L, sizeof(Database)));
    *d = Database{nullptr, nullptr, nullptr};
    luaL_getmetatable(L, kDatabaseMeta);
    lua_setmetatable(L, -2);
    return d;
}

void adoptConnection(lua_State* L, Database* d, Connection* c)
{
    ++c->handles;
    c->L = L;
    d->connection = c;
    d->db = c->db;
}

constexpr int kOpenFlags = SQLITE_OPEN_READONLY | SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI |
                           SQLITE_OPEN_MEMORY | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_FULLMUTEX |
                           SQLITE_OPEN_SHAREDCACHE | SQLITE_OPEN_PRIVATECACHE;

// Relative names are the file system's, against the working folder (the
// player makes it the documents folder); drive paths ("|D|save.db") resolve
// like the engine's other files. A database in the project opens read-only.
int lsqlite_open(lua_State* L)
{
    const char* name = luaL_checkstring(L, 1);
    const int flags = luaL_optint(L, 2, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE) & kOpenFlags;
    std::string path = name;
    if (name[0] == '|') {
        path = gpath_getNativePath(name);
        if (path.empty()) {
            lua_pushnil(L);
            lua_pushinteger(L, SQLITE_CANTOPEN);
            lua_pushstring(L, "unable to open database file");
            return 3;
        }
    }
    installFileGuard();
    Database* d = newDatabase(L);
    auto* c = new Connection{nullptr, 0, lua_topointer(L, LUA_REGISTRYINDEX), L, 0, {}, {}};
    for (int h = 0; h < HookCount; ++h)
        c->func[h] = c->data[h] = LUA_NOREF;
    const int code = sqlite3api().open_v2(path.c_str(), &c->db, flags, nullptr);
    if (code != SQLITE_OK) {
        lua_pushnil(L);
        lua_pushinteger(L, c->db ? sqlite3api().errcode(c->db) : code);
        lua_pushstring(L, c->db ? sqlite3api().errmsg(c->db) : sqlite3api().errstr(code));
        sqlite3api().close_v2(c->db);
        delete c;
        return 3;
    }
    liveConnections()[c->db] = c;
    adoptConnection(L, d, c);
    return 1;
}

int lsqlite_open_memory(lua_State* L)
{
    lua_settop(L, 0);
    lua_pushliteral(L, ":memory:");
    return lsqlite_open(L);
}

// sqlite3.open_ptr(db:get_ptr()): another database object on the same
// connection. Only pointers that get_ptr handed out, still open, are taken.
int lsqlite_open_ptr(lua_State* L)
{
    luaL_checktype(L, 1, LUA_TLIGHTUSERDATA);
    auto* db = static_cast<sqlite3*>(lua_touserdata(L, 1));
    auto& live = liveConnections();
    auto it = live.find(db);
    if (it == live.end() || it->second->registry != lua_topointer(L, LUA_REGISTRYINDEX))
        return luaL_argerror(L, 1, "not a valid SQLite3 pointer");
    Database* d = newDatabase(L);
    adoptConnection(L, d, it->second);
    return 1;
}

int lsqlite_complete(lua_State* L)
{
    lua_pushboolean(L, sqlite3api().complete(luaL_checkstring(L, 1)));
    return 1;
}

int lsqlite_version(lua_State* L)
{
    lua_pushstring(L, sqlite3api().libversion());
    return 1;
}

int lsqlite_lversion(lua_State* L)
{
    lua_pushstring(L, kVersion);
    return 1;
}

// sqlite3.temp_directory([dir]): with an argument (a name or nil) sets the
// folder of SQLite's temporary files and answers the earlier one; without,
// answers the current one.
int lsqlite_temp_directory(lua_State* L)
{
    const char* old = *sqlite3api().temp_directory;
    if (lua_gettop(L) == 0) {
        pushOptString(L, old);
        return 1;
    }
    char* next = nullptr;
    if (!lua_isnil(L, 1)) {
        const char* name = luaL_checkstring(L, 1);
        std::string path = name[0] == '|' ? gpath_getNativePath(name) : std::string(name);
        next = sqlite3api().mprintf("%s", path.c_str());
        if (!next)
            return luaL_error(L, "not enough memory");
    }
    pushOptString(L, old);
    *sqlite3api().temp_directory = next;
    sqlite3api().free(const_cast<char*>(old));
    return 1;
}

const luaL_Reg moduleFunctions[] = {
    {"open", lsqlite_open},
    {"open_memory", lsqlite_open_memory},
    {"open_ptr", lsqlite_open_ptr},
    {"backup_init", lsqlite_backup_init},
    {"complete", lsqlite_complete},
    {"version", lsqlite_version},
    {"lversion", lsqlite_lversion},
    {"temp_directory", lsqlite_temp_directory},
    {nullptr, nullptr},
};

// finalizer: the handle's __gc, run under the engine's finalizer guard.
void newClass(lua_State* L, const char* name, const luaL_Reg* methods, lua_CFunction finalizer)
{
    luaL_newmetatable(L, name);
    luaL_register(L, nullptr, methods);
    if (finalizer) {
        luastate_pushfinalizer(L, finalizer);
        lua_setfield(L, -2, "__gc");
    }
    lua_pushvalue(L, -1);
    lua_setfield(L, -2, "__index");
    // Scripts cannot reach or replace the metatable that the class check trusts.
    lua_pushboolean(L, 0);
    lua_setfield(L, -2, "__metatable");
    lua_pop(L, 1);
}

#define SC(name) {#name, SQLITE_##name}

} // namespace

int luaopen_lsqlite3(lua_State* L)
{
    if (const char* missing = loadSqlite3())
        return luaL_error(L, "%s", missing);
    newClass(L, kDatabaseMeta, databaseMethods, handle_gc<DatabaseKind>);
    newClass(L, kStatementMeta, statementMethods, handle_gc<StatementKind>);
    newClass(L, kContextMeta, contextMethods, nullptr);
    newClass(L, kBackupMeta, backupMethods, handle_gc<BackupKind>);

    lua_newtable(L);
    luaL_register(L, nullptr, moduleFunctions);
    static const struct { const char* name; int value; } constants[] = {
        // result codes
        SC(OK), SC(ERROR), SC(INTERNAL), SC(PERM), SC(ABORT), SC(BUSY), SC(LOCKED), SC(NOMEM), SC(READONLY),
        SC(INTERRUPT), SC(IOERR), SC(CORRUPT), SC(NOTFOUND), SC(FULL), SC(CANTOPEN), SC(PROTOCOL), SC(EMPTY),
        SC(SCHEMA), SC(TOOBIG), SC(CONSTRAINT), SC(MISMATCH), SC(MISUSE), SC(NOLFS), SC(AUTH), SC(FORMAT),
        SC(RANGE), SC(NOTADB), SC(ROW), SC(DONE),
        // authorizer actions (INSERT, UPDATE and DELETE are also the update hook's)
        SC(CREATE_INDEX), SC(CREATE_TABLE), SC(CREATE_TEMP_INDEX), SC(CREATE_TEMP_TABLE), SC(CREATE_TEMP_TRIGGER),
        SC(CREATE_TEMP_VIEW), SC(CREATE_TRIGGER), SC(CREATE_VIEW), SC(DELETE), SC(DROP_INDEX), SC(DROP_TABLE),
        SC(DROP_TEMP_INDEX), SC(DROP_TEMP_TABLE), SC(DROP_TEMP_TRIGGER), SC(DROP_TEMP_VIEW), SC(DROP_TRIGGER),
        SC(DROP_VIEW), SC(INSERT), SC(PRAGMA), SC(READ), SC(SELECT), SC(TRANSACTION), SC(UPDATE), SC(ATTACH),
        SC(DETACH), SC(ALTER_TABLE), SC(REINDEX), SC(ANALYZE), SC(CREATE_VTABLE), SC(DROP_VTABLE), SC(FUNCTION),
        SC(SAVEPOINT), SC(RECURSIVE),
        // the types of values
        SC(INTEGER), SC(FLOAT), SC(TEXT), SC(BLOB), SC(NULL),
        // authorizer answers
        SC(DENY), SC(IGNORE),
        // open flags
        SC(OPEN_READONLY), SC(OPEN_READWRITE), SC(OPEN_CREATE), SC(OPEN_URI), SC(OPEN_MEMORY), SC(OPEN_NOMUTEX),
        SC(OPEN_FULLMUTEX), SC(OPEN_SHAREDCACHE), SC(OPEN_PRIVATECACHE),
    };
    for (const auto& c : constants) {
        lua_pushinteger(L, c.value);
        lua_setfield(L, -2, c.name);
    }
    return 1;
}

const char* lsqlite3_pluginMain(lua_State* L, int type)
{
    static const pluginutil_Preload preloads[] = {{"lsqlite3", luaopen_lsqlite3}};
    return pluginutil_main(L, type, preloads, std::size(preloads), "LuaSQLite3", "1.0");
}

