#include "luautil.h"

#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "luabinder.h"
#include "luaprologue.h"
#include "outofmemory.h"
#include "refptr.h"
#include "scriptinterrupt.h"

// The linker's marks of the program's image: its start and the end of its
// statics.
extern "C" char __executable_start;
extern "C" char _end;

namespace {

// Bits no address of this process has: object and static keys never meet a
// pointer kept in the same table, nor each other.
constexpr uintptr_t kObjectKeyMark = uintptr_t(1) << (sizeof(uintptr_t) * 8 - 2);
constexpr uintptr_t kStaticKeyMark = uintptr_t(1) << (sizeof(uintptr_t) * 8 - 3);

char s_applicationKey;
char s_tracebackKey;
char s_keepingHandlerKey;
char s_keptMessageKey; // the message of the last error kept by the keeping handler
char s_keptShownKey;   // and the text the host's handler made of it there

constexpr int kLevels1 = 12; // frames shown before the gap
constexpr int kLevels2 = 10; // frames shown after it

const char kAssets[] = "/assets/";

int absIndex(lua_State* L, int index)
{
    return index < 0 && index > LUA_REGISTRYINDEX ? lua_gettop(L) + index + 1 : index;
}

// Project files live under an "assets" folder; its full path is noise.
const char* cutAssets(const char* text)
{
    const char* p = std::strstr(text, kAssets);
    return p ? p + sizeof(kAssets) - 1 : text;
}

// The native functions behind Lua's own coroutine.resume and the functions
// that its coroutine.wrap makes, taken from a scratch state so that scripts
// that replace the globals do not matter (the engine's states have the
// recording ones of scriptinterrupt.h).
struct ResumeFunctions
{
    lua_CFunction resume = nullptr;
    lua_CFunction wrapped = nullptr;
};

const ResumeFunctions& resumeFunctions()
{
    static const ResumeFunctions functions = [] {
        ResumeFunctions f;
        lua_State* L = luaL_newstate();
        if (!L)
            return f;
        lua_pushcfunction(L, luaopen_base); // also opens "coroutine"
        lua_call(L, 0, 0);
        lua_getglobal(L, "coroutine");
        lua_getfield(L, -1, "resume");
        f.resume = lua_tocfunction(L, -1);
        lua_getfield(L, -2, "wrap");
        luaL_loadstring(L, ""); // wrap takes Lua functions only
        lua_call(L, 1, 1);
        f.wrapped = lua_tocfunction(L, -1);
        lua_close(L);
        return f;
    }();
    return functions;
}

// "file:line: " of the innermost Lua function on the stack from `level`
// that is not the engine's own Lua, empty when there is none.
std::string luaLocation(lua_State* L, int level)
{
    lua_Debug ar;
    while (lua_getstack(L, level++, &ar)) {
        lua_getinfo(L, "Sl", &ar);
        if (ar.currentline > 0 && !luaprologue_isChunk(ar.source))
            return std::string(cutAssets(ar.short_src)) + ":" + std::to_string(ar.currentline) + ": ";
    }
    return std::string();
}

// An argument error raised by a binder function names it as its class and
// method ("Bitmap.new"), not as the caller's variable or '?', and gets the
// script's file and line when the function was called from native code.
// Runs only when an error is raised, so calls cost nothing for it.
void nameBinderFunction(lua_State* L)
{
    lua_Debug ar;
    if (!lua_getstack(L, 1, &ar) || !lua_getinfo(L, "f", &ar))
        return;
    const lua_CFunction function = binder_nativeFunction(L, -1);
    lua_pop(L, 1);
    const char* qualified = function ? binder_functionName(function) : nullptr;
    if (!qualified)
        return;
    std::string text = lua_tostring(L, 1);
    size_t name = std::string::npos;
    size_t at = text.find("bad argument #");
    if (at != std::string::npos) {
        const size_t to = text.find(" to '", at);
        if (to != std::string::npos)
            name = to + 5;
    } else if ((at = text.find("calling '")) != std::string::npos) {
        name = at + 9;
    }
    const size_t close = name == std::string::npos ? name : text.find('\'', name);
    if (close == std::string::npos)
        return;
    text.replace(name, close - name, qualified);
    if (at == 0)
        text.insert(0, luaLocation(L, 2));
    lua_pushlstring(L, text.data(), text.size());
    lua_replace(L, 1);
}

// An error positioned inside the engine's own Lua (a runtime error there,
// or one of a native function that names only its caller's level) carries
// that chunk's position: it becomes the script's. The binders' own errors
// already name the script (luautil_error).
void moveOutOfEngineChunks(lua_State* L)
{
    size_t length = 0;
    const char* text = lua_tolstring(L, 1, &length);
    const std::string_view view(text, length);
    constexpr std::string_view kOpen = "[string \"";
    const size_t close = view.starts_with(kOpen) ? view.find("\"]:", kOpen.size()) : std::string_view::npos;
    if (close == std::string_view::npos ||
        !luaprologue_isChunk(std::string(view.substr(kOpen.size(), close - kOpen.size())).c_str()))
        return;
    const size_t line = close + 3;
    const size_t after = view.find_first_not_of("0123456789", line);
    if (after == line || after == std::string_view::npos || view.substr(after, 2) != ": ")
        return;
    const std::string moved = luaLocation(L, 1) + std::string(view.substr(after + 2));
    lua_pushlstring(L, moved.data(), moved.size());
    lua_replace(L, 1);
}

// The text the host shows for the error at 1: the message with the
// script's position and the binder's name, and the traceback of the
// frames from level 1 on.
int showError(lua_State* L)
{
    int type = lua_type(L, 1);
    if (type != LUA_TSTRING && type != LUA_TNUMBER)
        return 1;
    if (type == LUA_TSTRING) {
        moveOutOfEngineChunks(L);
        nameBinderFunction(L);
    }
    const char* text = lua_tostring(L, 1);
    const char* cut = cutAssets(text);
    lua_settop(L, 1);
    if (cut != text) {
        lua_pushstring(L, cut); // the message at 1 keeps `cut` alive meanwhile
        lua_replace(L, 1);
    }
    // Level 1: the frame that raised the error (0 is this handler).
    lua_pushinteger(L, 1);
    return luautil_traceback(L);
}

// The text kept for the message at 1 by the keeping handler, taken (and
// forgotten); false when this message is not the kept one.
bool takeKept(lua_State* L)
{
    luautil_rawGetByPointer(L, LUA_REGISTRYINDEX, &s_keptMessageKey);
    const bool kept = lua_rawequal(L, 1, -1);
    lua_pop(L, 1);
    if (!kept)
        return false;
    luautil_rawGetByPointer(L, LUA_REGISTRYINDEX, &s_keptShownKey);
    lua_pushnil(L);
    luautil_rawSetByPointer(L, LUA_REGISTRYINDEX, &s_keptMessageKey);
    lua_pushnil(L);
    luautil_rawSetByPointer(L, LUA_REGISTRYINDEX, &s_keptShownKey);
    return true;
}

int tracebackHandler(lua_State* L)
{
    if (lua_type(L, 1) == LUA_TSTRING && takeKept(L))
        return 1;
    return showError(L);
}

int keepingHandler(lua_State* L)
{
    if (lua_type(L, 1) != LUA_TSTRING)
        return 1;
    lua_settop(L, 1);
    lua_pushvalue(L, 1);
    luautil_rawSetByPointer(L, LUA_REGISTRYINDEX, &s_keptMessageKey);
    showError(L);
    luautil_rawSetByPointer(L, LUA_REGISTRYINDEX, &s_keptShownKey);
    // The error goes on as it was raised.
    luautil_rawGetByPointer(L, LUA_REGISTRYINDEX, &s_keptMessageKey);
    return 1;
}

} // namespace

