/*
 * Prepares statements, binds Lua values to their parameters and reads their result columns back as
 * Lua values, for the statement methods and the for-loop iterators of databases and statements.
 * prepareStatement creates the userdata, gives it the statement metatable and an environment table
 * holding its database, and links it into that database's list of open statements. bindValue and
 * pushColumn convert values between Lua and SQLite; every bind and column method goes through
 * them. Every call to step goes through nextRow or vm_running, which raise the statement's running
 * count around it so that callbacks can tell the statement is busy.
 */
#include "lsqlite3internal.h"


namespace lsqlite3 {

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

    // prepare_v2 takes an int byte count, so longer text is cut to its first INT_MAX bytes.
    if (length > INT_MAX)
        length = INT_MAX;
    // A success code with a null vm, which SQLite gives for text holding only whitespace or
    // comments, counts as a failure here too, so a returned statement always has a vm.
    if (sqlite3api().prepare_v2(d->db, sql, static_cast<int>(length), &s->vm, tail) != SQLITE_OK || !s->vm) {
        if (s->vm)
            sqlite3api().finalize(s->vm);
        s->vm = nullptr;
        // Drops the new userdata so that on failure the stack is as it was before the call.
        lua_pop(L, 1);
        return nullptr;
    }
    // Pushed at the head of the database's doubly linked list; the head's prev stays null.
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
        return sqlite3api().bind_null(vm, parameter);
    case LUA_TBOOLEAN:
        return sqlite3api().bind_int(vm, parameter, lua_toboolean(L, index) ? 1 : 0);
    case LUA_TNUMBER: {
        const lua_Number n = lua_tonumber(L, index);
        // The upper bound is exclusive because 2^63 does not fit in int64, and the cast is only
        // defined in range. For example 3.0 binds as integer 3, while 2.5, 1e19, inf and NaN
        // (which fails n == floor(n)) bind as doubles.
        if (n == std::floor(n) && n >= -9223372036854775808.0 && n < 9223372036854775808.0)
            return sqlite3api().bind_int64(vm, parameter, static_cast<sqlite3_int64>(n));
        return sqlite3api().bind_double(vm, parameter, n);
    }
    case LUA_TSTRING: {
        size_t length = 0;
        const char* text = lua_tolstring(L, index, &length);
        // SQLITE_TRANSIENT makes SQLite copy the bytes, so the Lua string may be collected
        // afterwards.
        return sqlite3api().bind_text64(vm, parameter, text, length, SQLITE_TRANSIENT, SQLITE_UTF8);
    }
    default:
        // Tables, functions, userdata and threads cannot be bound; the error names the stack index
        // that was passed in.
        return luaL_argerror(L, index, "incompatible types");
    }
}

void pushColumn(lua_State* L, sqlite3_stmt* vm, int column)
{
    switch (sqlite3api().column_type(vm, column)) {
    case SQLITE_INTEGER:
        // The int64 becomes a lua_Number, so integers beyond 2^53 come back rounded.
        lua_pushnumber(L, static_cast<lua_Number>(sqlite3api().column_int64(vm, column)));
        break;
    case SQLITE_FLOAT:
        lua_pushnumber(L, sqlite3api().column_double(vm, column));
        break;
    case SQLITE_TEXT: {
        const auto* text = reinterpret_cast<const char*>(sqlite3api().column_text(vm, column));
        // The text is read before its byte count, and a null pointer with zero bytes becomes ""
        // rather than nil.
        lua_pushlstring(L, text ? text : "", static_cast<size_t>(sqlite3api().column_bytes(vm, column)));
        break;
    }
    case SQLITE_BLOB: {
        const auto* blob = static_cast<const char*>(sqlite3api().column_blob(vm, column));
        lua_pushlstring(L, blob ? blob : "", static_cast<size_t>(sqlite3api().column_bytes(vm, column)));
        break;
    }
    // Only SQLITE_NULL remains here, pushed as nil.
    default:
        lua_pushnil(L);
        break;
    }
}

