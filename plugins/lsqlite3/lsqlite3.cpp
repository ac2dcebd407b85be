#include "lsqlite3.h"

#include <sqlite3.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <iterator>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "gpath.h"
#include "gvfs.h"
#include "lazylibrary.h"
#include "luastate.h"
#include "pluginutil.h"

namespace {

// ---- the library ----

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

Sqlite3Api s_api;
bool s_loaded = false;

// Null once the library is loaded, else why it cannot be (the same answer
// every time).
const char* loadSqlite3()
{
    static std::once_flag once;
    static std::string error;
    std::call_once(once, [] {
        static LazyLibrary library(VELMORA_SONAME_SQLITE3);
        Sqlite3Api api;
        bool ok = true;
#define VELMORA_SQLITE3_RESOLVE(name) ok = ok && library.resolve(api.name, "sqlite3_" #name, &error);
        VELMORA_SQLITE3_FUNCTIONS(VELMORA_SQLITE3_RESOLVE)
        VELMORA_SQLITE3_RESOLVE(temp_directory)
#undef VELMORA_SQLITE3_RESOLVE
        if (ok) {
            s_api = api;
            s_loaded = true;
        }
    });
    return s_loaded ? nullptr : error.c_str();
}

// Only once loadSqlite3 succeeded.
const Sqlite3Api& sqlite3api()
{
    return s_api;
}

constexpr const char* kDatabaseMeta = ":sqlite3:";
constexpr const char* kStatementMeta = ":sqlite3:vm";
constexpr const char* kContextMeta = ":sqlite3:ctx";
constexpr const char* kBackupMeta = ":sqlite3:bu";
constexpr const char* kVersion = "0.9.5";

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

// ---- connections ----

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

std::unordered_map<sqlite3*, Connection*>& liveConnections()
{
    static std::unordered_map<sqlite3*, Connection*> connections;
    return connections;
}

struct Backup;
std::vector<Backup*>& liveBackups()
{
    static std::vector<Backup*> backups;
    return backups;
}

struct Backup
{
    sqlite3_backup* backup;
    Connection* target;
    Connection* source;
};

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

void installHook(Connection* c, Hook h, bool on);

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

template <class Kind>
int handle_isopen(lua_State* L)
{
    lua_pushboolean(L, Kind::isOpen(toHandle<Kind>(L, 1)));
    return 1;
}

// A database, statement or backup may not go while a callback of its
// connection runs: SQLite is still inside it.
void checkNotInCallback(lua_State* L, Connection* c)
{
    if (c && c->callbacks > 0)
        luaL_error(L, "cannot close inside a callback of the database");
}

Connection* connectionOf(Database* d) { return d->connection; }
Connection* connectionOf(Statement* s) { return s->database ? s->database->connection : nullptr; }
Connection* connectionOf(Backup* b) { return b->target; }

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

// Compiles the first statement of sql for the database at dbIndex. Pushes the
// statement and returns it, or pushes nothing and returns null (the
// database's error code and message tell why).
Statement* prepareStatement(lua_State* L, int dbIndex, const char* sql, size_t length, bool temp,
                            const char** tail)
{
    Database* d = checkDatabase(L, dbIndex);
    auto* s = static_cast<Statement*>(lua_newuserdata(L, sizeof(Statement)));
    *s = Statement{nullptr, nullptr, nullptr, nullptr, temp, 0};
    luaL_getmetatable(L, kStatementMeta);
    lua_setmetatable(L, -2);
    // The statement keeps its database alive.
    lua_createtable(L, 1, 0);
    lua_pushvalue(L, dbIndex);
    lua_rawseti(L, -2, 1);
    lua_setfenv(L, -2);

    if (length > INT_MAX)
        length = INT_MAX;
    if (sqlite3api().prepare_v2(d->db, sql, static_cast<int>(length), &s->vm, tail) != SQLITE_OK || !s->vm) {
        if (s->vm)
            sqlite3api().finalize(s->vm);
        s->vm = nullptr;
        lua_pop(L, 1);
        return nullptr;
    }
    s->database = d;
    s->next = d->statements;
    if (s->next)
        s->next->prev = s;
    d->statements = s;
    return s;
}

// A parameter or column number as SQLite counts them; false when the
// number is outside int's range (SQLite would refuse it anyway, and
// truncating it would name another one).
bool toIndex(lua_State* L, int arg, int* index)
{
    const lua_Number n = std::trunc(luaL_checknumber(L, arg));
    if (!(n >= INT_MIN && n <= INT_MAX))
        return false;
    *index = static_cast<int>(n);
    return true;
}

int clampedInt(lua_State* L, int arg)
{
    const lua_Number n = luaL_checknumber(L, arg);
    if (!(n > INT_MIN))
        return n != n ? 0 : INT_MIN;
    return n >= INT_MAX ? INT_MAX : static_cast<int>(n);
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

void pushValue(lua_State* L, sqlite3_value* value)
{
    switch (sqlite3api().value_type(value)) {
    case SQLITE_INTEGER:
        lua_pushnumber(L, static_cast<lua_Number>(sqlite3api().value_int64(value)));
        break;
    case SQLITE_FLOAT:
        lua_pushnumber(L, sqlite3api().value_double(value));
        break;
    case SQLITE_TEXT: {
        const auto* text = reinterpret_cast<const char*>(sqlite3api().value_text(value));
        lua_pushlstring(L, text ? text : "", static_cast<size_t>(sqlite3api().value_bytes(value)));
        break;
    }
    case SQLITE_BLOB: {
        const auto* blob = static_cast<const char*>(sqlite3api().value_blob(value));
        lua_pushlstring(L, blob ? blob : "", static_cast<size_t>(sqlite3api().value_bytes(value)));
        break;
    }
    default:
        lua_pushnil(L);
        break;
    }
}

void pushOptString(lua_State* L, const char* text)
{
    if (text)
        lua_pushstring(L, text);
    else
        lua_pushnil(L);
}

Context* pushContext(lua_State* L, sqlite3_context* sc, int userData, bool aggregate)
{
    auto* c = static_cast<Context*>(lua_newuserdata(L, sizeof(Context)));
    *c = Context{sc, userData, LUA_NOREF, 0, aggregate};
    luaL_getmetatable(L, kContextMeta);
    lua_setmetatable(L, -2);
    return c;
}

int runCall(lua_State* L)
{
    Call* call = static_cast<Call*>(lua_touserdata(L, 1));
    lua_settop(L, 0);
    luaL_checkstack(L, call->argc + 8, "too many arguments");
    lua_rawgeti(L, LUA_REGISTRYINDEX, call->func);
    int n = 0;
    switch (call->kind) {
    case Call::Exec:
        lua_rawgeti(L, LUA_REGISTRYINDEX, call->data);
        lua_pushinteger(L, call->argc);
        lua_createtable(L, call->argc, 0);
        lua_createtable(L, call->argc, 0);
        for (int i = 0; i < call->argc; ++i) {
            pushOptString(L, call->values[i]);
            lua_rawseti(L, -3, i + 1);
            lua_pushstring(L, call->names[i]);
            lua_rawseti(L, -2, i + 1);
        }
        n = 4;
        break;
    case Call::Hook:
        lua_rawgeti(L, LUA_REGISTRYINDEX, call->data);
        for (int i = 0; i < call->nargs; ++i) {
            if (call->args[i].nil)
                lua_pushnil(L);
            else if (call->args[i].text)
                lua_pushstring(L, call->args[i].text);
            else
                lua_pushnumber(L, call->args[i].number);
        }
        n = 1 + call->nargs;
        break;
    case Call::Collation:
        lua_pushlstring(L, call->args[0].text, call->lengths[0]);
        lua_pushlstring(L, call->args[1].text, call->lengths[1]);
        n = 2;
        break;
    case Call::Function:
    case Call::Step:
    case Call::Final:
        if (call->contextRef != LUA_NOREF) {
            lua_rawgeti(L, LUA_REGISTRYINDEX, call->contextRef);
            call->context = static_cast<Context*>(lua_touserdata(L, -1));
            call->context->context = call->sqlContext;
        } else {
            call->context = pushContext(L, call->sqlContext, call->data, call->kind != Call::Function);
        }
        n = 1;
        for (int i = 0; i < call->argc; ++i, ++n)
            pushValue(L, call->argv[i]);
        break;
    }
    lua_call(L, n, 1);
    call->truth = lua_toboolean(L, -1);
    call->hasResult = lua_type(L, -1) == LUA_TNUMBER;
    call->result = lua_tonumber(L, -1);
    return 0;
}

// Runs the call on the connection's current thread. False on a Lua error,
// whose value is left on the stack when keepError is set (popped otherwise).
bool invoke(Connection* c, Call& call, bool keepError = false)
{
    lua_State* L = c->L;
    ++c->callbacks;
    const int status = lua_cpcall(L, runCall, &call);
    --c->callbacks;
    // A method called from the callback on another coroutine made that one
    // current; the next callback of this call runs here again.
    c->L = L;
    if (status != 0 && !keepError)
        lua_pop(L, 1);
    return status == 0;
}

// ---- values ----

// Numbers with an integral value that fits go in as integers, so that text
// made from them reads "3", not "3.0".
int bindValue(lua_State* L, sqlite3_stmt* vm, int parameter, int index)
{
    switch (lua_type(L, index)) {
    case LUA_TNONE:
    case LUA_TNIL:
        return sqlite3api().bind_null(vm, parameter);
    case LUA_TBOOLEAN:
        return sqlite3api().bind_int(vm, parameter, lua_toboolean(L, index) ? 1 : 0);
    case LUA_TNUMBER: {
        const lua_Number n = lua_tonumber(L, index);
        if (n == std::floor(n) && n >= -9223372036854775808.0 && n < 9223372036854775808.0)
            return sqlite3api().bind_int64(vm, parameter, static_cast<sqlite3_int64>(n));
        return sqlite3api().bind_double(vm, parameter, n);
    }
    case LUA_TSTRING: {
        size_t length = 0;
        const char* text = lua_tolstring(L, index, &length);
        return sqlite3api().bind_text64(vm, parameter, text, length, SQLITE_TRANSIENT, SQLITE_UTF8);
    }
    default:
        return luaL_argerror(L, index, "incompatible types");
    }
}

void pushColumn(lua_State* L, sqlite3_stmt* vm, int column)
{
    switch (sqlite3api().column_type(vm, column)) {
    case SQLITE_INTEGER:
        lua_pushnumber(L, static_cast<lua_Number>(sqlite3api().column_int64(vm, column)));
        break;
    case SQLITE_FLOAT:
        lua_pushnumber(L, sqlite3api().column_double(vm, column));
        break;
    case SQLITE_TEXT: {
        const auto* text = reinterpret_cast<const char*>(sqlite3api().column_text(vm, column));
        lua_pushlstring(L, text ? text : "", static_cast<size_t>(sqlite3api().column_bytes(vm, column)));
        break;
    }
    case SQLITE_BLOB: {
        const auto* blob = static_cast<const char*>(sqlite3api().column_blob(vm, column));
        lua_pushlstring(L, blob ? blob : "", static_cast<size_t>(sqlite3api().column_bytes(vm, column)));
        break;
    }
    default:
        lua_pushnil(L);
        break;
    }
}

int checkColumn(lua_State* L, sqlite3_stmt* vm, int index)
{
    int column = -1;
    luaL_argcheck(L, toIndex(L, index, &column) && column >= 0 && column < sqlite3api().column_count(vm), index,
                  "column index out of range");
    return column;
}

// ---- rows ----

enum RowShape { Named, Numbered, Unpacked };

// What one row becomes: a table by column name, a table by column number
// (from 1), or the values themselves.
int pushRow(lua_State* L, sqlite3_stmt* vm, RowShape shape)
{
    const int columns = sqlite3api().column_count(vm);
    if (shape == Unpacked) {
        luaL_checkstack(L, columns, "too many columns");
        for (int i = 0; i < columns; ++i)
            pushColumn(L, vm, i);
        return columns;
    }
    lua_createtable(L, shape == Numbered ? columns : 0, shape == Named ? columns : 0);
    for (int i = 0; i < columns; ++i) {
        pushColumn(L, vm, i);
        if (shape == Numbered)
            lua_rawseti(L, -2, i + 1);
        else
            lua_setfield(L, -2, sqlite3api().column_name(vm, i));
    }
    return 1;
}

// The iterator of the for loops: (statement, control) -> next row or nothing.
int nextRow(lua_State* L, RowShape shape)
{
    Statement* s = checkStatement(L, 1);
    ++s->running;
    const int code = sqlite3api().step(s->vm);
    --s->running;
    if (code == SQLITE_ROW)
        return pushRow(L, s->vm, shape);
    if (code == SQLITE_DONE) {
        if (s->temp)
            finalizeStatement(s);
        else
            sqlite3api().reset(s->vm);
        return 0;
    }
    const std::string message = sqlite3api().errmsg(sqlite3api().db_handle(s->vm));
    if (s->temp)
        finalizeStatement(s);
    else
        sqlite3api().reset(s->vm);
    return luaL_error(L, "%s", message.c_str());
}

int nextNamedRow(lua_State* L) { return nextRow(L, Named); }
int nextNumberedRow(lua_State* L) { return nextRow(L, Numbered); }
int nextUnpackedRow(lua_State* L) { return nextRow(L, Unpacked); }

lua_CFunction rowIterator(RowShape shape)
{
    return shape == Named ? nextNamedRow : shape == Numbered ? nextNumberedRow : nextUnpackedRow;
}

// db:nrows(sql) and its siblings: a statement of their own, finalized when
// the rows end (or when it is collected after a break).
int databaseRows(lua_State* L, RowShape shape)
{
    Database* d = checkDatabase(L, 1);
    size_t length = 0;
    const char* sql = luaL_checklstring(L, 2, &length);
    lua_settop(L, 2);
    if (!prepareStatement(L, 1, sql, length, true, nullptr))
        return luaL_error(L, "%s", sqlite3api().errmsg(d->db));
    lua_pushcfunction(L, rowIterator(shape));
    lua_insert(L, -2);
    lua_pushnil(L);
    return 3;
}

int statementRows(lua_State* L, RowShape shape)
{
    checkStatement(L, 1);
    lua_pushcfunction(L, rowIterator(shape));
    lua_pushvalue(L, 1);
    lua_pushnil(L);
    return 3;
}

// ---- exec ----

struct ExecContext
{
    Connection* connection;
    int func;
    int data;
    bool failed;
};

// A non-zero number from the callback stops the query. A Lua error stops it
// too and stays on the stack for exec to raise once SQLite has returned.
int execRow(void* p, int columns, char** values, char** names)
{
    auto* context = static_cast<ExecContext*>(p);
    Call call{Call::Exec};
    call.func = context->func;
    call.data = context->data;
    call.argc = columns;
    call.values = values;
    call.names = names;
    if (!invoke(context->connection, call, true)) {
        context->failed = true;
        return 1;
    }
    return call.hasResult && call.result != 0 ? 1 : 0;
}

// ---- hooks ----

Connection* hookConnection(void* p)
{
    return static_cast<Connection*>(p);
}

Call hookCall(Connection* c, Hook h)
{
    Call call{Call::Hook};
    call.func = c->func[h];
    call.data = c->data[h];
    return call;
}

// A true result turns the commit into a rollback; an error lets it go on.
int commitHook(void* p)
{
    Connection* c = hookConnection(p);
    Call call = hookCall(c, CommitHook);
    return invoke(c, call) && call.truth ? 1 : 0;
}

void rollbackHook(void* p)
{
    Connection* c = hookConnection(p);
    Call call = hookCall(c, RollbackHook);
    invoke(c, call);
}

void updateHook(void* p, int op, const char* database, const char* table, sqlite3_int64 rowid)
{
    Connection* c = hookConnection(p);
    Call call = hookCall(c, UpdateHook);
    call.number(op);
    call.text(database);
    call.text(table);
    call.number(static_cast<lua_Number>(rowid));
    invoke(c, call);
}

// A true result interrupts the statement.
int progressHook(void* p)
{
    Connection* c = hookConnection(p);
    Call call = hookCall(c, ProgressHook);
    return invoke(c, call) && call.truth ? 1 : 0;
}

void traceHook(void* p, const char* sql)
{
    Connection* c = hookConnection(p);
    Call call = hookCall(c, TraceHook);
    call.text(sql);
    invoke(c, call);
}

// A true result tries again.
int busyHook(void* p, int tries)
{
    Connection* c = hookConnection(p);
    Call call = hookCall(c, BusyHook);
    call.number(tries);
    return invoke(c, call) && call.truth ? 1 : 0;
}

// The answer is sqlite3.OK, DENY or IGNORE; nothing counts as OK, an error
// or any other value as DENY.
int authorizerHook(void* p, int action, const char* a, const char* b, const char* database, const char* trigger)
{
    Connection* c = hookConnection(p);
    Call call = hookCall(c, AuthorizerHook);
    call.number(action);
    for (const char* text : {a, b, database, trigger})
        call.text(text);
    if (!invoke(c, call))
        return SQLITE_DENY;
    if (!call.hasResult)
        return call.truth ? SQLITE_DENY : SQLITE_OK;
    const lua_Number r = call.result;
    return r == SQLITE_OK || r == SQLITE_IGNORE ? static_cast<int>(r) : SQLITE_DENY;
}

void installHook(Connection* c, Hook h, bool on)
{
    void* p = on ? c : nullptr;
    switch (h) {
    case CommitHook: sqlite3api().commit_hook(c->db, on ? commitHook : nullptr, p); break;
    case RollbackHook: sqlite3api().rollback_hook(c->db, on ? rollbackHook : nullptr, p); break;
    case UpdateHook: sqlite3api().update_hook(c->db, on ? updateHook : nullptr, p); break;
    case ProgressHook: if (!on) sqlite3api().progress_handler(c->db, 0, nullptr, nullptr); break;
    case TraceHook: sqlite3api().trace(c->db, on ? traceHook : nullptr, p); break;
    case BusyHook: sqlite3api().busy_handler(c->db, on ? busyHook : nullptr, p); break;
    case AuthorizerHook: sqlite3api().set_authorizer(c->db, on ? authorizerHook : nullptr, p); break;
    case HookCount: break;
    }
}

// db:commit_hook(func, udata) and the others: func replaces the earlier
// one; nil removes it.
int setHook(lua_State* L, Hook h, int funcIndex)
{
    Database* d = checkDatabase(L, 1);
    Connection* c = d->connection;
    const bool on = !lua_isnoneornil(L, funcIndex);
    if (on)
        luaL_checktype(L, funcIndex, LUA_TFUNCTION);
    lua_settop(L, funcIndex + 1);
    installHook(c, h, false);
    clearHook(c, h);
    if (on) {
        c->data[h] = luaL_ref(L, LUA_REGISTRYINDEX);
        c->func[h] = luaL_ref(L, LUA_REGISTRYINDEX);
        installHook(c, h, true);
    }
    return 0;
}

int db_commit_hook(lua_State* L) { return setHook(L, CommitHook, 2); }
int db_rollback_hook(lua_State* L) { return setHook(L, RollbackHook, 2); }
int db_update_hook(lua_State* L) { return setHook(L, UpdateHook, 2); }
int db_trace(lua_State* L) { return setHook(L, TraceHook, 2); }
int db_busy_handler(lua_State* L) { return setHook(L, BusyHook, 2); }
int db_set_authorizer(lua_State* L) { return setHook(L, AuthorizerHook, 2); }

// db:progress_handler(n, func, udata): func every n virtual machine steps.
int db_progress_handler(lua_State* L)
{
    Database* d = checkDatabase(L, 1);
    const int steps = clampedInt(L, 2);
    setHook(L, ProgressHook, 3);
    Connection* c = d->connection;
    if (c->func[ProgressHook] != LUA_NOREF)
        sqlite3api().progress_handler(c->db, steps, progressHook, c);
    return 0;
}

// ---- functions, aggregates and collations ----

struct FunctionData
{
    Connection* connection;
    int func;     // the scalar function or the aggregate's step
    int final;    // the aggregate's final, or LUA_NOREF
    int userData; // ctx:user_data()
};

void destroyFunction(void* p)
{
    auto* f = static_cast<FunctionData*>(p);
    if (lua_State* L = f->connection->L) {
        luaL_unref(L, LUA_REGISTRYINDEX, f->func);
        luaL_unref(L, LUA_REGISTRYINDEX, f->final);
        luaL_unref(L, LUA_REGISTRYINDEX, f->userData);
    }
    delete f;
}

// An error in the function fails the statement with its message, as
// sqlite3_result_error reports it.
void failWith(sqlite3_context* context, Connection* c)
{
    size_t length = 0;
    const char* message = lua_tolstring(c->L, -1, &length);
    if (message)
        sqlite3api().result_error(context, message, length > INT_MAX ? INT_MAX : static_cast<int>(length));
    else
        sqlite3api().result_error(context, "error in a Lua function", -1);
    lua_pop(c->L, 1);
}

void callScalar(sqlite3_context* context, int argc, sqlite3_value** argv)
{
    auto* f = static_cast<FunctionData*>(sqlite3api().user_data(context));
    Connection* c = f->connection;
    Call call{Call::Function};
    call.func = f->func;
    call.data = f->userData;
    call.argc = argc;
    call.argv = argv;
    call.sqlContext = context;
    const bool ok = invoke(c, call, true);
    // The context object is bound to this call only.
    if (call.context)
        call.context->context = nullptr;
    if (!ok)
        failWith(context, c);
}

// The aggregate's context object, made at its first step and kept in the
// registry until its final.
int* aggregateSlot(sqlite3_context* context, bool make)
{
    return static_cast<int*>(sqlite3api().aggregate_context(context, make ? static_cast<int>(sizeof(int)) : 0));
}

int makeAggregateContext(lua_State* L)
{
    Call* call = static_cast<Call*>(lua_touserdata(L, 1));
    pushContext(L, nullptr, call->data, true);
    call->contextRef = luaL_ref(L, LUA_REGISTRYINDEX);
    return 0;
}

void callStep(sqlite3_context* context, int argc, sqlite3_value** argv)
{
    auto* f = static_cast<FunctionData*>(sqlite3api().user_data(context));
    Connection* c = f->connection;
    int* slot = aggregateSlot(context, true);
    if (!slot) {
        sqlite3api().result_error_nomem(context);
        return;
    }
    Call call{Call::Step};
    call.func = f->func;
    call.data = f->userData;
    if (*slot == 0) {
        // Zeroed by SQLite on the first step: no context object yet.
        if (lua_cpcall(c->L, makeAggregateContext, &call) != 0) {
            failWith(context, c);
            return;
        }
        *slot = call.contextRef + 1;
    }
    call.contextRef = *slot - 1;
    call.argc = argc;
    call.argv = argv;
    call.sqlContext = context;
    const bool ok = invoke(c, call, true);
    if (call.context) {
        call.context->context = nullptr;
        ++call.context->count;
    }
    if (!ok)
        failWith(context, c);
}

void callFinal(sqlite3_context* context)
{
    auto* f = static_cast<FunctionData*>(sqlite3api().user_data(context));
    Connection* c = f->connection;
    int* slot = aggregateSlot(context, false);
    Call call{Call::Final};
    call.func = f->final;
    call.data = f->userData;
    call.contextRef = slot && *slot ? *slot - 1 : LUA_NOREF;
    call.sqlContext = context;
    const bool ok = invoke(c, call, true);
    if (call.context) {
        call.context->context = nullptr;
        luaL_unref(c->L, LUA_REGISTRYINDEX, call.context->aggregateData);
        call.context->aggregateData = LUA_NOREF;
    }
    if (call.contextRef != LUA_NOREF)
        luaL_unref(c->L, LUA_REGISTRYINDEX, call.contextRef);
    if (!ok)
        failWith(context, c);
}

int createFunction(lua_State* L, bool aggregate)
{
    Database* d = checkDatabase(L, 1);
    const char* name = luaL_checkstring(L, 2);
    const int args = clampedInt(L, 3);
    luaL_checktype(L, 4, LUA_TFUNCTION);
    const int userDataIndex = aggregate ? 6 : 5;
    if (aggregate)
        luaL_checktype(L, 5, LUA_TFUNCTION);
    lua_settop(L, userDataIndex);
    auto* f = new FunctionData{d->connection, LUA_NOREF, LUA_NOREF, LUA_NOREF};
    f->userData = luaL_ref(L, LUA_REGISTRYINDEX);
    if (aggregate)
        f->final = luaL_ref(L, LUA_REGISTRYINDEX);
    f->func = luaL_ref(L, LUA_REGISTRYINDEX);
    // SQLite lets go of f (destroyFunction) also when this fails.
    const int code =
        sqlite3api().create_function_v2(d->db, name, args, SQLITE_UTF8, f, aggregate ? nullptr : callScalar,
                                        aggregate ? callStep : nullptr, aggregate ? callFinal : nullptr,
                                        destroyFunction);
    lua_pushboolean(L, code == SQLITE_OK);
    return 1;
}

int db_create_function(lua_State* L) { return createFunction(L, false); }
int db_create_aggregate(lua_State* L) { return createFunction(L, true); }

struct CollationData
{
    Connection* connection;
    int func;
};

// An error counts as equal.
int compareWith(void* p, int lengthA, const void* a, int lengthB, const void* b)
{
    auto* collation = static_cast<CollationData*>(p);
    Call call{Call::Collation};
    call.func = collation->func;
    call.args[0].text = lengthA > 0 ? static_cast<const char*>(a) : "";
    call.args[1].text = lengthB > 0 ? static_cast<const char*>(b) : "";
    call.lengths[0] = lengthA > 0 ? static_cast<size_t>(lengthA) : 0;
    call.lengths[1] = lengthB > 0 ? static_cast<size_t>(lengthB) : 0;
    if (!invoke(collation->connection, call) || !call.hasResult)
        return 0;
    return call.result < 0 ? -1 : call.result > 0 ? 1 : 0;
}

void destroyCollation(void* p)
{
    auto* collation = static_cast<CollationData*>(p);
    if (lua_State* L = collation->connection->L)
        luaL_unref(L, LUA_REGISTRYINDEX, collation->func);
    delete collation;
}

// db:create_collation(name, func): func(a, b) answers a negative number,
// zero or a positive one; nil removes the collation.
int db_create_collation(lua_State* L)
{
    Database* d = checkDatabase(L, 1);
    const char* name = luaL_checkstring(L, 2);
    if (lua_isnoneornil(L, 3)) {
        sqlite3api().create_collation_v2(d->db, name, SQLITE_UTF8, nullptr, nullptr, nullptr);
        return 0;
    }
    luaL_checktype(L, 3, LUA_TFUNCTION);
    lua_settop(L, 3);
    auto* collation = new CollationData{d->connection, luaL_ref(L, LUA_REGISTRYINDEX)};
    if (sqlite3api().create_collation_v2(d->db, name, SQLITE_UTF8, collation, compareWith, destroyCollation) !=
        SQLITE_OK)
        destroyCollation(collation);
    return 0;
}

// ---- the context of a function call ----

Context* checkContext(lua_State* L)
{
    auto* c = static_cast<Context*>(luaL_checkudata(L, 1, kContextMeta));
    if (!c->context)
        luaL_error(L, "attempt to use a function context outside its call");
    return c;
}

Context* checkAggregate(lua_State* L)
{
    Context* c = checkContext(L);
    if (!c->aggregate)
        luaL_error(L, "attempt to use aggregate data in a plain function");
    return c;
}

int ctx_user_data(lua_State* L)
{
    lua_rawgeti(L, LUA_REGISTRYINDEX, checkContext(L)->userData);
    return 1;
}

// ctx:aggregate_data() gives the value, ctx:aggregate_data(v) sets it.
int ctx_aggregate_data(lua_State* L)
{
    Context* c = checkAggregate(L);
    if (lua_gettop(L) >= 2) {
        lua_settop(L, 2);
        const int ref = luaL_ref(L, LUA_REGISTRYINDEX);
        luaL_unref(L, LUA_REGISTRYINDEX, c->aggregateData);
        c->aggregateData = ref;
        return 0;
    }
    lua_rawgeti(L, LUA_REGISTRYINDEX, c->aggregateData);
    return 1;
}

int ctx_aggregate_count(lua_State* L)
{
    lua_pushinteger(L, checkAggregate(L)->count);
    return 1;
}

// Numbers with an integral value go back as integers, as bound ones do.
void resultNumber(sqlite3_context* context, lua_Number n)
{
    if (n == std::floor(n) && n >= -9223372036854775808.0 && n < 9223372036854775808.0)
        sqlite3api().result_int64(context, static_cast<sqlite3_int64>(n));
    else
        sqlite3api().result_double(context, n);
}

int ctx_result(lua_State* L)
{
    Context* c = checkContext(L);
    switch (lua_type(L, 2)) {
    case LUA_TNONE:
    case LUA_TNIL:
        sqlite3api().result_null(c->context);
        break;
    case LUA_TBOOLEAN:
        sqlite3api().result_int(c->context, lua_toboolean(L, 2));
        break;
    case LUA_TNUMBER:
        resultNumber(c->context, lua_tonumber(L, 2));
        break;
    case LUA_TSTRING: {
        size_t length = 0;
        const char* text = lua_tolstring(L, 2, &length);
        sqlite3api().result_text64(c->context, text, length, SQLITE_TRANSIENT, SQLITE_UTF8);
        break;
    }
    default:
        return luaL_argerror(L, 2, "incompatible types");
    }
    return 0;
}

int ctx_result_null(lua_State* L)
{
    sqlite3api().result_null(checkContext(L)->context);
    return 0;
}

int ctx_result_number(lua_State* L)
{
    Context* c = checkContext(L);
    sqlite3api().result_double(c->context, luaL_checknumber(L, 2));
    return 0;
}

int ctx_result_int(lua_State* L)
{
    Context* c = checkContext(L);
    const lua_Number n = std::trunc(luaL_checknumber(L, 2));
    sqlite3api().result_int64(c->context, n >= -9223372036854775808.0 && n < 9223372036854775808.0
                                         ? static_cast<sqlite3_int64>(n)
                                         : (n > 0 ? INT64_MAX : INT64_MIN));
    return 0;
}

int ctx_result_text(lua_State* L)
{
    Context* c = checkContext(L);
    size_t length = 0;
    const char* text = luaL_checklstring(L, 2, &length);
    sqlite3api().result_text64(c->context, text, length, SQLITE_TRANSIENT, SQLITE_UTF8);
    return 0;
}

int ctx_result_blob(lua_State* L)
{
    Context* c = checkContext(L);
    size_t length = 0;
    const char* blob = luaL_checklstring(L, 2, &length);
    sqlite3api().result_blob64(c->context, blob, length, SQLITE_TRANSIENT);
    return 0;
}

int ctx_result_error(lua_State* L)
{
    Context* c = checkContext(L);
    size_t length = 0;
    const char* message = luaL_checklstring(L, 2, &length);
    sqlite3api().result_error(c->context, message, length > INT_MAX ? INT_MAX : static_cast<int>(length));
    return 0;
}

int ctx_tostring(lua_State* L)
{
    lua_pushfstring(L, "sqlite function context (%p)", lua_touserdata(L, 1));
    return 1;
}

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

// ---- database methods ----

// Methods that hand one SQLite call's integer result to the script.
template <int (*Sqlite3Api::*Call)(sqlite3*)>
int db_integer(lua_State* L)
{
    lua_pushinteger(L, (sqlite3api().*Call)(checkDatabase(L, 1)->db));
    return 1;
}

int db_exec(lua_State* L)
{
    Database* d = checkDatabase(L, 1);
    const char* sql = luaL_checkstring(L, 2);
    const bool hasCallback = !lua_isnoneornil(L, 3);
    if (hasCallback)
        luaL_checktype(L, 3, LUA_TFUNCTION);
    lua_settop(L, 4);
    ExecContext context{d->connection, LUA_NOREF, LUA_NOREF, false};
    if (hasCallback) {
        context.data = luaL_ref(L, LUA_REGISTRYINDEX);
        context.func = luaL_ref(L, LUA_REGISTRYINDEX);
    }
    const int code = sqlite3api().exec(d->db, sql, hasCallback ? execRow : nullptr, &context, nullptr);
    luaL_unref(L, LUA_REGISTRYINDEX, context.func);
    luaL_unref(L, LUA_REGISTRYINDEX, context.data);
    if (context.failed)
        return lua_error(L);
    lua_pushinteger(L, code);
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

// ---- statement methods ----

template <int (*Sqlite3Api::*Call)(sqlite3_stmt*)>
int vm_integer(lua_State* L)
{
    lua_pushinteger(L, (sqlite3api().*Call)(checkStatement(L, 1)->vm));
    return 1;
}

// Step and reset may run the database's callbacks, which may not use the
// statement meanwhile.
template <int (*Sqlite3Api::*Call)(sqlite3_stmt*)>
int vm_running(lua_State* L)
{
    Statement* s = checkStatement(L, 1);
    ++s->running;
    const int code = (sqlite3api().*Call)(s->vm);
    --s->running;
    lua_pushinteger(L, code);
    return 1;
}

int vm_finalize(lua_State* L)
{
    lua_pushinteger(L, finalizeStatement(checkStatement(L, 1)));
    return 1;
}

// A parameter number outside int's range answers RANGE, as SQLite does
// for one beyond the statement's.
int vm_bind(lua_State* L)
{
    Statement* s = checkStatement(L, 1);
    int parameter = 0;
    if (!toIndex(L, 2, &parameter)) {
        lua_pushinteger(L, SQLITE_RANGE);
        return 1;
    }
    lua_pushinteger(L, bindValue(L, s->vm, parameter, 3));
    return 1;
}

int vm_bind_blob(lua_State* L)
{
    Statement* s = checkStatement(L, 1);
    int parameter = 0;
    const bool inRange = toIndex(L, 2, &parameter);
    size_t length = 0;
    const char* blob = luaL_checklstring(L, 3, &length);
    lua_pushinteger(L, inRange ? sqlite3api().bind_blob64(s->vm, parameter, blob, length, SQLITE_TRANSIENT)
                               : SQLITE_RANGE);
    return 1;
}

int vm_bind_values(lua_State* L)
{
    Statement* s = checkStatement(L, 1);
    const int given = lua_gettop(L) - 1;
    const int wanted = sqlite3api().bind_parameter_count(s->vm);
    if (given != wanted)
        return luaL_error(L, "incorrect number of parameters to bind (%d given, %d to bind)", given, wanted);
    for (int i = 1; i <= given; ++i) {
        const int code = bindValue(L, s->vm, i, i + 1);
        if (code != SQLITE_OK) {
            lua_pushinteger(L, code);
            return 1;
        }
    }
    lua_pushinteger(L, SQLITE_OK);
    return 1;
}

// Named parameters (":name", "$name", "@name") take t.name, anonymous
// ones t[position].
int vm_bind_names(lua_State* L)
{
    Statement* s = checkStatement(L, 1);
    luaL_checktype(L, 2, LUA_TTABLE);
    const int count = sqlite3api().bind_parameter_count(s->vm);
    for (int i = 1; i <= count; ++i) {
        const char* name = sqlite3api().bind_parameter_name(s->vm, i);
        if (name && (name[0] == ':' || name[0] == '$' || name[0] == '@'))
            lua_getfield(L, 2, name + 1);
        else
            lua_rawgeti(L, 2, i);
        const int code = bindValue(L, s->vm, i, -1);
        lua_pop(L, 1);
        if (code != SQLITE_OK) {
            lua_pushinteger(L, code);
            return 1;
        }
    }
    lua_pushinteger(L, SQLITE_OK);
    return 1;
}

int vm_bind_parameter_name(lua_State* L)
{
    Statement* s = checkStatement(L, 1);
    int parameter = 0;
    pushOptString(L, toIndex(L, 2, &parameter) ? sqlite3api().bind_parameter_name(s->vm, parameter) : nullptr);
    return 1;
}

int vm_get_value(lua_State* L)
{
    Statement* s = checkStatement(L, 1);
    pushColumn(L, s->vm, checkColumn(L, s->vm, 2));
    return 1;
}

int vm_get_name(lua_State* L)
{
    Statement* s = checkStatement(L, 1);
    lua_pushstring(L, sqlite3api().column_name(s->vm, checkColumn(L, s->vm, 2)));
    return 1;
}

int vm_get_type(lua_State* L)
{
    Statement* s = checkStatement(L, 1);
    pushOptString(L, sqlite3api().column_decltype(s->vm, checkColumn(L, s->vm, 2)));
    return 1;
}

enum ColumnPart { Values, Names, Types };

void pushColumnPart(lua_State* L, sqlite3_stmt* vm, int column, ColumnPart part)
{
    if (part == Values)
        pushColumn(L, vm, column);
    else if (part == Names)
        lua_pushstring(L, sqlite3api().column_name(vm, column));
    else
        pushOptString(L, sqlite3api().column_decltype(vm, column));
}

// get_values, get_names, get_types: a table from 1.
int columnTable(lua_State* L, ColumnPart part)
{
    sqlite3_stmt* vm = checkStatement(L, 1)->vm;
    const int columns = sqlite3api().column_count(vm);
    lua_createtable(L, columns, 0);
    for (int i = 0; i < columns; ++i) {
        pushColumnPart(L, vm, i, part);
        lua_rawseti(L, -2, i + 1);
    }
    return 1;
}

// get_uvalues, get_unames, get_utypes: the values themselves.
int columnValues(lua_State* L, ColumnPart part)
{
    sqlite3_stmt* vm = checkStatement(L, 1)->vm;
    const int columns = sqlite3api().column_count(vm);
    luaL_checkstack(L, columns, "too many columns");
    for (int i = 0; i < columns; ++i)
        pushColumnPart(L, vm, i, part);
    return columns;
}

// get_named_values, get_named_types: a table by column name.
int columnNamed(lua_State* L, ColumnPart part)
{
    sqlite3_stmt* vm = checkStatement(L, 1)->vm;
    const int columns = sqlite3api().column_count(vm);
    lua_createtable(L, 0, columns);
    for (int i = 0; i < columns; ++i) {
        pushColumnPart(L, vm, i, part);
        lua_setfield(L, -2, sqlite3api().column_name(vm, i));
    }
    return 1;
}

int vm_get_values(lua_State* L) { return columnTable(L, Values); }
int vm_get_names(lua_State* L) { return columnTable(L, Names); }
int vm_get_types(lua_State* L) { return columnTable(L, Types); }
int vm_get_uvalues(lua_State* L) { return columnValues(L, Values); }
int vm_get_unames(lua_State* L) { return columnValues(L, Names); }
int vm_get_utypes(lua_State* L) { return columnValues(L, Types); }
int vm_get_named_values(lua_State* L) { return columnNamed(L, Values); }
int vm_get_named_types(lua_State* L) { return columnNamed(L, Types); }

int vm_nrows(lua_State* L) { return statementRows(L, Named); }
int vm_rows(lua_State* L) { return statementRows(L, Numbered); }
int vm_urows(lua_State* L) { return statementRows(L, Unpacked); }

int vm_last_insert_rowid(lua_State* L)
{
    sqlite3_stmt* vm = checkStatement(L, 1)->vm;
    lua_pushnumber(L, static_cast<lua_Number>(sqlite3api().last_insert_rowid(sqlite3api().db_handle(vm))));
    return 1;
}


const luaL_Reg databaseMethods[] = {
    {"isopen", handle_isopen<DatabaseKind>},
    {"close", handle_release<DatabaseKind>},
    {"close_vm", db_close_vm},
    {"exec", db_exec},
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

const luaL_Reg statementMethods[] = {
    {"isopen", handle_isopen<StatementKind>},
    {"finalize", vm_finalize},
    {"step", vm_running<&Sqlite3Api::step>},
    {"reset", vm_running<&Sqlite3Api::reset>},
    {"bind", vm_bind},
    {"bind_blob", vm_bind_blob},
    {"bind_values", vm_bind_values},
    {"bind_names", vm_bind_names},
    {"bind_parameter_count", vm_integer<&Sqlite3Api::bind_parameter_count>},
    {"bind_parameter_name", vm_bind_parameter_name},
    {"columns", vm_integer<&Sqlite3Api::column_count>},
    {"get_value", vm_get_value},
    {"get_name", vm_get_name},
    {"get_type", vm_get_type},
    {"get_values", vm_get_values},
    {"get_names", vm_get_names},
    {"get_types", vm_get_types},
    {"get_uvalues", vm_get_uvalues},
    {"get_unames", vm_get_unames},
    {"get_utypes", vm_get_utypes},
    {"get_named_values", vm_get_named_values},
    {"get_named_types", vm_get_named_types},
    {"nrows", vm_nrows},
    {"rows", vm_rows},
    {"urows", vm_urows},
    {"last_insert_rowid", vm_last_insert_rowid},
    // the names of earlier versions of the library
    {"idata", vm_get_values},
    {"inames", vm_get_names},
    {"itypes", vm_get_types},
    {"data", vm_get_named_values},
    {"type", vm_get_named_types},
    {"__tostring", handle_tostring<StatementKind>},
    {nullptr, nullptr},
};

const luaL_Reg contextMethods[] = {
    {"user_data", ctx_user_data},
    {"aggregate_data", ctx_aggregate_data},
    {"aggregate_count", ctx_aggregate_count},
    {"result", ctx_result},
    {"result_null", ctx_result_null},
    {"result_number", ctx_result_number},
    {"result_double", ctx_result_number},
    {"result_int", ctx_result_int},
    {"result_text", ctx_result_text},
    {"result_blob", ctx_result_blob},
    {"result_error", ctx_result_error},
    {"__tostring", ctx_tostring},
    {nullptr, nullptr},
};

const luaL_Reg backupMethods[] = {
    {"isopen", handle_isopen<BackupKind>},
    {"step", bu_step},
    {"remaining", bu_remaining},
    {"pagecount", bu_pagecount},
    {"finish", handle_release<BackupKind>},
    {"__tostring", handle_tostring<BackupKind>},
    {nullptr, nullptr},
};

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
