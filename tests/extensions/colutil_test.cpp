/*
 * Exercises the colutil helpers from Lua: each routine is wrapped as a global function on a new
 * state per test, and each test runs one chunk whose printed lines must match an exact text. The
 * tests cover method lookup and calls with their error wrapping, bit masks and index lists read
 * from numbers or arrays, table fields with defaults, and the length cap on formatted errors.
 */
#include <gtest/gtest.h>
#include <lua.hpp>

#include <string>
#include <vector>

#include "colutil.h"
#include "luabinding/luatestutil.h"

namespace {

// Each routine as a Lua function; the call routines also report how far
// they moved the stack.
int hasMethod(lua_State* L)
{
    lua_pushboolean(L, colutil_hasMethod(L, 1, luaL_checkstring(L, 2)));
    return 1;
}

int callMethod(lua_State* L)
{
    // settop(4) fixes the layout to object, name, flag, number, filling absent ones with nil, so
    // argument 4 alone chooses between the plain call and the one passing a number; moved is the
    // net stack change, 0 in every run that returns.
    lua_settop(L, 4);
    lua_pushvalue(L, 1); // the object, at a negative index below
    const int top = lua_gettop(L);
    const bool ran = lua_isnil(L, 4)
                         ? colutil_callMethod(L, -1, luaL_checkstring(L, 2), lua_toboolean(L, 3))
                         : colutil_callMethodNumber(L, -1, luaL_checkstring(L, 2), lua_tonumber(L, 4), lua_toboolean(L, 3));
    const int moved = lua_gettop(L) - top;
    lua_pushboolean(L, ran);
    lua_pushinteger(L, moved);
    return 2;
}

int bitMask(lua_State* L)
{
    lua_pushnumber(L, colutil_getBitMask(L, 1));
    return 1;
}

// Called as indexList(x, y): reads argument 1, falling back on argument 2.
int indexList(lua_State* L)
{
    // Seeded with 99, so a result without it shows the routine empties the list before filling it.
    std::vector<int> list = {99};
    colutil_getIndexList(L, 1, &list);
    std::string text;
    for (int v : list)
        text += std::to_string(v) + " ";
    lua_pushstring(L, text.c_str());
    return 1;
}

int fields(lua_State* L)
{
    Point2d def;
    def.x = 1;
    def.y = 2;
    const Point2d p = colutil_getPointField(L, 1, "p", def);
    lua_pushnumber(L, colutil_getNumberField(L, 1, "n", 7));
    lua_pushstring(L, colutil_getStringField(L, 1, "s", "def").c_str());
    lua_pushnumber(L, p.x);
    lua_pushnumber(L, p.y);
    return 4;
}

int error(lua_State* L)
{
    // A message of n copies of 'x': with n = 0 the text is empty, colutil_error returns and
    // 'returned' is pushed, while 5000 is cut to 1023 characters.
    const std::string text(static_cast<size_t>(luaL_checkinteger(L, 1)), 'x');
    colutil_error(L, "%s", text.c_str());
    lua_pushstring(L, "returned");
    return 1;
}

class ColUtilTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        L = luaL_newstate();
        luaL_openlibs(L);
        const luaL_Reg functions[] = {{"hasMethod", hasMethod}, {"callMethod", callMethod}, {"bitMask", bitMask},
                                      {"indexList", indexList}, {"fields", fields},         {"fail", error}};
        for (const luaL_Reg& f : functions)
            lua_register(L, f.name, f.func);
    }
    void TearDown() override { lua_close(L); }

    // The printed lines of a chunk, or its error.
    std::string output(const std::string& code)
    {
        // The original print stays on the stack during the run and the setglobal after runLua puts
        // it back, so the stack must be at that height again; the replacement closure points at
        // out, which lives only for this call.
        lua_getglobal(L, "print");
        std::string out;
        lua_pushlightuserdata(L, &out);
        lua_pushcclosure(L, [](lua_State* L) -> int {
            auto* out = static_cast<std::string*>(lua_touserdata(L, lua_upvalueindex(1)));
            for (int i = 1; i <= lua_gettop(L); ++i) {
                lua_getglobal(L, "tostring");
                lua_pushvalue(L, i);
                lua_call(L, 1, 1);
                *out += (i > 1 ? "\t" : "") + std::string(lua_tostring(L, -1));
                lua_pop(L, 1);
            }
            *out += "\n";
            return 0;
        }, 1);
        lua_setglobal(L, "print");
        const std::string error = runLua(L, code);
        lua_setglobal(L, "print");
        return error.empty() ? out : "error: " + error;
    }

    lua_State* L = nullptr;
};

} // namespace