int luautil_checkBoolean(lua_State* L, int index)
{
    if (lua_type(L, index) == LUA_TNONE)
        luautil_typeError(L, index, "boolean");
    return lua_toboolean(L, index);
}

void luautil_newWeakTable(lua_State* L)
{
    lua_newtable(L);
    lua_pushliteral(L, "v");
    lua_setfield(L, -2, "__mode");
    lua_pushvalue(L, -1);
    lua_setmetatable(L, -2);
}

void luautil_clearTable(lua_State* L, int index)
{
    index = absIndex(L, index);
    lua_pushnil(L);
    while (lua_next(L, index)) {
        lua_pop(L, 1);
        lua_pushvalue(L, -1);
        lua_pushnil(L);
        lua_settable(L, index); // assigning nil to a present key keeps lua_next valid
    }
}

void luautil_pushNewEvent(lua_State* L, const char* type)
{
    lua_getglobal(L, "Event");
    lua_getfield(L, -1, "new");
    lua_remove(L, -2);
    lua_pushstring(L, type);
    lua_pushvalue(L, -1);
    lua_insert(L, -3);
    lua_call(L, 1, 1);
    lua_insert(L, -2);
    lua_setfield(L, -2, "type");
}

void luautil_dispatchEvent(lua_State* L, int object, int event)
{
    object = absIndex(L, object);
    event = absIndex(L, event);
    lua_getfield(L, object, "dispatchEvent");
    lua_pushvalue(L, object);
    lua_pushvalue(L, event);
    lua_call(L, 2, 0);
}

