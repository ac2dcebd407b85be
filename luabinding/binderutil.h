#pragma once

#include <lua.hpp>

#include <cstdint>
#include <cstring>
#include <string>

#include "eventdispatcher.h"
#include "gstatus.h"
#include "luabinder.h"
#include "luastatelink.h"
#include "luautil.h"
#include "velmoraexception.h"

class Application;
class LuaApplication;

// The shape every binder function shares: arguments are checked first, the
// engine work runs inside binderutil_run, and a failure (a status the work
// filled or a VelmoraException it threw) is raised as a Lua error only after
// the work has unwound. The message is always an argument, never a format.

// Raises the status message as a Lua error carrying the calling chunk's
// position (for a constructor, the chunk that called its class's "new").
[[noreturn]] void binderutil_raise(lua_State* L, const GStatus& status);

// Where a raised text says it came from: the calling chunk's position in
// front (as luaL_error puts it), or nothing (the text is the error value).
enum class RaisePosition { Caller, None };

// Raises text as a Lua error. The text is taken by value and freed before
// the raise, whose jump runs no destructor of the frames it leaves: pass a
// string the caller owns with std::move.
[[noreturn]] void binderutil_raiseText(lua_State* L, std::string text, RaisePosition position = RaisePosition::Caller);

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

// Tells the collector about the texture memory made since `before` (a
// gtexture_getMemoryUsage): see luastate_gcExternal. Called once the
// object holding it is on the stack, where the collection cannot take it.
void binderutil_gcTextureMemory(lua_State* L, int64_t before);

// The position of word in words (a list ended by null); -1 when it is not
// there or word is null.
int binderutil_findOption(const char* word, const char* const* words);

// Reads the option word at index and returns its position in words. A word
// outside the list raises status 2008 naming option.
int binderutil_checkOption(lua_State* L, int index, const char* const* words, const char* option);

// The option word in field key of the table at index; absent or nil gives
// def, anything outside words (a non-string too) raises 2008 naming key.
int binderutil_optOptionField(lua_State* L, int index, const char* key, const char* const* words, int def);

// The argument checks of every binder: luaL_check*'s and luaL_opt*'s
// answers and messages, raised at the script's line that called the binder
// however it was reached (luautil_argError). Binders raise their own errors
// with luautil_error. The common path is inline.
inline void binderutil_argCheck(lua_State* L, bool condition, int index, const char* message)
{
    if (!condition)
        luautil_argError(L, index, message);
}

inline lua_Number binderutil_checkNumber(lua_State* L, int index)
{
    const lua_Number value = lua_tonumber(L, index);
    if (value == 0 && !lua_isnumber(L, index))
        luautil_typeError(L, index, lua_typename(L, LUA_TNUMBER));
    return value;
}

inline lua_Integer binderutil_checkInteger(lua_State* L, int index)
{
    const lua_Integer value = lua_tointeger(L, index);
    if (value == 0 && !lua_isnumber(L, index))
        luautil_typeError(L, index, lua_typename(L, LUA_TNUMBER));
    return value;
}

inline const char* binderutil_checkLString(lua_State* L, int index, size_t* length)
{
    const char* text = lua_tolstring(L, index, length);
    if (!text)
        luautil_typeError(L, index, lua_typename(L, LUA_TSTRING));
    return text;
}

inline const char* binderutil_checkString(lua_State* L, int index)
{
    return binderutil_checkLString(L, index, nullptr);
}

inline void binderutil_checkType(lua_State* L, int index, int type)
{
    if (lua_type(L, index) != type)
        luautil_typeError(L, index, lua_typename(L, type));
}

inline void binderutil_checkAny(lua_State* L, int index)
{
    if (lua_type(L, index) == LUA_TNONE)
        luautil_argError(L, index, "value expected");
}

inline lua_Number binderutil_optNumber(lua_State* L, int index, lua_Number def)
{
    return lua_isnoneornil(L, index) ? def : binderutil_checkNumber(L, index);
}

inline lua_Integer binderutil_optInteger(lua_State* L, int index, lua_Integer def)
{
    return lua_isnoneornil(L, index) ? def : binderutil_checkInteger(L, index);
}

