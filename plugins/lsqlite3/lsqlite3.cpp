#include "lsqlite3.h"

#include <sqlite3.h>

#include <cmath>
#include <iterator>
#include <string>

#include "gpath.h"
#include "pluginutil.h"

namespace {

constexpr const char* kDatabaseMeta = ":sqlite3:";
constexpr const char* kStatementMeta = ":sqlite3:vm";

struct Statement;

struct Database
{
    sqlite3* db;
    Statement* statements; // the open ones, finalized when the database closes
};

struct Statement
{
    sqlite3_stmt* vm;
    Database* database;
    Statement* prev;
    Statement* next;
    bool temp; // made by a database iterator: finalized when the rows end
};

// ---- lifetime ----

int finalizeStatement(Statement* s)
{
    if (!s->vm)
        return SQLITE_OK;
    const int code = sqlite3_finalize(s->vm);
    s->vm = nullptr;
    if (s->prev)
        s->prev->next = s->next;
    else if (s->database)
        s->database->statements = s->next;
    if (s->next)
        s->next->prev = s->prev;
    s->prev = s->next = nullptr;
    return code;
}

int closeDatabase(Database* d)
{
    if (!d->db)
        return SQLITE_OK;
    while (d->statements)
        finalizeStatement(d->statements);
    // The _v2 close defers to the last statement of a still running exec.
    const int code = sqlite3_close_v2(d->db);
    d->db = nullptr;
    return code;
}

// What the two handle classes share: their metatable, how they read in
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
    return checkHandle<DatabaseKind>(L, index);
}

Statement* checkStatement(lua_State* L, int index)
{
    return checkHandle<StatementKind>(L, index);
}

template <class Kind>
int handle_isopen(lua_State* L)
{
    lua_pushboolean(L, Kind::isOpen(toHandle<Kind>(L, 1)));
    return 1;
}

// db:close(), stmt:finalize(): the result code.
template <class Kind>
int handle_release(lua_State* L)
{
    lua_pushinteger(L, Kind::release(checkHandle<Kind>(L, 1)));
    return 1;
}

