/*
 * Tests the engine's Lua helpers on a new pool-allocated state with the engine libraries opened
 * for each test. It checks when LuaStackGuard reports to standard error, and how
 * luautil_pcallTraceback and luautil_traceback format messages and tracebacks. It also checks that
 * binder argument errors name the class and method, and covers the table, boolean and application
 * helpers. runTraced loads code under a chunk name and runs it through the traceback handler,
 * leaving the status and the message for the test to inspect.
 */
#include "luabinder.h"
#include "luastackguard.h"
#include "luapool.h"
#include "luastate.h"
#include "luatestutil.h"
#include "luautil.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class LuaUtil : public testing::Test
{
protected:
    void SetUp() override
    {
        L = lua_newstate(luaPoolAlloc, nullptr);
        luastate_openlibs(L);
    }
    void TearDown() override { lua_close(L); }

    // Loads `code` under a chunk name as the host gives it, then runs it with
    // the engine's handler; returns the status and leaves the message.
    int runTraced(const std::string& code, const char* chunkname)
    {
        // EXPECT rather than ASSERT, because a fatal assertion cannot return from a function that
        // returns a value.
        EXPECT_EQ(luaL_loadbuffer(L, code.data(), code.size(), chunkname), 0);
        return luautil_pcallTraceback(L, 0, 0);
    }

    lua_State* L = nullptr;
};

// Pushes as many nils as argument 1 asks for. The guard declares a net change of one, and it
// checks the stack when it leaves scope.
int guardedPush(lua_State* L)
{
    int pushes = int(lua_tointeger(L, 1));
    LuaStackGuard guard(L, "Test::push", 1);
    for (int i = 0; i < pushes; ++i)
        lua_pushnil(L);
    return 0;
}

int guardedError(lua_State* L)
{
    LuaStackGuard guard(L, "Test::error");
    lua_pushnil(L);
    lua_pushnil(L);
    return luaL_error(L, "raised inside");
}

} // namespace

