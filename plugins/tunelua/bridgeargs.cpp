/*
 * Reads Lua arguments by index for the bridge functions and logs through the scripts' log
 * function. Each reader returns false when the index is past the stack top or the value is not of
 * a kind it takes, leaving the output unchanged; the two integer readers share one
 * truncate-and-range check.
 */
#include "bridgeargs.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>

namespace {

bool present(lua_State* L, int index)
{
    // Indices are taken as positive, counted from the bottom of the stack; an index past the top
    // counts as absent, not as nil.
    return index <= lua_gettop(L);
}

bool numeric(lua_State* L, int index, double* value)
{
    const int type = lua_type(L, index);
    // A numeric string such as "12.5" is accepted and converted; other strings fail.
    if (type != LUA_TNUMBER && !(type == LUA_TSTRING && lua_isnumber(L, index)))
        return false;
    *value = lua_tonumber(L, index);
    return true;
}

// Truncated toward zero, within [low, high]; NaN and infinities fail.
bool integral(lua_State* L, int index, double low, double high, double* value)
{
    double number;
    if (!present(L, index) || !numeric(L, index, &number) || !std::isfinite(number))
        return false;
    // Truncation comes before the range test, e.g. 2147483647.9 becomes 2147483647 and passes
    // readInt, while -3.7 becomes -3.
    number = std::trunc(number);
    if (number < low || number > high)
        return false;
    *value = number;
    return true;
}

} // namespace

bool bridge_readText(lua_State* L, int index, std::optional<std::string>* value)
{
    if (!present(L, index))
        return false;
    const int type = lua_type(L, index);
    if (type == LUA_TNIL) {
        value->reset();
        return true;
    }
    if (type != LUA_TSTRING && type != LUA_TNUMBER)
        return false;
    size_t length = 0;
    // For a number, lua_tolstring turns the stack value itself into a string, so later reads of
    // that index see text; a numeric string still reads as a number.
    const char* text = lua_tolstring(L, index, &length);
    // Built from the length, so embedded zero bytes are kept.
    value->emplace(text, length);
    return true;
}

bool bridge_readInt(lua_State* L, int index, int* value)
{
    double number;
    if (!integral(L, index, -2147483648.0, 2147483647.0, &number))
        return false;
    *value = static_cast<int>(number);
    return true;
}

bool bridge_readInt64(lua_State* L, int index, int64_t* value)
{
    // 2^63 itself does not fit; the largest double below it does.
    double number;
    if (!integral(L, index, -9223372036854775808.0, 9223372036854774784.0, &number))
        return false;
    *value = static_cast<int64_t>(number);
    return true;
}

bool bridge_readNumber(lua_State* L, int index, double* value)
{
    return present(L, index) && numeric(L, index, value);
}

bool bridge_readBoolean(lua_State* L, int index, bool* value)
{
    if (!present(L, index) || lua_type(L, index) != LUA_TBOOLEAN)
        return false;
    *value = lua_toboolean(L, index) != 0;
    return true;
}

void bridge_log(lua_State* L, const char* text)
{
    lua_getglobal(L, "log");
    lua_pushstring(L, "INFO");
    lua_pushstring(L, text);
    lua_call(L, 2, 0);
}

void bridge_logf(lua_State* L, const char* format, ...)
{
    char text[256];
    va_list args;
    va_start(args, format);
    // Output longer than the buffer is cut, always ending in a zero byte.
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    bridge_log(L, text);
}

const char* bridge_textOrNull(const std::optional<std::string>& text)
{
    return text ? text->c_str() : "(null)";
}
