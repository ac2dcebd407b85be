#include "luapattern.h"
#include "luapool.h"
#include "luastate.h"
#include "luatestutil.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

// How deep the matcher can nest: one for each quantified item, those that
// take a character ("?", "+") no more often than the subject has them, one
// for each parenthesis up to what Lua lets open; sets, escapes, "%b", "%f"
// and back references are read as Lua's matcher reads them.
TEST(LuaPattern, DepthCountsWhatNests)
{
    struct Case
    {
        std::string pattern;
        size_t subject;
        size_t depth;
    };
    const Case cases[] = {
        {"a literal text, however long", 100, 0},
        {"a?b?c?", 100, 3},
        {"a?b+c?", 2, 2},
        {"a*b-.*", 0, 3},
        {"^(%w+)%s*=%s*(.-)$", 100, 8},
        {"()", 0, 2},
        {std::string(200, '('), 0, 64},
        {"%%*%(%)?", 10, 2},
        {"[a-z]", 10, 0},
        {"[a-z-]-", 10, 1},
        {"[]*?]", 10, 0},
        {"[^]?]?", 10, 1},
        {"[%]?]+", 10, 1},
        {"%b()*", 10, 0},
        {"%f[%w]*", 10, 0},
        {"(a)%1*", 10, 2},
        {"a?[b-", 10, 1},
        {"a*%", 10, 1},
        {"a?%f", 10, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(luapattern_depth(c.pattern.data(), c.pattern.size(), c.subject), c.depth) << c.pattern;
}

namespace {

class LuaPatterns : public testing::Test
{
protected:
    void SetUp() override
    {
        L = lua_newstate(luaPoolAlloc, nullptr);
        luastate_openlibs(L);
    }
    void TearDown() override { lua_close(L); }

    // The global "result" that a script left.
    static std::string run(lua_State* state, const std::string& script)
    {
        EXPECT_EQ(runLua(state, script), "");
        lua_getglobal(state, "result");
        const char* text = lua_tostring(state, -1);
        std::string result = text ? text : "(no result)";
        lua_pop(state, 1);
        return result;
    }

    lua_State* L = nullptr;
};

} // namespace

// A pattern that would nest the matcher past the bound is an error that
// pcall catches, from each of the functions, as a method too and inside a
// coroutine; the state goes on.
TEST_F(LuaPatterns, TooDeepIsAnErrorPcallCatches)
{
    const std::string script = R"lua(
        local s, p = string.rep("a", 300000), string.rep("a?", 300000)
        local out = {}
        local function try(f, ...)
            local ok, message = pcall(f, ...)
            out[#out + 1] = tostring(ok) .. " " .. tostring(message)
        end
        try(string.find, s, p)
        try(function() return s:match(p) end)
        try(string.gmatch, s, p)
        try(string.gfind, s, p)
        try(string.gsub, s, p, "")
        try(string.find, s, string.rep("a*", 10001))
        try(string.find, "", string.rep("a-", 10001))
        try(coroutine.wrap(function() return string.find(s, p) end))
        try(string.find, 3, string.rep("3?", 10001) .. "()")
        out[#out + 1] = tostring(string.find("abc", "b"))
        result = table.concat(out, "\n")
    )lua";
    const std::string result = run(L, script);
    const char* lines[] = {"false test:5: pattern too complex",  "false test:9: pattern too complex",
                           "false test:5: pattern too complex",  "false test:5: pattern too complex",
                           "false test:5: pattern too complex",  "false test:5: pattern too complex",
                           "false test:5: pattern too complex",  "false test:15: pattern too complex",
                           "true 1", "2"};
    std::string expected;
    for (const char* line : lines)
        expected += std::string(expected.empty() ? "" : "\n") + line;
    EXPECT_EQ(result, expected);
}

// Everything else is Lua's own: long literal patterns, quantified items past
// the bound against a subject too short to nest them, a plain find, a
// nesting at the bound, Lua's own errors and argument errors, the same
// results and messages as a stock state's.
TEST_F(LuaPatterns, OtherPatternsAreLuas)
{
    const std::string script = R"lua(
        local out = {}
        local function add(...)
            local t = {...}
            for i = 1, select('#', ...) do t[i] = tostring(t[i]) end
            out[#out + 1] = table.concat(t, ' ')
        end
        local long = string.rep("x", 200000)
        add(string.find(long .. "yz", long .. "y"))
        add(#string.gsub(long, "x", "ab"))
        add(string.find(string.rep("a", 300000), "^a*.?$"))
        add(string.find(string.rep("a", 300000), "^a-.?$"))
        add(string.find("aaa", string.rep("a?", 300000)))
        add(string.find(string.rep("a?", 20000), string.rep("a?", 20000), 1, true))
        add(string.find(string.rep("a", 10000), string.rep("a?", 10000) .. "$"))
        add(string.match("key = value", "^(%w+)%s*=%s*(.-)$"))
        for k, v in string.gmatch("a=1, b=2", "(%w+)=(%w+)") do add(k, v) end
        add(pcall(string.find, "x", "[a"))
        add(pcall(string.find, string.rep("x", 20000), string.rep("(", 20000)))
        add(pcall(string.find, nil, "a"))
        add(pcall(string.gsub, "a", string.rep("a?", 20000)))
        add(pcall(string.find, "a", {}))
        result = table.concat(out, "\n")
    )lua";
    lua_State* stock = luaL_newstate();
    luaL_openlibs(stock);
    const std::string expected = run(stock, script);
    lua_close(stock);
    EXPECT_NE(expected.find("too many captures"), std::string::npos) << expected;
    EXPECT_EQ(run(L, script), expected);
}
