/*
 * Gives the scene classes a shared way to reach script tables. Relative indices are first made
 * absolute by absIndex, so pushing the method, the object or a field does not shift what they
 * point at. Method calls run in protected mode through call, which raises a failure again with the
 * method name and otherwise restores the stack to where it stood. Group and mask readers turn
 * either an array or a single number into a list of truncated ints or a 32-bit mask.
 */
#include "colutil.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>

#include "binderutil.h"
#include "outofmemory.h"

namespace {

// Absolute form of a negative index; 0 when it points below the stack.
int absIndex(lua_State* L, int index)
{
    // Non-negative indices and pseudo-indices such as the registry pass through unchanged.
    if (index >= 0 || index <= LUA_REGISTRYINDEX)
        return index;
    const int top = lua_gettop(L);
    // With three values on the stack, -1 gives 3, -3 gives 1 and -4 gives 0.
    return index + top < 0 ? 0 : index + top + 1;
}

// Pushes obj[name]; an index outside the stack is a nil object, which
// raises Lua's own error for indexing nil.
void pushField(lua_State* L, int index, const char* name)
{
    if (index == 0)
        binderutil_raiseIndexNil(L);
    lua_getfield(L, index, name);
}

// The error value of a failed call, as text.
const char* errorText(lua_State* L)
{
    // lua_tostring fails for error values that are neither strings nor numbers, such as tables;
    // their type name, e.g. "table", is used instead.
    if (const char* text = lua_tostring(L, -1))
        return text;
    return luaL_typename(L, -1);
}

bool call(lua_State* L, int top, const char* name, int nargs)
{
    // A failed call is raised at once by colutil_error, whose text is never empty here, so the
    // lines below run only on success.
    if (outofmemory_pcallText(L, nargs, 0, 0) != 0)
        colutil_error(L, "<Source object>:%s() failed. [%s]", name, errorText(L));
    // Drops whatever the call left, back to the height saved before the function was pushed.
    lua_settop(L, top);
    return true;
}

} // namespace

bool colutil_hasMethod(lua_State* L, int index, const char* name)
{
    index = absIndex(L, index);
    // Userdata and other non-tables give false even when they could be indexed.
    if (index == 0 || !lua_istable(L, index))
        return false;
    lua_getfield(L, index, name);
    const bool function = lua_isfunction(L, -1);
    lua_pop(L, 1);
    return function;
}

bool colutil_callMethod(lua_State* L, int index, const char* name, bool require)
{
    index = absIndex(L, index);
    const int top = lua_gettop(L);
    pushField(L, index, name);
    // Without require a nil method still goes to the protected call, whose failure is raised as an
    // error.
    if (require && lua_isnil(L, -1)) {
        lua_pop(L, 1);
        return false;
    }
    // The object goes in as the first argument, as self.
    lua_pushvalue(L, index);
    return call(L, top, name, 1);
}

bool colutil_callMethodNumber(lua_State* L, int index, const char* name, double number, bool require)
{
    index = absIndex(L, index);
    const int top = lua_gettop(L);
    // Only with require is a nil or out-of-stack object reported this way; otherwise pushField
    // raises Lua's own indexing error for an out-of-stack one.
    if (require && (index == 0 || lua_isnil(L, index)))
        colutil_error(L, "<Source object>:%s() failed. Object is nil.", name);
    pushField(L, index, name);
    if (require && lua_isnil(L, -1)) {
        lua_pop(L, 1);
        return false;
    }
    lua_pushvalue(L, index);
    lua_pushnumber(L, number);
    return call(L, top, name, 2);
}

double colutil_getNumberField(lua_State* L, int index, const char* name, double def)
{
    lua_getfield(L, index, name);
    const double value = lua_isnil(L, -1) ? def : lua_tonumber(L, -1);
    lua_pop(L, 1);
    return value;
}

std::string colutil_getStringField(lua_State* L, int index, const char* name, const char* def)
{
    lua_getfield(L, index, name);
    std::string value;
    size_t length = 0;
    // lua_tolstring turns a number into its string form in place; the
    // pushed copy is popped right after.
    const int type = lua_type(L, -1);
    if (type == LUA_TSTRING || type == LUA_TNUMBER) {
        const char* text = lua_tolstring(L, -1, &length);
        value.assign(text, length);
    } else {
        value = def;
    }
    lua_pop(L, 1);
    return value;
}

Point2d colutil_getPointField(lua_State* L, int index, const char* name, const Point2d& def)
{
    Point2d point = def;
    lua_getfield(L, index, name);
    if (!lua_isnil(L, -1)) {
        // After the outer lookup the point table is at -1, so both inner lookups read from it; a
        // number stored under name raises Lua's error for indexing it.
        lua_getfield(L, -1, "x");
        if (!lua_isnil(L, -1))
            point.x = lua_tonumber(L, -1);
        lua_pop(L, 1);
        lua_getfield(L, -1, "y");
        if (!lua_isnil(L, -1))
            point.y = lua_tonumber(L, -1);
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
    return point;
}

namespace {

// Truncated to int; values beyond int's range become -1, a number that no
// group or bit uses.
int truncatedInt(double value)
{
    const double t = std::trunc(value);
    // For example 3.9 gives 3, -2.5 gives -2, and 3e9 or NaN, which fails both comparisons, gives
    // -1.
    return t >= -2147483648.0 && t <= 2147483647.0 ? static_cast<int>(t) : -1;
}

} // namespace

void colutil_getIndexList(lua_State* L, int index, std::vector<int>* out)
{
    out->clear();
    index = absIndex(L, index);
    if (index != 0 && lua_istable(L, index)) {
        for (int k = 1;; ++k) {
            lua_pushinteger(L, k);
            // Unlike getBitMask's raw reads, lua_gettable honors __index, so proxy tables work
            // here.
            lua_gettable(L, index);
            if (lua_isnil(L, -1)) {
                lua_pop(L, 1);
                break;
            }
            if (!lua_isnumber(L, -1))
                luautil_typeError(L, index, "array of numbers");
            out->push_back(truncatedInt(lua_tonumber(L, -1)));
            lua_pop(L, 1);
        }
    } else if (lua_type(L, 2) == LUA_TNUMBER) {
        out->push_back(truncatedInt(lua_tonumber(L, 2)));
    }
}

uint32_t colutil_getBitMask(lua_State* L, int index)
{
    index = absIndex(L, index);
    if (index == 0 || index > lua_gettop(L) || lua_isnil(L, index))
        return 0;
    if (lua_istable(L, index)) {
        uint32_t mask = 0;
        for (int k = 1;; ++k) {
            lua_rawgeti(L, index, k);
            if (lua_isnil(L, -1)) {
                lua_pop(L, 1);
                break;
            }
            // For example {0, 3} gives 1 | 8 = 9; entries above 31 add no bit.
            mask |= colutil_bit(lua_tointeger(L, -1));
            lua_pop(L, 1);
        }
        return mask;
    }
    if (lua_isnumber(L, index))
        return colutil_bit(truncatedInt(lua_tonumber(L, index)));
    return 0;
}

void colutil_error(lua_State* L, const char* format, ...)
{
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    if (text[0] == '\0')
        return;
    binderutil_raiseText(L, text);
}