TEST_F(ColUtilTest, MethodCalls)
{
    // Line numbers count the blank first line, so test:9 is the pcall of fail and test:4 its
    // error. A call in the middle of print's arguments yields only its first result, hence the
    // lone false. Failures are re-raised with the caller's line, the method name and the inner
    // message in brackets; flag true skips a missing method, false raises. A nil object gives
    // 'Object is nil.' on the number path but an unprefixed index error on the plain one.
    EXPECT_EQ(output(R"(
        local o = {v = 1}
        function o:add(n) self.v = self.v + (n or 10) end
        function o:fail() error("boom") end
        print(hasMethod(o, "add"), hasMethod(o, "v"), hasMethod(o, "none"), hasMethod(5, "add"))
        print(callMethod(o, "add", true))
        print(callMethod(o, "add", false, 5))
        print(o.v, callMethod(o, "none", true), callMethod(o, "none", true, 1))
        print(pcall(callMethod, o, "fail", true))
        print(pcall(callMethod, o, "none", false))
        print(pcall(callMethod, o, "none", false, 1))
        print(pcall(callMethod, nil, "add", true, 1))
        print(pcall(callMethod, nil, "add", true))
    )"),
              "true\tfalse\tfalse\tfalse\n"
              "true\t0\n"
              "true\t0\n"
              "16\tfalse\tfalse\t0\n"
              "false\ttest:9: <Source object>:fail() failed. [test:4: boom]\n"
              "false\ttest:10: <Source object>:none() failed. [attempt to call a nil value]\n"
              "false\ttest:11: <Source object>:none() failed. [attempt to call a nil value]\n"
              "false\ttest:12: <Source object>:add() failed. Object is nil.\n"
              "false\tattempt to index a nil value\n");
}

TEST_F(ColUtilTest, GroupArguments)
{
    // bitMask sets bit n for a number n from 0 to 31 and ORs an array's bits; 40, -1, nil, none
    // and true give 0. In {1, "x", 3} the string counts as bit 0 (11 is bits 0, 1 and 3), and "2"
    // reads as 2. indexList truncates toward zero and stops at the hole before 4; a number alone
    // at argument 1 gives nothing, 5.5 at argument 2 gives 5, "5" there gives nothing, and a
    // string element is an argument error.
    EXPECT_EQ(output(R"(
        print(bitMask(3), bitMask({0, 2}), bitMask(40), bitMask(-1), bitMask(nil), bitMask(), bitMask(31))
        print(bitMask({1, "x", 3}), bitMask("2"), bitMask({}), bitMask(true))
        print(indexList({3, 1}), indexList({}), indexList({2.9, -1.5, nil, 4}), indexList(nil, 5.5), indexList(nil, "5"), indexList(7))
        print(pcall(indexList, {1, "x"}))
    )"),
              "8\t5\t0\t0\t0\t0\t2147483648\n"
              "11\t4\t0\t0\n"
              "3 1 \t\t2 -1 \t5 \t\t\n"
              "false\ttest:5: bad argument #1 to '?' (array of numbers expected, got table)\n");
}

TEST_F(ColUtilTest, FieldsWithDefaults)
{
    // A numeric string reads as a number and a number as a string; a table yields 0 for the number
    // field but the default for the string field. In p, a missing x keeps 1, "4" reads as 4 and
    // false as 0, not 2. A non-table p raises Lua's unprefixed index error.
    EXPECT_EQ(output(R"(
        print(fields({}))
        print(fields({n = "12", s = 3.5, p = {y = 9}}))
        print(fields({n = {}, s = {}, p = {x = "4", y = false}}))
        print(pcall(fields, {p = 5}))
    )"),
              "7\tdef\t1\t2\n"
              "12\t3.5\t1\t9\n"
              "0\tdef\t4\t0\n"
              "false\tattempt to index a number value\n");
}

TEST_F(ColUtilTest, FormattedErrorsAreCut)
{
    // gsub strips the position prefix so only the formatted text is measured.
    EXPECT_EQ(output(R"(
        print(fail(0))
        local ok, message = pcall(fail, 5000)
        print(ok, #(message:gsub("^test:%d+: ", "")))
    )"),
              "returned\n"
              "false\t1023\n");
}