// First case: the top goes from 3 to 4 with one push, as declared, so nothing is reported. Second
// case: two pushes take the top from 3 to 5 against a declared change of 1, which gives the
// reported line.
TEST_F(LuaUtil, StackGuardReportsOnlyUnbalancedReturns)
{
    lua_settop(L, 0);
    lua_pushnil(L);
    lua_pushnil(L);
    lua_pushnil(L);

    testing::internal::CaptureStderr();
    lua_pushinteger(L, 1);
    lua_pop(L, 1);
    {
        lua_pushinteger(L, 1);
        lua_replace(L, 1);
        guardedPush(L); // one push, as declared
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    lua_settop(L, 3);
    lua_pushinteger(L, 2);
    lua_replace(L, 1);
    testing::internal::CaptureStderr();
    guardedPush(L);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "*Test::push* stack NOT ok begin:3 end:5 delta:1\n");

    // An error leaves the function without a report.
    lua_settop(L, 0);
    // luaL_error leaves guardedError without the guard reporting its two extra pushes; only the
    // message is left.
    lua_pushcfunction(L, guardedError);
    testing::internal::CaptureStderr();
    EXPECT_NE(lua_pcall(L, 0, 0, 0), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_STREQ(lua_tostring(L, -1), "raised inside");
}

TEST_F(LuaUtil, TracebackCutsAssetPathsAndSkipsNativeFrames)
{
    const std::string code =
        "local function inner()\n"
        "  error('boom')\n"
        "end\n"
        "local function outer() inner() end\n"
        "outer()\n";
    lua_settop(L, 0);
    // The chunk name is cut after "/assets/", leaving "main.lua" in the message and in every
    // frame. Only the traced message remains on the stack.
    ASSERT_NE(runTraced(code, "@/opt/game/assets/main.lua"), 0);
    EXPECT_EQ(lua_gettop(L), 1);
    EXPECT_STREQ(lua_tostring(L, -1),
                 "main.lua:2: boom\n"
                 "stack traceback:\n"
                 "\tmain.lua:2: in function 'inner'\n"
                 "\tmain.lua:4: in function 'outer'\n"
                 "\tmain.lua:5: in main chunk");
    lua_settop(L, 0);

    // A runtime error in a function called through a native one, without
    // "/assets/" in the name.
    ASSERT_NE(runTraced("local t = {}\nlocal ok = pcall(nil)\nreturn t.x.y\n", "@scripts/run.lua"), 0);
    EXPECT_STREQ(lua_tostring(L, -1),
                 "scripts/run.lua:3: attempt to index field 'x' (a nil value)\n"
                 "stack traceback:\n"
                 "\tscripts/run.lua:3: in main chunk");
    lua_settop(L, 0);

    // Non-text error values travel unchanged.
    ASSERT_NE(runTraced("error({code = 7})", "=t"), 0);
    ASSERT_TRUE(lua_istable(L, -1));
    lua_getfield(L, -1, "code");
    EXPECT_EQ(lua_tointeger(L, -1), 7);
    lua_settop(L, 0);

    // Success: results stay, the handler is gone.
    luaL_loadstring(L, "return 1, 2");
    // On success both results stay and the handler is removed, so the top is exactly 2.
    ASSERT_EQ(luautil_pcallTraceback(L, 0, 2), 0);
    EXPECT_EQ(lua_gettop(L), 2);
    lua_settop(L, 0);
}

// Checks argument 1 as an integer, then pushes a test.Probe instance with no native object behind
// it.
int probeNew(lua_State* L)
{
    luaL_checkinteger(L, 1);
    binder_pushInstance(L, "test.Probe", nullptr);
    return 1;
}

// Checks self as a test.Probe before checking argument 2 as a number.
int probeMove(lua_State* L)
{
    binder_getInstance(L, "test.Probe", 1);
    luaL_checknumber(L, 2);
    return 0;
}

// A binder's argument error names its class and method, however the
// function was reached; the file and line come first even when native code
// called it. Errors of other functions keep their own names.
TEST_F(LuaUtil, BinderArgumentErrorsNameClassAndMethod)
{
    // After registration, binder_functionName maps each registered C function to "class.method".
    // It returns null for functions the binder does not own.
    const luaL_Reg functions[] = {{"move", probeMove}, {nullptr, nullptr}};
    binder_createClass(L, "test.Probe", nullptr, probeNew, nullptr, functions);
    EXPECT_STREQ(binder_functionName(probeMove), "test.Probe.move");
    EXPECT_STREQ(binder_functionName(probeNew), "test.Probe.new");
    EXPECT_EQ(binder_functionName(luautil_traceback), nullptr);

    const struct
    {
        const char* code;
        const char* first;
    } cases[] = {
        {"test.Probe.new('x')", "main.lua:1: bad argument #1 to 'test.Probe.new' (number expected, got string)"},
        {"local p = test.Probe.new(1)\np:move('x')",
         "main.lua:2: bad argument #1 to 'test.Probe.move' (number expected, got string)"},
        {"local m = test.Probe.move\nm(5, 1)",
         "main.lua:2: bad argument #1 to 'test.Probe.move' (test.Probe expected, got number)"},
        {"local t = {move = test.Probe.move}\nt:move(1)",
         "main.lua:2: calling 'test.Probe.move' on bad self (test.Probe expected, got table)"},
        {"local function f() test.Probe.new() end\nf()",
         "main.lua:1: bad argument #1 to 'test.Probe.new' (number expected, got no value)"},
        {"string.rep()", "main.lua:1: bad argument #1 to 'rep' (string expected, got no value)"},
        {"error('bad argument #1 to \\'x\\'')", "main.lua:1: bad argument #1 to 'x'"},
    };
    // Only the first line of the traced message is compared, because the traceback lines depend on
    // the call path.
    for (const auto& c : cases) {
        lua_settop(L, 0);
        ASSERT_NE(runTraced(c.code, "@main.lua"), 0) << c.code;
        const std::string message = lua_tostring(L, -1);
        EXPECT_EQ(message.substr(0, message.find('\n')), c.first) << c.code;
    }
    lua_settop(L, 0);
}

TEST_F(LuaUtil, TracebackShortensDeepStacks)
{
    lua_settop(L, 0);
    // f(40) nests 41 calls under the main chunk. The traceback keeps the first frames, a "..."
    // line and the last frames: at most 12 + 1 + 10 = 23 tab-led lines.
    ASSERT_NE(runTraced("local function f(n) if n == 0 then error('deep') end f(n - 1) end\nf(40)\n",
                        "@/x/assets/deep.lua"), 0);
    std::string trace = lua_tostring(L, -1);
    EXPECT_EQ(trace.find("deep.lua:1: deep\nstack traceback:\n"), 0u);
    EXPECT_NE(trace.find("\n\t...\n"), std::string::npos);
    EXPECT_NE(trace.find("deep.lua:2: in main chunk"), std::string::npos);
    int lines = 0;
    for (char c : trace)
        lines += c == '\t';
    EXPECT_LE(lines, 23); // 12 + the gap + 10 at most
    lua_settop(L, 0);

    // As a Lua function: without a message only the traceback.
    lua_pushcfunction(L, luautil_traceback);
    lua_setglobal(L, "tb");
    EXPECT_EQ(runLua(L, "local t = tb() assert(t:find('^stack traceback:'), t)"
                        "assert(type(tb({})) == 'table')"), "");
}

TEST_F(LuaUtil, TablesAndArguments)
{
    lua_settop(L, 0);
    ASSERT_EQ(luaL_loadstring(L, "return {1, 2, 3, a = 1, b = {}, [true] = 'x'}"), 0);
    lua_call(L, 0, 1);
    lua_pushinteger(L, 99); // the index is relative to the top at call time
    // -2 names the table below the pushed 99, so the index is resolved at call time. The table is
    // emptied in place, and the top stays at 2.
    luautil_clearTable(L, -2);
    EXPECT_EQ(lua_gettop(L), 2);
    lua_pop(L, 1);
    lua_pushnil(L);
    EXPECT_EQ(lua_next(L, 1), 0);
    lua_settop(L, 0);

    static char key;
    lua_newtable(L);
    lua_pushstring(L, "stored");
    // Pops the value, leaving only the table. The static variable's address is the key.
    luautil_rawSetByPointer(L, -2, &key);
    EXPECT_EQ(lua_gettop(L), 1);
    luautil_rawGetByPointer(L, -1, &key);
    EXPECT_STREQ(lua_tostring(L, -1), "stored");
    lua_settop(L, 0);

    // The new table's metatable is the table itself, with weak values. So after a full collection
    // the unreferenced inner table is gone.
    luautil_newWeakTable(L);
    lua_newtable(L);
    lua_rawseti(L, -2, 1);
    lua_gc(L, LUA_GCCOLLECT, 0);
    lua_rawgeti(L, -1, 1);
    EXPECT_TRUE(lua_isnil(L, -1)); // values are weak
    lua_pop(L, 1);
    EXPECT_TRUE(lua_getmetatable(L, -1));
    EXPECT_TRUE(lua_rawequal(L, -1, -2));
    lua_settop(L, 0);

    lua_pushcfunction(L, [](lua_State* L) {
        lua_pushboolean(L, luautil_checkBoolean(L, 1));
        return 1;
    });
    lua_setglobal(L, "checkBoolean");
    // Only nil and false count as false, so 0 is true. A missing argument is an argument error
    // that names the function.
    EXPECT_EQ(runLua(L, "assert(checkBoolean(nil) == false and checkBoolean(0) == true and checkBoolean(false) == false)"), "");
    EXPECT_NE(runLua(L, "checkBoolean()").find("bad argument #1 to 'checkBoolean' (boolean expected, got no value)"),
              std::string::npos);
    // Null, since no application has been attached to this state.
    EXPECT_EQ(luautil_getApplication(L), nullptr);
}
