#pragma once

#include <lua.hpp>

#include "gstatus.h"
#include "luabinder.h"
#include "velmoraexception.h"

// The shape every binder function shares: arguments are checked first, the
// engine work runs inside binderutil_run, and a failure (a status the work
// filled or a VelmoraException it threw) is raised as a Lua error only after
// the work has unwound. The message is always an argument, never a format.

// Raises the status message as a Lua error carrying the calling chunk's
// position.
[[noreturn]] void binderutil_raise(lua_State* L, const GStatus& status);

// Runs work(GStatus*) and raises its failure, if any.
template <class Work>
void binderutil_run(lua_State* L, Work&& work)
{
    GStatus status;
    try {
        work(&status);
    } catch (const VelmoraException& e) {
        status = e.status();
    }
    if (status.error())
        binderutil_raise(L, status);
}

// Reads the option word at index and returns its position in words (a list
// ended by null). A word outside the list raises status 2008 naming option.
int binderutil_checkOption(lua_State* L, int index, const char* const* words, const char* option);

// A number argument handed to the engine as a 32-bit float. The check is
// luaL_checknumber's, inline: every setter of every binder runs it.
inline float binderutil_checkFloat(lua_State* L, int index)
{
    const lua_Number value = lua_tonumber(L, index);
    if (value == 0 && !lua_isnumber(L, index))
        luaL_typerror(L, index, lua_typename(L, LUA_TNUMBER));
    return static_cast<float>(value);
}

inline float binderutil_optFloat(lua_State* L, int index, float def)
{
    return static_cast<float>(luaL_optnumber(L, index, def));
}

// An integer argument narrowed to int; values outside int's range become
// outOfRange so that index checks refuse them instead of wrapping around.
int binderutil_checkInt(lua_State* L, int index, int outOfRange);

// Lua numbers read as sizes or positions: truncated toward zero and kept
// within int (NaN reads as 0).
inline int binderutil_truncInt(lua_Number value)
{
    if (!(value == value))
        return 0;
    if (value >= 2147483647.0)
        return 2147483647;
    if (value <= -2147483648.0)
        return -2147483647 - 1;
    return static_cast<int>(value);
}

// A 1-based position argument as a 0-based index; -1 when it cannot be one.
int binderutil_checkIndex(lua_State* L, int index);

// Raises Lua's own error for indexing a nil value, as a script doing the
// same bookkeeping would get it.
[[noreturn]] void binderutil_raiseIndexNil(lua_State* L);

// The finalizer of the reference-counted classes: drops the reference the
// instance owns. The pointer is cleared so that a second call does nothing.
int binderutil_unrefFinalizer(lua_State* L);

// The object of the instance at index after the class check; a cleared
// instance raises the same type error as a wrong class. The class name is a
// string literal.
inline void* binderutil_checkInstance(lua_State* L, const char* classname, int index)
{
    void* object = binder_getInstanceFixedName(L, classname, index);
    if (!object)
        luaL_typerror(L, index, classname);
    return object;
}