// Columns count from 0 here. With 3 columns, index 3 or -1 raises the argument error, as does a
// number outside int's range.
int checkColumn(lua_State* L, sqlite3_stmt* vm, int index)
{
    int column = -1;
    luaL_argcheck(L, toIndex(L, index, &column) && column >= 0 && column < sqlite3api().column_count(vm), index,
                  "column index out of range");
    return column;
}

// ---- rows ----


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
    // In the Named shape, two columns with the same name leave only the later column's value in
    // the table.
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
    // The count is raised only for the duration of step, so callbacks run by step see the
    // statement as busy.
    ++s->running;
    const int code = sqlite3api().step(s->vm);
    --s->running;
    if (code == SQLITE_ROW)
        return pushRow(L, s->vm, shape);
    if (code == SQLITE_DONE) {
        // A loop's own statement is finalized when its rows end, while a user's statement is reset
        // so it can be stepped again.
        if (s->temp)
            finalizeStatement(s);
        else
            sqlite3api().reset(s->vm);
        return 0;
    }
    // The message is copied before the reset or finalize that follows, since those can change the
    // connection's message; the copy also keeps luaL_error's text independent of SQLite's buffer.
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
    // Extra arguments are dropped so that prepareStatement pushes the statement at index 3.
    lua_settop(L, 2);
    // A null tail means only the first statement of sql runs and any text after it is ignored.
    if (!prepareStatement(L, 1, sql, length, true, nullptr))
        return luaL_error(L, "%s", sqlite3api().errmsg(d->db));
    lua_pushcfunction(L, rowIterator(shape));
    // Moves the iterator below the statement, giving the generic for its function, its state and a
    // nil control value.
    lua_insert(L, -2);
    lua_pushnil(L);
    return 3;
}

// Unlike databaseRows, this iterates an existing statement that is not temp, so the statement
// survives the loop and is reset at its end.
int statementRows(lua_State* L, RowShape shape)
{
    checkStatement(L, 1);
    lua_pushcfunction(L, rowIterator(shape));
    lua_pushvalue(L, 1);
    lua_pushnil(L);
    return 3;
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
    // The raw result code is returned to Lua, so a failing step or reset raises nothing.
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
    // A missing third argument is LUA_TNONE and binds NULL.
    lua_pushinteger(L, bindValue(L, s->vm, parameter, 3));
    return 1;
}

int vm_bind_blob(lua_State* L)
{
    Statement* s = checkStatement(L, 1);
    int parameter = 0;
    // The blob argument is still checked when the number is out of range, so a wrong type raises
    // an error either way; luaL_checklstring also accepts numbers.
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
    // Binding demands an exact count: for "?, ?" with three values this raises "(3 given, 2 to
    // bind)".
    if (given != wanted)
        return luaL_error(L, "incorrect number of parameters to bind (%d given, %d to bind)", given, wanted);
    for (int i = 1; i <= given; ++i) {
        const int code = bindValue(L, s->vm, i, i + 1);
        // Binding stops at the first failure and returns its code; the parameters before it stay
        // bound.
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
        // The prefix character is skipped, so ":id" reads t.id. Names like "?5" and anonymous
        // parameters (null name) fall back to t[i], and a missing key binds NULL.
        if (name && (name[0] == ':' || name[0] == '$' || name[0] == '@'))
            lua_getfield(L, 2, name + 1);
        else
            lua_rawgeti(L, 2, i);
        // -1 is the value just fetched from the table; it is popped right after binding.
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
    // An index outside int's range yields nil, as does an index with no named parameter.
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
    // The declared type is null for expression columns, giving nil.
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
    // The rowid is read from the statement's connection, so it reflects that connection's last
    // insert, not necessarily this statement's, and it comes back as a lua_Number.
    lua_pushnumber(L, static_cast<lua_Number>(sqlite3api().last_insert_rowid(sqlite3api().db_handle(vm))));
    return 1;
}

// The aliases near the end point at the same functions as their longer names, so the two spellings
// always behave alike.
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

} // namespace lsqlite3
