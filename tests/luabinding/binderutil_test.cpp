#include <gtest/gtest.h>
#include <lua.hpp>

#include <climits>
#include <cmath>
#include <limits>
#include <string>

#include "binderutil.h"

namespace {

// Runs fn(L) as a protected Lua C function on a bare state (no host);
// returns "" or the error message.
std::string callBare(lua_CFunction fn, const char* setup = nullptr)
{
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    std::string error;
    if (setup && luaL_dostring(L, setup) != 0)
        error = lua_tostring(L, -1);
    lua_pushcfunction(L, fn);
    if (error.empty() && lua_pcall(L, 0, 0, 0) != 0)
        error = lua_tostring(L, -1);
    lua_close(L);
    return error;
}

const char* const kWords[] = {"clamp", "repeat", nullptr};
int optionResult;

} // namespace

TEST(BinderUtil, ClampIntNeverWraps)
{
    const double inf = std::numeric_limits<double>::infinity();
    const struct { double value; int want; } cases[] = {
        {0, 0}, {2.7, 2}, {-2.7, -2}, {std::nan(""), 0}, {1e300, INT_MAX}, {-1e300, INT_MIN},
        {inf, INT_MAX}, {-inf, INT_MIN}, {2147483647.5, INT_MAX}, {-2147483648.5, INT_MIN},
        {4294967296.0 + 5, INT_MAX}, {-2147483647, -2147483647},
    };
    for (const auto& c : cases)
        EXPECT_EQ(binderutil_clampInt(c.value), c.want) << c.value;
}

TEST(BinderUtil, NoApplicationIsAnError)
{
    const std::string error = callBare([](lua_State* L) {
        binderutil_application(L);
        return 0;
    });
    EXPECT_NE(error.find("no application is running"), std::string::npos) << error;
}

TEST(BinderUtil, OptionFields)
{
    const struct { const char* table; int want; const char* error; } cases[] = {
        {"t = {}", 7, nullptr},
        {"t = {wrap = 'repeat'}", 1, nullptr},
        {"t = {wrap = 'clamp'}", 0, nullptr},
        {"t = {wrap = 'mirror'}", -1, "wrap"},
        {"t = {wrap = 1}", -1, "wrap"},
    };
    for (const auto& c : cases) {
        optionResult = -1;
        const std::string error = callBare(
            [](lua_State* L) {
                lua_getglobal(L, "t");
                optionResult = binderutil_optOptionField(L, lua_gettop(L), "wrap", kWords, 7);
                return 0;
            },
            c.table);
        if (c.error) {
            EXPECT_NE(error.find(c.error), std::string::npos) << c.table << ": " << error;
        } else {
            EXPECT_EQ(error, "") << c.table;
            EXPECT_EQ(optionResult, c.want) << c.table;
        }
    }
    EXPECT_EQ(binderutil_findOption(nullptr, kWords), -1);
}
