#pragma once

#include <lua.hpp>

#include <cstdint>
#include <string>
#include <vector>

// How the game scene classes talk to script tables: calling their methods,
// reading optional fields with defaults, reading group arguments, and
// raising formatted errors. Stack indices may be negative (counted from the
// top); each routine leaves the stack as it found it unless it says so.

struct Point2d
{
    double x = 0;
    double y = 0;
};

// Whether t[name] is a function.
bool colutil_hasMethod(lua_State* L, int index, const char* name);

// Calls obj:name() in protected mode. With require set, a missing method is
// skipped and gives false. A failing call is raised again as
// "<Source object>:name() failed. [message]".
bool colutil_callMethod(lua_State* L, int index, const char* name, bool require);

// The same with one number argument. With require set, a nil object raises
// "<Source object>:name() failed. Object is nil.".
bool colutil_callMethodNumber(lua_State* L, int index, const char* name, double number, bool require);

// t[name] as a number (a non-number gives 0); def when it is nil.
double colutil_getNumberField(lua_State* L, int index, const char* name, double def);

// t[name] when it is a string or a number (in Lua's string form); def
// otherwise.
std::string colutil_getStringField(lua_State* L, int index, const char* name, const char* def);

// t[name].x and t[name].y, each falling back to def's.
Point2d colutil_getPointField(lua_State* L, int index, const char* name, const Point2d& def);

// A group argument: an array of numbers (truncated, up to the first nil),
// else argument 2 as one number, else nothing. out is cleared first and keeps
// its storage. An array entry that is no number raises the argument error.
void colutil_getIndexList(lua_State* L, int index, std::vector<int>* out);

// A mask argument: bit n for a number n, the OR of the bits of an array; bit
// numbers outside 0 to 31, nil and a missing argument give no bit.
uint32_t colutil_getBitMask(lua_State* L, int index);

// Bit n of a 32-bit mask; 0 for n outside 0 to 31.
inline uint32_t colutil_bit(long long n)
{
    return n >= 0 && n <= 31 ? uint32_t(1) << n : 0;
}

// Raises the printf-formatted text (cut at 1,023 characters) as a Lua error;
// returns only when the text is empty.
void colutil_error(lua_State* L, const char* format, ...) __attribute__((format(printf, 2, 3)));
