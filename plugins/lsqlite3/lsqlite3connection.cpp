#include "lsqlite3internal.h"

#include <cstring>
#include <mutex>

#include "gvfs.h"

namespace lsqlite3 {

// ---- files ----

// Every connection opens its files through this layer over the system's
// own: a database in the project's read-only folder opens read-only (a
// shipped database stays readable), and no other file (journals, temporary
// files, databases to create) is made or removed there.
sqlite3_vfs* realVfs(sqlite3_vfs* vfs)
{
    return static_cast<sqlite3_vfs*>(vfs->pAppData);
}

bool inReadOnlyFolder(const char* name)
{
    return name && name[0] && gvfs_isReadOnlyPath(name, false);
}

int guardedOpen(sqlite3_vfs* vfs, const char* name, sqlite3_file* file, int flags, int* outFlags)
{
    if ((flags & SQLITE_OPEN_READWRITE) && inReadOnlyFolder(name)) {
        if (!(flags & SQLITE_OPEN_MAIN_DB))
            return SQLITE_CANTOPEN;
        flags = (flags & ~(SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE)) | SQLITE_OPEN_READONLY;
    }
    return realVfs(vfs)->xOpen(realVfs(vfs), name, file, flags, outFlags);
}

int guardedDelete(sqlite3_vfs* vfs, const char* name, int syncDir)
{
    if (inReadOnlyFolder(name))
        return SQLITE_IOERR_DELETE;
    return realVfs(vfs)->xDelete(realVfs(vfs), name, syncDir);
}

// Made the default once, and the system's own layers unregistered, so that
// a "vfs=" parameter of a URI name cannot go around it.
void installFileGuard()
{
    static std::once_flag once;
    std::call_once(once, [] {
        static sqlite3_vfs guard;
        sqlite3_vfs* real = sqlite3api().vfs_find(nullptr);
        if (!real)
            return;
        guard = *real;
        guard.pNext = nullptr;
        guard.zName = "velmora";
        guard.pAppData = real;
        guard.xOpen = guardedOpen;
        guard.xDelete = guardedDelete;
        std::vector<sqlite3_vfs*> system;
        for (sqlite3_vfs* v = real; v; v = v->pNext)
            if (std::strncmp(v->zName, "unix", 4) == 0)
                system.push_back(v);
        sqlite3api().vfs_register(&guard, 1);
        for (sqlite3_vfs* v : system)
            sqlite3api().vfs_unregister(v);
    });
}

std::unordered_map<sqlite3*, Connection*>& liveConnections()
{
    static std::unordered_map<sqlite3*, Connection*> connections;
    return connections;
}
std::vector<Backup*>& liveBackups()
{
    static std::vector<Backup*> backups;
    return backups;
}
int finishBackup(Backup* b)
{
    if (!b->backup)
        return SQLITE_OK;
    const int code = sqlite3api().backup_finish(b->backup);
    b->backup = nullptr;
    auto& live = liveBackups();
    for (auto it = live.begin(); it != live.end(); ++it)
        if (*it == b) {
            live.erase(it);
            break;
        }
    return code;
}

void clearHook(Connection* c, Hook h)
{
    if (c->L) {
        luaL_unref(c->L, LUA_REGISTRYINDEX, c->func[h]);
        luaL_unref(c->L, LUA_REGISTRYINDEX, c->data[h]);
    }
    c->func[h] = c->data[h] = LUA_NOREF;
}

int releaseConnection(Connection* c)
{
    if (--c->handles > 0)
        return SQLITE_OK;
    // No Lua callback runs from here on, also when a finalizer closes.
    for (int h = 0; h < HookCount; ++h) {
        installHook(c, static_cast<Hook>(h), false);
        clearHook(c, static_cast<Hook>(h));
    }
    std::vector<Backup*> backups = liveBackups();
    for (Backup* b : backups)
        if (b->target == c || b->source == c)
            finishBackup(b);
    liveConnections().erase(c->db);
    // Functions and collations let go of their Lua values here.
    const int code = sqlite3api().close_v2(c->db);
    delete c;
    return code;
}
// ---- lifetime ----

// Closed before SQLite lets go of it: a hook that the finalization fires
// finds it closed.
int finalizeStatement(Statement* s)
{
    if (!s->vm)
        return SQLITE_OK;
    sqlite3_stmt* vm = s->vm;
    s->vm = nullptr;
    if (s->prev)
        s->prev->next = s->next;
    else if (s->database)
        s->database->statements = s->next;
    if (s->next)
        s->next->prev = s->prev;
    s->prev = s->next = nullptr;
    return sqlite3api().finalize(vm);
}

int closeDatabase(Database* d)
{
    if (!d->db)
        return SQLITE_OK;
    d->db = nullptr;
    while (d->statements)
        finalizeStatement(d->statements);
    Connection* c = d->connection;
    d->connection = nullptr;
    return releaseConnection(c);
}
Database* checkDatabase(lua_State* L, int index)
{
    Database* d = checkHandle<DatabaseKind>(L, index);
    d->connection->L = L;
    return d;
}

Statement* checkStatement(lua_State* L, int index)
{
    Statement* s = checkHandle<StatementKind>(L, index);
    if (s->running)
        luaL_error(L, "the statement is running: its own callbacks cannot use it");
    s->database->connection->L = L;
    return s;
}
// ---- database methods ----

// Methods that hand one SQLite call's integer result to the script.
template <int (*Sqlite3Api::*Call)(sqlite3*)>
int db_integer(lua_State* L)
{
    lua_pushinteger(L, (sqlite3api().*Call)(checkDatabase(L, 1)->db));
    return 1;
}

int db_prepare(lua_State* L)
{
    Database* d = checkDatabase(L, 1);
    size_t length = 0;
    const char* sql = luaL_checklstring(L, 2, &length);
    const char* tail = nullptr;
    if (!prepareStatement(L, 1, sql, length, false, &tail)) {
        lua_pushnil(L);
        lua_pushinteger(L, sqlite3api().errcode(d->db));
        return 2;
    }
    lua_pushlstring(L, tail, length - static_cast<size_t>(tail - sql));
    return 2;
}

int db_nrows(lua_State* L) { return databaseRows(L, Named); }
int db_rows(lua_State* L) { return databaseRows(L, Numbered); }
int db_urows(lua_State* L) { return databaseRows(L, Unpacked); }

int db_errmsg(lua_State* L)
{
    lua_pushstring(L, sqlite3api().errmsg(checkDatabase(L, 1)->db));
    return 1;
}

int db_last_insert_rowid(lua_State* L)
{
    lua_pushnumber(L, static_cast<lua_Number>(sqlite3api().last_insert_rowid(checkDatabase(L, 1)->db)));
    return 1;
}

int db_busy_timeout(lua_State* L)
{
    Database* d = checkDatabase(L, 1);
    const int ms = clampedInt(L, 2);
    // A time-out replaces a busy handler: let go of its Lua values too.
    clearHook(d->connection, BusyHook);
    lua_pushinteger(L, sqlite3api().busy_timeout(d->db, ms));
    return 1;
}

int db_interrupt(lua_State* L)
{
    sqlite3api().interrupt(checkDatabase(L, 1)->db);
    return 0;
}

int db_db_filename(lua_State* L)
{
    Database* d = checkDatabase(L, 1);
    pushOptString(L, sqlite3api().db_filename(d->db, luaL_checkstring(L, 2)));
    return 1;
}

int db_get_ptr(lua_State* L)
{
    lua_pushlightuserdata(L, checkDatabase(L, 1)->db);
    return 1;
}

// db:close_vm([temponly]): finalizes the database object's statements (only
// those of its row iterators with temponly); the running one is left.
int db_close_vm(lua_State* L)
{
    Database* d = checkDatabase(L, 1);
    const bool tempOnly = lua_toboolean(L, 2);
    for (Statement* s = d->statements; s;) {
        Statement* next = s->next;
        if ((!tempOnly || s->temp) && !s->running)
            finalizeStatement(s);
        s = next;
    }
    return 0;
}

// Native extensions load only with the engine's own libraries.
int db_load_extension(lua_State* L)
{
    checkDatabase(L, 1);
    lua_pushboolean(L, 0);
    lua_pushliteral(L, "loading extensions is not available");
    return 2;
}

const luaL_Reg databaseMethods[] = {
    {"isopen", handle_isopen<DatabaseKind>},
    {"close", handle_release<DatabaseKind>},
    {"close_vm", db_close_vm},
    {"exec", db_exec},
    {"execute", db_exec},
    {"prepare", db_prepare},
    {"nrows", db_nrows},
    {"rows", db_rows},
    {"urows", db_urows},
    {"errcode", db_integer<&Sqlite3Api::errcode>},
    {"error_code", db_integer<&Sqlite3Api::errcode>},
    {"errmsg", db_errmsg},
    {"error_message", db_errmsg},
    {"changes", db_integer<&Sqlite3Api::changes>},
    {"total_changes", db_integer<&Sqlite3Api::total_changes>},
    {"last_insert_rowid", db_last_insert_rowid},
    {"busy_timeout", db_busy_timeout},
    {"busy_handler", db_busy_handler},
    {"interrupt", db_interrupt},
    {"db_filename", db_db_filename},
    {"get_ptr", db_get_ptr},
    {"create_function", db_create_function},
    {"create_aggregate", db_create_aggregate},
    {"create_collation", db_create_collation},
    {"commit_hook", db_commit_hook},
    {"rollback_hook", db_rollback_hook},
    {"update_hook", db_update_hook},
    {"progress_handler", db_progress_handler},
    {"trace", db_trace},
    {"set_authorizer", db_set_authorizer},
    {"load_extension", db_load_extension},
    {"__tostring", handle_tostring<DatabaseKind>},
    {nullptr, nullptr},
};

} // namespace lsqlite3