inline const char* binderutil_optLString(lua_State* L, int index, const char* def, size_t* length)
{
    if (lua_isnoneornil(L, index)) {
        if (length)
            *length = def ? std::strlen(def) : 0;
        return def;
    }
    return binderutil_checkLString(L, index, length);
}

inline const char* binderutil_optString(lua_State* L, int index, const char* def)
{
    return binderutil_optLString(L, index, def, nullptr);
}

// A number argument handed to the engine as a 32-bit float.
inline float binderutil_checkFloat(lua_State* L, int index)
{
    return static_cast<float>(binderutil_checkNumber(L, index));
}

inline float binderutil_optFloat(lua_State* L, int index, float def)
{
    return static_cast<float>(binderutil_optNumber(L, index, def));
}

// An integer argument narrowed to int; values outside int's range become
// outOfRange so that index checks refuse them instead of wrapping around.
int binderutil_checkInt(lua_State* L, int index, int outOfRange);

// A Lua number as an int the way sizes, frames and regions take it:
// truncated toward zero and clamped to int's range, NaN as 0, so that no
// value wraps around.
int binderutil_clampInt(lua_Number value);

inline int binderutil_checkClampedInt(lua_State* L, int index)
{
    return binderutil_clampInt(binderutil_checkNumber(L, index));
}

inline int binderutil_optClampedInt(lua_State* L, int index, int def)
{
    return binderutil_clampInt(binderutil_optNumber(L, index, def));
}

// A 1-based position argument as a 0-based index; -1 when it cannot be one.
int binderutil_checkIndex(lua_State* L, int index);

// The host of the state and its scene application; both raise "no
// application is running" when there is none.
LuaApplication* binderutil_host(lua_State* L);
Application* binderutil_application(lua_State* L);

// Pushes a bounding box as x, y, width, height (an empty box, min above
// max, as four zeros) and returns 4, the number of results.
int binderutil_pushBounds(lua_State* L, float minx, float miny, float maxx, float maxy);

// Raises Lua's own error for indexing a nil value, as a script doing the
// same bookkeeping would get it.
[[noreturn]] void binderutil_raiseIndexNil(lua_State* L);

// The tables that keep a working object's Lua object alive while nothing
// else may hold it (a running timer, a playing sound channel or clip):
// registry[tableKey][object] = the value on top (popped; nil lets it go);
// nothing when the table is missing, as while the state closes.
void binderutil_setInRegistryTable(lua_State* L, void* tableKey, const GReferenced* object);
// registry[tableKey] = a new table, unless a table is there.
void binderutil_newRegistryTable(lua_State* L, void* tableKey);

// Lets a working object's Lua object go when the object ends its work by
// itself (a timer's "timerComplete", a clip's "complete"): attached to the
// object, which owns it, as the first listener of that event, it takes the
// object out of registry[tableKey].
class BinderKeepRelease : public EventDispatcher
{
public:
    template <class E>
    static void attach(lua_State* L, EventDispatcher* object, const EventType<E>& type, void* tableKey)
    {
        auto* release = new BinderKeepRelease(L, object, tableKey);
        object->addEventListener(type, release, &BinderKeepRelease::onEvent);
        object->setData(&kDataKey, release);
        release->unref();
    }

private:
    BinderKeepRelease(lua_State* L, EventDispatcher* object, void* tableKey)
        : link_(RefPtr<LuaStateLink>::take(LuaStateLink::of(L))), object_(object), tableKey_(tableKey)
    {
    }
    void onEvent(Event*);

    static char kDataKey;
    RefPtr<LuaStateLink> link_;
    EventDispatcher* object_; // the owner
    void* tableKey_;
};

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
        luautil_typeError(L, index, classname);
    return object;
}

// The Lua class whose instances carry a T. Each binder names its class in
// its header, next to the binder, with BINDERUTIL_CLASS(Type, "Name"); a
// binder reading another class's instances includes that binder's header.
template <class T>
struct BinderClass;

#define BINDERUTIL_CLASS(Type, luaName)                                                                         \
    template <>                                                                                                 \
    struct BinderClass<Type>                                                                                    \
    {                                                                                                           \
        static constexpr char name[] = luaName;                                                                 \
    }

// The T of the instance at index, after the class check of its Lua class.
template <class T>
inline T* binderutil_check(lua_State* L, int index)
{
    return static_cast<T*>(binderutil_checkInstance(L, BinderClass<T>::name, index));
}
