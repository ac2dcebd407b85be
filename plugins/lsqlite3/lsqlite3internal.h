#pragma once

// What the parts of the "lsqlite3" module share: the library's functions,
// the handle types and the helpers that more than one part calls.
// lsqlite3.cpp      the library, the module table and its constants
// lsqlite3connection.cpp  the file guard, connections, handles, database methods
// lsqlite3callbacks.cpp   Lua callbacks from inside SQLite: exec rows and hooks
// lsqlite3functions.cpp   SQL functions, aggregates, collations, their context
// lsqlite3statement.cpp   prepared statements, values and rows
// lsqlite3backup.cpp      backups

#include <sqlite3.h>

#include <climits>
#include <cmath>
#include <lua.hpp>
#include <string>
#include <unordered_map>
#include <vector>

namespace lsqlite3 {

// libsqlite3 is opened by the first require "lsqlite3": games without a
// database do not map it. Each function, without its "sqlite3_" prefix.
#define VELMORA_SQLITE3_FUNCTIONS(X)                                                                                   \
    X(aggregate_context)                                                                                               \
    X(backup_finish)                                                                                                   \
    X(backup_init)                                                                                                     \
    X(backup_pagecount)                                                                                                \
    X(backup_remaining)                                                                                                \
    X(backup_step)                                                                                                     \
    X(bind_blob64)                                                                                                     \
    X(bind_double)                                                                                                     \
    X(bind_int)                                                                                                        \
    X(bind_int64)                                                                                                      \
    X(bind_null)                                                                                                       \
    X(bind_parameter_count)                                                                                            \
    X(bind_parameter_name)                                                                                             \
    X(bind_text64)                                                                                                     \
    X(busy_handler)                                                                                                    \
    X(busy_timeout)                                                                                                    \
    X(changes)                                                                                                         \
    X(close_v2)                                                                                                        \
    X(column_blob)                                                                                                     \
    X(column_bytes)                                                                                                    \
    X(column_count)                                                                                                    \
    X(column_decltype)                                                                                                 \
    X(column_double)                                                                                                   \
    X(column_int64)                                                                                                    \
    X(column_name)                                                                                                     \
    X(column_text)                                                                                                     \
    X(column_type)                                                                                                     \
    X(commit_hook)                                                                                                     \
    X(complete)                                                                                                        \
    X(create_collation_v2)                                                                                             \
    X(create_function_v2)                                                                                              \
    X(db_filename)                                                                                                     \
    X(db_handle)                                                                                                       \
    X(errcode)                                                                                                         \
    X(errmsg)                                                                                                          \
    X(errstr)                                                                                                          \
    X(exec)                                                                                                            \
    X(finalize)                                                                                                        \
    X(free)                                                                                                            \
    X(interrupt)                                                                                                       \
    X(last_insert_rowid)                                                                                               \
    X(libversion)                                                                                                      \
    X(mprintf)                                                                                                         \
    X(open_v2)                                                                                                         \
    X(prepare_v2)                                                                                                      \
    X(progress_handler)                                                                                                \
    X(reset)                                                                                                           \
    X(result_blob64)                                                                                                   \
    X(result_double)                                                                                                   \
    X(result_error)                                                                                                    \
    X(result_error_nomem)                                                                                              \
    X(result_int)                                                                                                      \
    X(result_int64)                                                                                                    \
    X(result_null)                                                                                                     \
    X(result_text64)                                                                                                   \
    X(rollback_hook)                                                                                                   \
    X(set_authorizer)                                                                                                  \
    X(step)                                                                                                            \
    X(total_changes)                                                                                                   \
    X(trace)                                                                                                           \
    X(update_hook)                                                                                                     \
    X(user_data)                                                                                                       \
    X(value_blob)                                                                                                      \
    X(value_bytes)                                                                                                     \
    X(value_double)                                                                                                    \
    X(value_int64)                                                                                                     \
    X(value_text)                                                                                                      \
    X(value_type)                                                                                                      \
    X(vfs_find)                                                                                                        \
    X(vfs_register)                                                                                                    \
    X(vfs_unregister)

struct Sqlite3Api
{
#define VELMORA_SQLITE3_POINTER(name) decltype(&::sqlite3_##name) name = nullptr;
    VELMORA_SQLITE3_FUNCTIONS(VELMORA_SQLITE3_POINTER)
#undef VELMORA_SQLITE3_POINTER
    char** temp_directory = nullptr; // a variable of the library
};

// Only once the library is loaded (luaopen_lsqlite3 checks it first).
const Sqlite3Api& sqlite3api();

constexpr const char* kDatabaseMeta = ":sqlite3:";
constexpr const char* kStatementMeta = ":sqlite3:vm";
constexpr const char* kContextMeta = ":sqlite3:ctx";
constexpr const char* kBackupMeta = ":sqlite3:bu";

void installFileGuard();

// ---- connections and handles ----

enum Hook { CommitHook, RollbackHook, UpdateHook, ProgressHook, TraceHook, BusyHook, AuthorizerHook, HookCount };

// One SQLite connection; the database objects that get_ptr/open_ptr make
// share it, and it closes with the last of them.
struct Connection
{
    sqlite3* db;
    int handles;
    const void* registry; // of the Lua state that opened it
    lua_State* L;         // the thread calling in now: callbacks run on it
    int callbacks;        // Lua callbacks running
    int func[HookCount];
    int data[HookCount];
};

std::unordered_map<sqlite3*, Connection*>& liveConnections();

struct Backup
{
    sqlite3_backup* backup;
    Connection* target;
    Connection* source;
};

std::vector<Backup*>& liveBackups();
int finishBackup(Backup* b);
void clearHook(Connection* c, Hook h);
void installHook(Connection* c, Hook h, bool on);
int releaseConnection(Connection* c);

struct Statement;

struct Database
{
    sqlite3* db; // null once closed
    Connection* connection;
    Statement* statements; // the open ones, finalized when the database closes
};

struct Statement
{
    sqlite3_stmt* vm;
    Database* database;
    Statement* prev;
    Statement* next;
    bool temp;   // made by a database iterator: finalized when the rows end
    int running; // inside sqlite3_step: its callbacks may not touch it
};

int finalizeStatement(Statement* s);
int closeDatabase(Database* d);

// What the handle classes share: their metatable, how they read in
// messages, whether they are open, and how they are let go.
struct DatabaseKind
{
    using Type = Database;
    static constexpr const char* meta = kDatabaseMeta;
    static constexpr const char* label = "sqlite database";
    static bool isOpen(const Database* d) { return d->db != nullptr; }
    static int release(Database* d) { return closeDatabase(d); }
};

struct StatementKind
{
    using Type = Statement;
    static constexpr const char* meta = kStatementMeta;
    static constexpr const char* label = "sqlite statement";
    static bool isOpen(const Statement* s) { return s->vm != nullptr; }
    static int release(Statement* s) { return finalizeStatement(s); }
};

struct BackupKind
{
    using Type = Backup;
    static constexpr const char* meta = kBackupMeta;
    static constexpr const char* label = "sqlite backup";
    static bool isOpen(const Backup* b) { return b->backup != nullptr; }
    static int release(Backup* b) { return finishBackup(b); }
};

// The class check; open or not.
template <class Kind>
typename Kind::Type* toHandle(lua_State* L, int index)
{
    return static_cast<typename Kind::Type*>(luaL_checkudata(L, index, Kind::meta));
}

// The class check, and a closed handle is an argument error.
template <class Kind>
typename Kind::Type* checkHandle(lua_State* L, int index)
{
    auto* handle = toHandle<Kind>(L, index);
    if (!Kind::isOpen(handle))
        luaL_argerror(L, index, (std::string("attempt to use closed ") + Kind::label).c_str());
    return handle;
}

Database* checkDatabase(lua_State* L, int index);
Statement* checkStatement(lua_State* L, int index);

template <class Kind>
int handle_isopen(lua_State* L)
{
    lua_pushboolean(L, Kind::isOpen(toHandle<Kind>(L, 1)));
    return 1;
}

// A database, statement or backup may not go while a callback of its
// connection runs: SQLite is still inside it.
inline void checkNotInCallback(lua_State* L, Connection* c)
{
    if (c && c->callbacks > 0)
        luaL_error(L, "cannot close inside a callback of the database");
}

inline Connection* connectionOf(Database* d) { return d->connection; }
inline Connection* connectionOf(Statement* s) { return s->database ? s->database->connection : nullptr; }
inline Connection* connectionOf(Backup* b) { return b->target; }

// db:close(), stmt:finalize(), backup:finish(): the result code.
template <class Kind>
int handle_release(lua_State* L)
{
    auto* handle = checkHandle<Kind>(L, 1);
    checkNotInCallback(L, connectionOf(handle));
    lua_pushinteger(L, Kind::release(handle));
    return 1;
}

template <class Kind>
int handle_gc(lua_State* L)
{
    auto* handle = toHandle<Kind>(L, 1);
    if (Kind::isOpen(handle))
        if (Connection* c = connectionOf(handle))
            c->L = L;
    Kind::release(handle);
    return 0;
}

template <class Kind>
int handle_tostring(lua_State* L)
{
    auto* handle = toHandle<Kind>(L, 1);
    if (Kind::isOpen(handle))
        lua_pushfstring(L, "%s (%p)", Kind::label, static_cast<void*>(handle));
    else
        lua_pushfstring(L, "%s (closed)", Kind::label);
    return 1;
}

// A parameter or column number as SQLite counts them; false when the
// number is outside int's range (SQLite would refuse it anyway, and
// truncating it would name another one).
inline bool toIndex(lua_State* L, int arg, int* index)
{
    const lua_Number n = std::trunc(luaL_checknumber(L, arg));
    if (!(n >= INT_MIN && n <= INT_MAX))
        return false;
    *index = static_cast<int>(n);
    return true;
}

inline int clampedInt(lua_State* L, int arg)
{
    const lua_Number n = luaL_checknumber(L, arg);
    if (!(n > INT_MIN))
        return n != n ? 0 : INT_MIN;
    return n >= INT_MAX ? INT_MAX : static_cast<int>(n);
}

inline void pushOptString(lua_State* L, const char* text)
{
    if (text)
        lua_pushstring(L, text);
    else
        lua_pushnil(L);
}

// ---- Lua callbacks ----

// SQLite calls back from inside its own C frames. A Lua error there must not
// unwind through them (Lua's errors are C++ exceptions here), so everything
// a callback does in Lua, from pushing its arguments on, runs under
// lua_cpcall, and errors come back as a status.
struct Context;

struct Call
{
    enum Kind { Exec, Hook, Collation, Function, Step, Final } kind;
    int func = LUA_NOREF;
    int data = LUA_NOREF;
    // the arguments: a hook's after its user data, numbers or texts
    struct Arg
    {
        const char* text;
        lua_Number number;
        bool nil;
    };
    Arg args[5] = {};
    int nargs = 0;
    // exec's row, a function's values, a collation's two texts
    int argc = 0;
    sqlite3_value** argv = nullptr;
    char** values = nullptr;
    char** names = nullptr;
    size_t lengths[2] = {};
    sqlite3_context* sqlContext = nullptr;
    Context* context = nullptr;
    int contextRef = LUA_NOREF;
    // the results
    bool truth = false;
    lua_Number result = 0;
    bool hasResult = false;