template <class Kind>
int handle_gc(lua_State* L)
{
    Kind::release(toHandle<Kind>(L, 1));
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
    *s = Statement{nullptr, nullptr, nullptr, nullptr, temp};
    luaL_getmetatable(L, kStatementMeta);
    lua_setmetatable(L, -2);
    // The statement keeps its database alive.
    lua_createtable(L, 1, 0);
    lua_pushvalue(L, dbIndex);
    lua_rawseti(L, -2, 1);
    lua_setfenv(L, -2);

    if (sqlite3_prepare_v2(d->db, sql, static_cast<int>(length), &s->vm, tail) != SQLITE_OK || !s->vm) {
        if (s->vm)
            sqlite3_finalize(s->vm);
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

// ---- values ----

// Numbers with an integral value that fits go in as integers, so that text
// made from them reads "3", not "3.0".
int bindValue(lua_State* L, sqlite3_stmt* vm, int parameter, int index)
{
    switch (lua_type(L, index)) {
    case LUA_TNONE:
    case LUA_TNIL:
        return sqlite3_bind_null(vm, parameter);
    case LUA_TBOOLEAN:
        return sqlite3_bind_int(vm, parameter, lua_toboolean(L, index) ? 1 : 0);
    case LUA_TNUMBER: {
        const lua_Number n = lua_tonumber(L, index);
        if (n == std::floor(n) && n >= -9223372036854775808.0 && n < 9223372036854775808.0)
            return sqlite3_bind_int64(vm, parameter, static_cast<sqlite3_int64>(n));
        return sqlite3_bind_double(vm, parameter, n);
    }
    case LUA_TSTRING: {
        size_t length = 0;
        const char* text = lua_tolstring(L, index, &length);
        return sqlite3_bind_text64(vm, parameter, text, length, SQLITE_TRANSIENT, SQLITE_UTF8);
    }
    default:
        return luaL_argerror(L, index, "incompatible types");
    }
}

void pushColumn(lua_State* L, sqlite3_stmt* vm, int column)
{
    switch (sqlite3_column_type(vm, column)) {
    case SQLITE_INTEGER:
        lua_pushnumber(L, static_cast<lua_Number>(sqlite3_column_int64(vm, column)));
        break;
    case SQLITE_FLOAT:
        lua_pushnumber(L, sqlite3_column_double(vm, column));
        break;
    case SQLITE_TEXT: {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(vm, column));
        lua_pushlstring(L, text ? text : "", static_cast<size_t>(sqlite3_column_bytes(vm, column)));
        break;
    }
    case SQLITE_BLOB: {
        const auto* blob = static_cast<const char*>(sqlite3_column_blob(vm, column));
        lua_pushlstring(L, blob ? blob : "", static_cast<size_t>(sqlite3_column_bytes(vm, column)));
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

int checkColumn(lua_State* L, sqlite3_stmt* vm, int index)
{
    const int column = luaL_checkint(L, index);
    luaL_argcheck(L, column >= 0 && column < sqlite3_column_count(vm), index, "column index out of range");
    return column;
}

// ---- rows ----

enum RowShape { Named, Numbered, Unpacked };

// What one row becomes: a table by column name, a table by column number
// (from 1), or the values themselves.
int pushRow(lua_State* L, sqlite3_stmt* vm, RowShape shape)
{
    const int columns = sqlite3_column_count(vm);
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
            lua_setfield(L, -2, sqlite3_column_name(vm, i));
    }
    return 1;
}

// The iterator of the for loops: (statement, control) -> next row or nothing.
int nextRow(lua_State* L, RowShape shape)
{
    Statement* s = checkStatement(L, 1);
    const int code = sqlite3_step(s->vm);
    if (code == SQLITE_ROW)
        return pushRow(L, s->vm, shape);
    if (code == SQLITE_DONE) {
        if (s->temp)
            finalizeStatement(s);
        else
            sqlite3_reset(s->vm);
        return 0;
    }
    const std::string message = sqlite3_errmsg(sqlite3_db_handle(s->vm));
    if (s->temp)
        finalizeStatement(s);
    else
        sqlite3_reset(s->vm);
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
        return luaL_error(L, "%s", sqlite3_errmsg(d->db));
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

struct ExecCall
{
    int columns;
    char** values;
    char** names;
};

// Runs under lua_pcall with (row, func, data): a Lua error must not unwind
// through SQLite.
int execRowCall(lua_State* L)
{
    const auto* call = static_cast<const ExecCall*>(lua_touserdata(L, 1));
    lua_pushvalue(L, 2);
    lua_pushvalue(L, 3);
    lua_pushinteger(L, call->columns);
    lua_createtable(L, call->columns, 0);
    lua_createtable(L, call->columns, 0);
    for (int i = 0; i < call->columns; ++i) {
        pushOptString(L, call->values[i]);
        lua_rawseti(L, -3, i + 1);
        lua_pushstring(L, call->names[i]);
        lua_rawseti(L, -2, i + 1);
    }
    lua_call(L, 4, 1);
    return 1;
}

struct ExecContext
{
    lua_State* L;
    int func;
    int data;
    bool failed;
};

// A non-zero number from the callback stops the query. A Lua error stops it
// too and stays on the stack for exec to raise once SQLite has returned.
int execRow(void* p, int columns, char** values, char** names)
{
    auto* context = static_cast<ExecContext*>(p);
    lua_State* L = context->L;
    ExecCall call{columns, values, names};
    lua_pushcfunction(L, execRowCall);
    lua_pushlightuserdata(L, &call);
    lua_pushvalue(L, context->func);
    lua_pushvalue(L, context->data);
    if (lua_pcall(L, 3, 1, 0) != 0) {
        context->failed = true;
        return 1;
    }
    const bool stop = lua_type(L, -1) == LUA_TNUMBER && lua_tonumber(L, -1) != 0;
    lua_pop(L, 1);
    return stop ? 1 : 0;
}

// ---- module functions ----

int lsqlite_open(lua_State* L)
{
    const char* name = luaL_checkstring(L, 1);
    const int flags = luaL_optint(L, 2, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    // Drive paths ("|D|save.db") resolve like the engine's other files.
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
    auto* d = static_cast<Database*>(lua_newuserdata(L, sizeof(Database)));
    *d = Database{nullptr, nullptr};
    luaL_getmetatable(L, kDatabaseMeta);
    lua_setmetatable(L, -2);
    const int code = sqlite3_open_v2(path.c_str(), &d->db, flags, nullptr);
    if (code != SQLITE_OK) {
        lua_pushnil(L);
        lua_pushinteger(L, d->db ? sqlite3_errcode(d->db) : code);
        lua_pushstring(L, d->db ? sqlite3_errmsg(d->db) : sqlite3_errstr(code));
        closeDatabase(d);
        return 3;
    }
    return 1;
}

int lsqlite_open_memory(lua_State* L)
{
    lua_settop(L, 0);
    lua_pushliteral(L, ":memory:");
    return lsqlite_open(L);
}

int lsqlite_complete(lua_State* L)
{
    lua_pushboolean(L, sqlite3_complete(luaL_checkstring(L, 1)));
    return 1;
}

int lsqlite_version(lua_State* L)
{
    lua_pushstring(L, sqlite3_libversion());
    return 1;
}

// ---- database methods ----

// Methods that hand one SQLite call's integer result to the script.
template <int (*Call)(sqlite3*)>
int db_integer(lua_State* L)
{
    lua_pushinteger(L, Call(checkDatabase(L, 1)->db));
    return 1;
}

template <int (*Call)(sqlite3_stmt*)>
int vm_integer(lua_State* L)
{
    lua_pushinteger(L, Call(checkStatement(L, 1)->vm));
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
    ExecContext context{L, 3, 4, false};
    const int code = sqlite3_exec(d->db, sql, hasCallback ? execRow : nullptr, &context, nullptr);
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
        lua_pushinteger(L, sqlite3_errcode(d->db));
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
    lua_pushstring(L, sqlite3_errmsg(checkDatabase(L, 1)->db));
    return 1;
}

int db_last_insert_rowid(lua_State* L)
{
    lua_pushnumber(L, static_cast<lua_Number>(sqlite3_last_insert_rowid(checkDatabase(L, 1)->db)));
    return 1;
}

int db_busy_timeout(lua_State* L)
{
    Database* d = checkDatabase(L, 1);
    lua_pushinteger(L, sqlite3_busy_timeout(d->db, luaL_checkint(L, 2)));
    return 1;
}

// ---- statement methods ----

int vm_bind(lua_State* L)
{
    Statement* s = checkStatement(L, 1);
    const int parameter = luaL_checkint(L, 2);
    lua_pushinteger(L, bindValue(L, s->vm, parameter, 3));
    return 1;
}

int vm_bind_blob(lua_State* L)
{
    Statement* s = checkStatement(L, 1);
    const int parameter = luaL_checkint(L, 2);
    size_t length = 0;
    const char* blob = luaL_checklstring(L, 3, &length);
    lua_pushinteger(L, sqlite3_bind_blob64(s->vm, parameter, blob, length, SQLITE_TRANSIENT));
    return 1;
}

int vm_bind_values(lua_State* L)
{
    Statement* s = checkStatement(L, 1);
    const int given = lua_gettop(L) - 1;
    const int wanted = sqlite3_bind_parameter_count(s->vm);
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
    const int count = sqlite3_bind_parameter_count(s->vm);
    for (int i = 1; i <= count; ++i) {
        const char* name = sqlite3_bind_parameter_name(s->vm, i);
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
    pushOptString(L, sqlite3_bind_parameter_name(s->vm, luaL_checkint(L, 2)));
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
    lua_pushstring(L, sqlite3_column_name(s->vm, checkColumn(L, s->vm, 2)));
    return 1;
}

int vm_get_type(lua_State* L)
{
    Statement* s = checkStatement(L, 1);
    pushOptString(L, sqlite3_column_decltype(s->vm, checkColumn(L, s->vm, 2)));
    return 1;
}

enum ColumnPart { Values, Names, Types };

void pushColumnPart(lua_State* L, sqlite3_stmt* vm, int column, ColumnPart part)
{
    if (part == Values)
        pushColumn(L, vm, column);
    else if (part == Names)
        lua_pushstring(L, sqlite3_column_name(vm, column));
    else
        pushOptString(L, sqlite3_column_decltype(vm, column));
}

// get_values, get_names, get_types: a table from 1.
int columnTable(lua_State* L, ColumnPart part)
{
    sqlite3_stmt* vm = checkStatement(L, 1)->vm;
    const int columns = sqlite3_column_count(vm);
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
    const int columns = sqlite3_column_count(vm);
    luaL_checkstack(L, columns, "too many columns");
    for (int i = 0; i < columns; ++i)
        pushColumnPart(L, vm, i, part);
    return columns;
}

// get_named_values, get_named_types: a table by column name.
int columnNamed(lua_State* L, ColumnPart part)
{
    sqlite3_stmt* vm = checkStatement(L, 1)->vm;
    const int columns = sqlite3_column_count(vm);
    lua_createtable(L, 0, columns);
    for (int i = 0; i < columns; ++i) {
        pushColumnPart(L, vm, i, part);
        lua_setfield(L, -2, sqlite3_column_name(vm, i));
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
    lua_pushnumber(L, static_cast<lua_Number>(sqlite3_last_insert_rowid(sqlite3_db_handle(vm))));
    return 1;
}

const luaL_Reg databaseMethods[] = {
    {"isopen", handle_isopen<DatabaseKind>},
    {"close", handle_release<DatabaseKind>},
    {"exec", db_exec},
    {"prepare", db_prepare},
    {"nrows", db_nrows},
    {"rows", db_rows},
    {"urows", db_urows},
    {"errcode", db_integer<sqlite3_errcode>},
    {"error_code", db_integer<sqlite3_errcode>},
    {"errmsg", db_errmsg},
    {"error_message", db_errmsg},
    {"changes", db_integer<sqlite3_changes>},
    {"total_changes", db_integer<sqlite3_total_changes>},
    {"last_insert_rowid", db_last_insert_rowid},
    {"busy_timeout", db_busy_timeout},
    {"__gc", handle_gc<DatabaseKind>},
    {"__tostring", handle_tostring<DatabaseKind>},
    {nullptr, nullptr},
};

const luaL_Reg statementMethods[] = {
    {"isopen", handle_isopen<StatementKind>},
    {"finalize", handle_release<StatementKind>},
    {"step", vm_integer<sqlite3_step>},
    {"reset", vm_integer<sqlite3_reset>},
    {"bind", vm_bind},
    {"bind_blob", vm_bind_blob},
    {"bind_values", vm_bind_values},
    {"bind_names", vm_bind_names},
    {"bind_parameter_count", vm_integer<sqlite3_bind_parameter_count>},
    {"bind_parameter_name", vm_bind_parameter_name},
    {"columns", vm_integer<sqlite3_column_count>},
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
    {"__gc", handle_gc<StatementKind>},
    {"__tostring", handle_tostring<StatementKind>},
    {nullptr, nullptr},
};

const luaL_Reg moduleFunctions[] = {
    {"open", lsqlite_open},
    {"open_memory", lsqlite_open_memory},
    {"complete", lsqlite_complete},
    {"version", lsqlite_version},
    {nullptr, nullptr},
};

void newClass(lua_State* L, const char* name, const luaL_Reg* methods)
{
    luaL_newmetatable(L, name);
    luaL_register(L, nullptr, methods);
    lua_pushvalue(L, -1);
    lua_setfield(L, -2, "__index");
    // Scripts cannot reach or replace the metatable that the class check trusts.
    lua_pushboolean(L, 0);
    lua_setfield(L, -2, "__metatable");
    lua_pop(L, 1);
}

} // namespace

int luaopen_lsqlite3(lua_State* L)
{
    newClass(L, kDatabaseMeta, databaseMethods);
    newClass(L, kStatementMeta, statementMethods);

    lua_newtable(L);
    luaL_register(L, nullptr, moduleFunctions);
    static const struct { const char* name; int value; } constants[] = {
        {"OK", SQLITE_OK}, {"ERROR", SQLITE_ERROR}, {"INTERNAL", SQLITE_INTERNAL}, {"PERM", SQLITE_PERM},
        {"ABORT", SQLITE_ABORT}, {"BUSY", SQLITE_BUSY}, {"LOCKED", SQLITE_LOCKED}, {"NOMEM", SQLITE_NOMEM},
        {"READONLY", SQLITE_READONLY}, {"INTERRUPT", SQLITE_INTERRUPT}, {"IOERR", SQLITE_IOERR},
        {"CORRUPT", SQLITE_CORRUPT}, {"NOTFOUND", SQLITE_NOTFOUND}, {"FULL", SQLITE_FULL},
        {"CANTOPEN", SQLITE_CANTOPEN}, {"PROTOCOL", SQLITE_PROTOCOL}, {"EMPTY", SQLITE_EMPTY},
        {"SCHEMA", SQLITE_SCHEMA}, {"TOOBIG", SQLITE_TOOBIG}, {"CONSTRAINT", SQLITE_CONSTRAINT},
        {"MISMATCH", SQLITE_MISMATCH}, {"MISUSE", SQLITE_MISUSE}, {"NOLFS", SQLITE_NOLFS},
        {"FORMAT", SQLITE_FORMAT}, {"RANGE", SQLITE_RANGE}, {"NOTADB", SQLITE_NOTADB},
        {"ROW", SQLITE_ROW}, {"DONE", SQLITE_DONE},
        {"OPEN_READONLY", SQLITE_OPEN_READONLY}, {"OPEN_READWRITE", SQLITE_OPEN_READWRITE},
        {"OPEN_CREATE", SQLITE_OPEN_CREATE},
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