void luautil_rawGetByPointer(lua_State* L, int index, void* ptr)
{
    index = absIndex(L, index);
    luautil_pushPointerKey(L, ptr);
    lua_rawget(L, index);
}

void luautil_rawSetByPointer(lua_State* L, int index, void* ptr)
{
    index = absIndex(L, index);
    luautil_pushPointerKey(L, ptr);
    lua_insert(L, -2);
    lua_rawset(L, index);
}

void luautil_pushObjectKey(lua_State* L, const GReferenced* object)
{
    luautil_pushSerialKey(L, object->serial());
}

void luautil_pushSerialKey(lua_State* L, uint64_t serial)
{
    lua_pushlightuserdata(L, reinterpret_cast<void*>(kObjectKeyMark | static_cast<uintptr_t>(serial)));
}

void luautil_pushPointerKey(lua_State* L, const void* ptr)
{
    const auto p = reinterpret_cast<uintptr_t>(ptr);
    const auto start = reinterpret_cast<uintptr_t>(&__executable_start);
    const auto end = reinterpret_cast<uintptr_t>(&_end);
    if (p >= start && p < end)
        lua_pushlightuserdata(L, reinterpret_cast<void*>(kStaticKeyMark | (p - start)));
    else
        lua_pushlightuserdata(L, const_cast<void*>(ptr));
}

void luautil_rawGetByPointer(lua_State* L, int index, const GReferenced* object)
{
    index = absIndex(L, index);
    luautil_pushObjectKey(L, object);
    lua_rawget(L, index);
}

void luautil_rawSetByPointer(lua_State* L, int index, const GReferenced* object)
{
    index = absIndex(L, index);
    luautil_pushObjectKey(L, object);
    lua_insert(L, -2);
    lua_rawset(L, index);
}

void luautil_setApplication(lua_State* L, LuaApplicationBase* application)
{
    lua_pushlightuserdata(L, application);
    luautil_rawSetByPointer(L, LUA_REGISTRYINDEX, &s_applicationKey);
}

LuaApplicationBase* luautil_getApplication(lua_State* L)
{
    luautil_rawGetByPointer(L, LUA_REGISTRYINDEX, &s_applicationKey);
    auto* application = static_cast<LuaApplicationBase*>(lua_touserdata(L, -1));
    lua_pop(L, 1);
    return application;
}

void luautil_location(lua_State* L, int level)
{
    const std::string where = luaLocation(L, level);
    lua_pushlstring(L, where.data(), where.size());
}

int luautil_error(lua_State* L, const char* format, ...)
{
    luautil_location(L, 1);
    va_list args;
    va_start(args, format);
    lua_pushvfstring(L, format, args);
    va_end(args);
    lua_concat(L, 2);
    lua_error(L);
    __builtin_unreachable();
}

int luautil_argError(lua_State* L, int index, const char* message)
{
    lua_Debug ar;
    if (!lua_getstack(L, 0, &ar))
        luautil_error(L, "bad argument #%d (%s)", index, message);
    lua_getinfo(L, "n", &ar);
    const char* name = ar.name ? ar.name : "?";
    if (ar.namewhat && std::strcmp(ar.namewhat, "method") == 0) {
        --index; // self is not counted
        if (index == 0)
            luautil_error(L, "calling '%s' on bad self (%s)", name, message);
    }
    luautil_error(L, "bad argument #%d to '%s' (%s)", index, name, message);
}

int luautil_typeError(lua_State* L, int index, const char* name)
{
    luautil_argError(L, index, lua_pushfstring(L, "%s expected, got %s", name, luaL_typename(L, index)));
}

