/*
 * Creates SQLite online backups between two open databases and gives scripts their step, remaining
 * and pagecount calls, plus the shared handle methods. Each backup userdata holds both
 * connections. Its environment table holds both database objects, so they outlive it. A created
 * backup is also recorded in the live backup list, which finishing it or closing either connection
 * removes it from.
 */
#include "lsqlite3internal.h"


namespace lsqlite3 {

// sqlite3.backup_init(target, targetName, source, sourceName): a backup
// object, or nil when SQLite refuses (the target's errmsg says why).
int lsqlite_backup_init(lua_State* L)
{
    Database* target = checkDatabase(L, 1);
    const char* targetName = luaL_checkstring(L, 2);
    Database* source = checkDatabase(L, 3);
    const char* sourceName = luaL_checkstring(L, 4);
    auto* b = static_cast<Backup*>(lua_newuserdata(L, sizeof(Backup)));
    *b = Backup{nullptr, target->connection, source->connection};
    luaL_getmetatable(L, kBackupMeta);
    lua_setmetatable(L, -2);
    // The backup keeps both databases alive.
    lua_createtable(L, 2, 0);
    lua_pushvalue(L, 1);
    lua_rawseti(L, -2, 1);
    lua_pushvalue(L, 3);
    lua_rawseti(L, -2, 2);
    lua_setfenv(L, -2);
    // Reserved before the backup exists, so the push_back below cannot fail to allocate and leave
    // a created SQLite backup unrecorded.
    liveBackups().reserve(liveBackups().size() + 1);
    b->backup = sqlite3api().backup_init(target->db, targetName, source->db, sourceName);
    if (!b->backup) {
        lua_pushnil(L);
        return 1;
    }
    liveBackups().push_back(b);
    return 1;
}

// ---- backups ----

int bu_step(lua_State* L)
{
    Backup* b = checkHandle<BackupKind>(L, 1);
    lua_pushinteger(L, sqlite3api().backup_step(b->backup, clampedInt(L, 2)));
    return 1;
}

int bu_remaining(lua_State* L)
{
    lua_pushinteger(L, sqlite3api().backup_remaining(checkHandle<BackupKind>(L, 1)->backup));
    return 1;
}

int bu_pagecount(lua_State* L)
{
    lua_pushinteger(L, sqlite3api().backup_pagecount(checkHandle<BackupKind>(L, 1)->backup));
    return 1;
}

const luaL_Reg backupMethods[] = {
    {"isopen", handle_isopen<BackupKind>},
    {"step", bu_step},
    {"remaining", bu_remaining},
    {"pagecount", bu_pagecount},
    {"finish", handle_release<BackupKind>},
    {"__tostring", handle_tostring<BackupKind>},
    {nullptr, nullptr},
};

} // namespace lsqlite3
