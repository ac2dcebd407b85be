/*
 * Tests binderutil's helpers on bare Lua states with no application host. `callBare` runs a setup
 * chunk, then one C function under protection, and returns any error text. With it the tests check
 * integer clamping, the missing-application error, option fields read against a word list ended by
 * nullptr, and raised error messages.
 */
#include <gtest/gtest.h>
#include <lua.hpp>

#include <climits>
#include <cmath>
#include <cstring>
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
    // When the setup chunk fails, its error is returned and the function is never called.
    if (setup && luaL_dostring(L, setup) != 0)
        error = lua_tostring(L, -1);
    lua_pushcfunction(L, fn);
    if (error.empty() && lua_pcall(L, 0, 0, 0) != 0)
        error = lua_tostring(L, -1);
    lua_close(L);
    return error;
}

// A word's index is the option's value, so "clamp" is 0 and "repeat" is 1; nullptr ends the list.
const char* const kWords[] = {"clamp", "repeat", nullptr};
// Kept at file scope because a lambda passed as a `lua_CFunction` must be captureless and cannot
// capture a local.
int optionResult;

} // namespace

TEST(BinderUtil, ClampIntNeverWraps)
{
    const double inf = std::numeric_limits<double>::infinity();
    // Values are cut toward zero, NaN gives 0, and anything beyond int's range saturates. For
    // example, 2^32 + 5 gives INT_MAX, where a wrapping cast would give 5.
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
    // An absent field gives the default of 7. A word not in the list, or a value that is not a
    // string, raises an error naming the field.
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
    // Null text is not found and gives -1.
    EXPECT_EQ(binderutil_findOption(nullptr, kWords), -1);
}

// Raised text keeps every byte; the caller's position goes in front only
// when asked for.
TEST(BinderUtil, RaiseText)
{
    lua_State* L = luaL_newstate();
    lua_register(L, "atCaller", [](lua_State* L) -> int {
        binderutil_raiseText(L, "a message longer than a short string");
    });
    lua_register(L, "bare", [](lua_State* L) -> int {
        binderutil_raiseText(L, std::string("nul\0inside", 10), RaisePosition::None);
    });
    const struct { const char* code; std::string want; } cases[] = {
        {"atCaller()", "test:1: a message longer than a short string"},
        {"\nbare()", std::string("nul\0inside", 10)},
    };
    for (const auto& c : cases) {
        // The chunk name "=test" is what makes the position read "test:1:".
        ASSERT_EQ(luaL_loadbuffer(L, c.code, std::strlen(c.code), "=test"), 0);
        ASSERT_NE(lua_pcall(L, 0, 0, 0), 0) << c.code;
        size_t length = 0;
        const char* message = lua_tolstring(L, -1, &length);
        EXPECT_EQ(std::string(message, length), c.want) << c.code;
        lua_pop(L, 1);
    }
    lua_close(L);
}