int luautil_pcallTraceback(lua_State* L, int nargs, int nresults)
{
    int base = lua_gettop(L) - nargs;
    luautil_rawGetByPointer(L, LUA_REGISTRYINDEX, &s_tracebackKey);
    if (lua_isnil(L, -1)) {
        lua_pop(L, 1);
        lua_pushcfunction(L, tracebackHandler);
        lua_pushvalue(L, -1);
        luautil_rawSetByPointer(L, LUA_REGISTRYINDEX, &s_tracebackKey);
    }
    lua_insert(L, base);
    int status = outofmemory_pcall(L, nargs, nresults, base);
    lua_remove(L, base);
    return status;
}

void luautil_pushKeepingHandler(lua_State* L)
{
    luautil_rawGetByPointer(L, LUA_REGISTRYINDEX, &s_keepingHandlerKey);
    if (lua_isnil(L, -1)) {
        lua_pop(L, 1);
        lua_pushcfunction(L, keepingHandler);
        lua_pushvalue(L, -1);
        luautil_rawSetByPointer(L, LUA_REGISTRYINDEX, &s_keepingHandlerKey);
    }
}

lua_State* luautil_runningCoroutine(lua_State* L)
{
    const ResumeFunctions& functions = resumeFunctions();
    lua_State* running = nullptr;
    // Each level of nesting is a native call, which Lua bounds (about 200).
    for (int depth = 0; depth < 256; ++depth) {
        lua_Debug ar;
        if (!lua_getstack(L, 0, &ar))
            break;
        lua_getinfo(L, "f", &ar);
        const lua_CFunction f = lua_tocfunction(L, -1);
        lua_State* next = nullptr;
        if (f && (f == functions.resume || f == scriptinterrupt_resume)) {
            // The coroutine stays at argument 1 while it runs.
            if (lua_getlocal(L, &ar, 1)) {
                next = lua_tothread(L, -1);
                lua_pop(L, 1);
            }
        } else if (f && (f == functions.wrapped || f == scriptinterrupt_wrapped) && lua_getupvalue(L, -1, 1)) {
            next = lua_tothread(L, -1);
            lua_pop(L, 1);
        }
        lua_pop(L, 1);
        if (!next || next == L)
            break;
        running = next;
        L = next;
    }
    return running;
}

int luautil_traceback(lua_State* L)
{
    lua_State* L1 = L;
    int arg = 0;
    if (lua_isthread(L, 1)) {
        L1 = lua_tothread(L, 1);
        arg = 1;
    }

    int level;
    if (lua_isnumber(L, arg + 2)) {
        level = int(lua_tointeger(L, arg + 2));
        lua_pop(L, 1);
    } else {
        level = L == L1 ? 1 : 0;
    }

    if (lua_gettop(L) == arg)
        lua_pushliteral(L, "");
    else if (!lua_isstring(L, arg + 1))
        return 1; // a non-text message travels unchanged
    else
        lua_pushliteral(L, "\n");
    lua_pushliteral(L, "stack traceback:");

    lua_Debug ar;
    bool firstPart = true;
    while (lua_getstack(L1, level++, &ar)) {
        if (level > kLevels1 && firstPart) {
            if (!lua_getstack(L1, level + kLevels2, &ar)) {
                level--; // few enough left: keep going
            } else {
                lua_pushliteral(L, "\n\t...");
                while (lua_getstack(L1, level + kLevels2, &ar))
                    level++;
            }
            firstPart = false;
            continue;
        }
        lua_getinfo(L1, "Snl", &ar);
        if (*ar.what == 'C')
            continue;
        const char* source = cutAssets(ar.short_src);
        lua_pushliteral(L, "\n\t");
        lua_pushfstring(L, "%s:", source);
        if (ar.currentline > 0)
            lua_pushfstring(L, "%d:", ar.currentline);
        if (*ar.namewhat != '\0')
            lua_pushfstring(L, " in function '%s'", cutAssets(ar.name));
        else if (*ar.what == 'm')
            lua_pushliteral(L, " in main chunk");
        else if (*ar.what == 't')
            lua_pushliteral(L, " ?");
        else
            lua_pushfstring(L, " in function <%s:%d>", source, ar.linedefined);
        lua_concat(L, lua_gettop(L) - arg);
    }
    lua_concat(L, lua_gettop(L) - arg);
    return 1;
}
