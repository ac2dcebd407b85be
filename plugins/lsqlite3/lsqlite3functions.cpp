/*
 * Registers Lua functions with SQLite as scalar functions, aggregates and collations, and gives
 * scripts the context object passed to them. Each registration owns a heap record of registry
 * references, which SQLite's destructor callback frees. callScalar, callStep, callFinal and
 * compareWith fill a Call, run it through invoke, and turn a Lua error into the statement's error.
 * A context object works only during its call: its SQLite pointer is cleared afterwards, and
 * checkContext then rejects it. An aggregate keeps one context object per group from first step to
 * final, through a registry reference stored in SQLite's aggregate memory.
 */
#include "lsqlite3internal.h"


namespace lsqlite3 {

// ---- functions, aggregates and collations ----

struct FunctionData
{
    Connection* connection;
    int func;     // the scalar function or the aggregate's step
    int final;    // the aggregate's final, or LUA_NOREF
    int userData; // ctx:user_data()
};

// SQLite calls this when the function is replaced or its connection closes; the references are
// released only while the connection still has a Lua thread, but the record is freed either way.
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
    // A Lua error value that is neither a string nor a number gives a fixed text; lengths over
    // INT_MAX are cut, and the value is popped in both cases.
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
    // With a size of zero, SQLite returns null when nothing was allocated for this group yet,
    // which callFinal reads as a group without steps.
    return static_cast<int*>(sqlite3api().aggregate_context(context, make ? static_cast<int>(sizeof(int)) : 0));
}

// Runs under lua_cpcall because making the userdata and its reference can raise a memory error;
// the reference is handed back in the Call.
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
    // The slot holds the reference plus one, so zero means none: a reference of 5 is stored as 6
    // and read back as 5 below.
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
    // The count rises after every step whose context object was pushed, including one whose
    // function then raised an error.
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
    // No slot, or a zero one, means no context object was made; runCall then makes a fresh one for
    // the final.
    call.contextRef = slot && *slot ? *slot - 1 : LUA_NOREF;
    call.sqlContext = context;
    const bool ok = invoke(c, call, true);
    if (call.context) {
        call.context->context = nullptr;
        // The final ends the group: its aggregate data and the object's own reference are
        // released, so the next group starts with a new object.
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
    // A scalar takes (name, nargs, func, udata) and an aggregate (name, nargs, step, final,
    // udata); with udata on top, the references pop udata, then final, then func or step.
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
    // Non-positive lengths give empty strings, so no pointer is read then.
    call.args[0].text = lengthA > 0 ? static_cast<const char*>(a) : "";
    call.args[1].text = lengthB > 0 ? static_cast<const char*>(b) : "";
    call.lengths[0] = lengthA > 0 ? static_cast<size_t>(lengthA) : 0;
    call.lengths[1] = lengthB > 0 ? static_cast<size_t>(lengthB) : 0;
    if (!invoke(collation->connection, call) || !call.hasResult)
        return 0;
    // Only the sign is kept: 2.5 gives 1 and -0.1 gives -1.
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
    // SQLite does not call the destructor when create_collation_v2 fails, so the record is freed
    // here.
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
    // Without a udata at registration the reference is to nil, so nil is pushed.
    lua_rawgeti(L, LUA_REGISTRYINDEX, checkContext(L)->userData);
    return 1;
}

int getAggregateData(lua_State* L, Context* c)
{
    lua_rawgeti(L, LUA_REGISTRYINDEX, c->aggregateData);
    return 1;
}

int setAggregateData(lua_State* L, Context* c)
{
    // The new value (nil when absent) is referenced before the old reference is released; it lives
    // until the aggregate's final.
    lua_settop(L, 2);
    const int ref = luaL_ref(L, LUA_REGISTRYINDEX);
    luaL_unref(L, LUA_REGISTRYINDEX, c->aggregateData);
    c->aggregateData = ref;
    return 0;
}

int ctx_get_aggregate_data(lua_State* L)
{
    return getAggregateData(L, checkAggregate(L));
}

int ctx_set_aggregate_data(lua_State* L)
{
    return setAggregateData(L, checkAggregate(L));
}

// ctx:aggregate_data() gives the value, ctx:aggregate_data(v) sets it: the
// engine's earlier spelling, kept for the scripts that use it.
int ctx_aggregate_data(lua_State* L)
{
    Context* c = checkAggregate(L);
    // Any second argument, nil included, sets the data; only ctx alone reads it.
    return lua_gettop(L) >= 2 ? setAggregateData(L, c) : getAggregateData(L, c);
}

int ctx_aggregate_count(lua_State* L)
{
    lua_pushinteger(L, checkAggregate(L)->count);
    return 1;
}

// Numbers with an integral value go back as integers, as bound ones do.
void resultNumber(sqlite3_context* context, lua_Number n)
{
    // Example: 3.0 goes back as the integer 3, while 3.5 and 1e19 go back as doubles; -2^63 fits
    // an int64, 2^63 does not.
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
        // A boolean becomes the integer 1 or 0; tables, functions and other types raise an
        // argument error.
        sqlite3api().result_int(c->context, lua_toboolean(L, 2));
        break;
    case LUA_TNUMBER:
        resultNumber(c->context, lua_tonumber(L, 2));
        break;
    case LUA_TSTRING: {
        size_t length = 0;
        const char* text = lua_tolstring(L, 2, &length);
        // SQLITE_TRANSIENT makes SQLite copy the bytes, since the Lua string may be collected
        // after the call.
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
    // Truncated toward zero, then saturated: 7.9 gives 7, -7.9 gives -7, 1e20 gives INT64_MAX, and
    // a NaN fails both comparisons and gives INT64_MIN.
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

const luaL_Reg contextMethods[] = {
    {"user_data", ctx_user_data},
    {"get_aggregate_data", ctx_get_aggregate_data},
    {"set_aggregate_data", ctx_set_aggregate_data},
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

} // namespace lsqlite3