    void number(lua_Number n) { args[nargs++] = Arg{nullptr, n, false}; }
    void text(const char* s) { args[nargs++] = Arg{s, 0, s == nullptr}; }
};

struct Context
{
    sqlite3_context* context; // null outside the call
    int userData;
    int aggregateData;
    int count;
    bool aggregate;
};

Context* pushContext(lua_State* L, sqlite3_context* sc, int userData, bool aggregate);
// Runs the call on the connection's current thread. False on a Lua error,
// whose value is left on the stack when keepError is set (popped otherwise).
bool invoke(Connection* c, Call& call, bool keepError = false);

// ---- statements ----

// Compiles the first statement of sql for the database at dbIndex. Pushes the
// statement and returns it, or pushes nothing and returns null (the
// database's error code and message tell why).
Statement* prepareStatement(lua_State* L, int dbIndex, const char* sql, size_t length, bool temp,
                            const char** tail);

enum RowShape { Named, Numbered, Unpacked };
int databaseRows(lua_State* L, RowShape shape);

// ---- what one part gives another's method table ----

int db_exec(lua_State* L);
int db_commit_hook(lua_State* L);
int db_rollback_hook(lua_State* L);
int db_update_hook(lua_State* L);
int db_trace(lua_State* L);
int db_busy_handler(lua_State* L);
int db_set_authorizer(lua_State* L);
int db_progress_handler(lua_State* L);
int db_create_function(lua_State* L);
int db_create_aggregate(lua_State* L);
int db_create_collation(lua_State* L);
int lsqlite_backup_init(lua_State* L);

extern const luaL_Reg databaseMethods[];
extern const luaL_Reg statementMethods[];
extern const luaL_Reg contextMethods[];
extern const luaL_Reg backupMethods[];

} // namespace lsqlite3
