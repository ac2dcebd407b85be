/*
 * Runs the Lua callbacks that SQLite makes: exec rows, connection hooks, scalar functions,
 * aggregate steps and finals, and collations. Each caller fills a Call record and passes it to
 * invoke, which runs runCall under lua_cpcall on the connection's current Lua thread. runCall
 * pushes the registered function and its arguments by kind, then stores the truth and numeric
 * value of the single result back in the record. The setters keep a function and its user value as
 * registry references on the Connection and install or remove the matching SQLite hook.
 */
#include "lsqlite3internal.h"


namespace lsqlite3 {

// Integers and floats become Lua numbers, text and blobs become strings of the reported byte
// length (empty when SQLite gives a null pointer), and NULL or any other type becomes nil.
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

// The new context object is left on top of the stack, with no aggregate data and a zero step
// count; the caller must reference it or keep it there.
Context* pushContext(lua_State* L, sqlite3_context* sc, int userData, bool aggregate)
{
    auto* c = static_cast<Context*>(lua_newuserdata(L, sizeof(Context)));
    *c = Context{sc, userData, LUA_NOREF, 0, aggregate};
    luaL_getmetatable(L, kContextMeta);
    lua_setmetatable(L, -2);
    return c;
}

// The protected body of invoke: its only argument is the Call as a light userdata, so the stack is
// cleared before the registered function and its arguments are pushed.
int runCall(lua_State* L)
{
    Call* call = static_cast<Call*>(lua_touserdata(L, 1));
    lua_settop(L, 0);
    luaL_checkstack(L, call->argc + 8, "too many arguments");
    lua_rawgeti(L, LUA_REGISTRYINDEX, call->func);
    int n = 0;
    switch (call->kind) {
    // Exec callbacks get the user value, the column count and two tables indexed from 1, one of
    // column values and one of column names.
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
        // An aggregate's step and final reuse the context object kept in the registry; a scalar
        // call, or a final with no step before it, gets a new one, marked aggregate except for
        // Function.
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
    // One result is kept: hasResult holds only for a number, while truth follows Lua's rules, so
    // returning 0 counts as true and returning nothing, nil or false as false.
    lua_call(L, n, 1);
    call->truth = lua_toboolean(L, -1);
    call->hasResult = lua_type(L, -1) == LUA_TNUMBER;
    call->result = lua_tonumber(L, -1);
    return 0;
}

// Runs the call on the connection's current thread. False on a Lua error,
// whose value is left on the stack when keepError is set (popped otherwise).
bool invoke(Connection* c, Call& call, bool keepError)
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
    // Returning 1 makes SQLite abort the exec; the kept error value is then rethrown by db_exec.
    if (!invoke(context->connection, call, true)) {
        context->failed = true;
        return 1;
    }
    // Example: a callback returning 1 or -2 stops the query; 0, nil, true or a string lets it go
    // on.
    return call.hasResult && call.result != 0 ? 1 : 0;
}

// ---- hooks ----

Connection* hookConnection(void* p)
{
    return static_cast<Connection*>(p);
}

// The hook's own arguments are added by the caller and are pushed after the user value.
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

// The script gets (udata, op, database, table, rowid), with op being SQLite's action code and
// rowid converted to a Lua number.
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
    // A result that is not a number decides by truth: nothing, nil or false allow, anything else
    // denies; a number other than OK or IGNORE, such as 7, denies.
    if (!call.hasResult)
        return call.truth ? SQLITE_DENY : SQLITE_OK;
    const lua_Number r = call.result;
    return r == SQLITE_OK || r == SQLITE_IGNORE ? static_cast<int>(r) : SQLITE_DENY;
}

// The progress handler is only removed here, because installing it needs the step count that
// db_progress_handler supplies.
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
    // The user value (nil when absent) becomes the top slot above the function, so the two
    // luaL_ref calls pop it first and then the function.
    lua_settop(L, funcIndex + 1);
    // The old callback is removed before its references are released, so SQLite never calls a hook
    // whose references are gone.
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
    // setHook never installs the progress handler; it is installed here with the step count only
    // when a function was given.
    setHook(L, ProgressHook, 3);
    Connection* c = d->connection;
    if (c->func[ProgressHook] != LUA_NOREF)
        sqlite3api().progress_handler(c->db, steps, progressHook, c);
    return 0;
}

int db_exec(lua_State* L)
{
    Database* d = checkDatabase(L, 1);
    const char* sql = luaL_checkstring(L, 2);
    const bool hasCallback = !lua_isnoneornil(L, 3);
    if (hasCallback)
        luaL_checktype(L, 3, LUA_TFUNCTION);
    // Four slots with the user value on top, so the references below pop it and then the callback;
    // without a callback both stay LUA_NOREF.
    lua_settop(L, 4);
    ExecContext context{d->connection, LUA_NOREF, LUA_NOREF, false};
    if (hasCallback) {
        context.data = luaL_ref(L, LUA_REGISTRYINDEX);
        context.func = luaL_ref(L, LUA_REGISTRYINDEX);
    }
    const int code = sqlite3api().exec(d->db, sql, hasCallback ? execRow : nullptr, &context, nullptr);
    luaL_unref(L, LUA_REGISTRYINDEX, context.func);
    luaL_unref(L, LUA_REGISTRYINDEX, context.data);
    // The callback's error value is still on top of the stack, so lua_error rethrows it as
    // db_exec's own error.
    if (context.failed)
        return lua_error(L);
    lua_pushinteger(L, code);
    return 1;
}


} // namespace lsqlite3
