#include "luapattern.h"

#include <lua.hpp>

#include <algorithm>
#include <atomic>
#include <cstring>

#include "luautil.h"

namespace {

// One past the set that opens at pattern[at] ("[...]", "[^...]"; a "]"
// right after the opening is one of its characters, "%" escapes the next);
// `length` for a set left open, where Lua's matcher raises its error.
size_t setEnd(const char* pattern, size_t length, size_t at)
{
    size_t i = at + 1;
    if (i < length && pattern[i] == '^')
        ++i;
    do {
        if (i >= length)
            return length;
        if (pattern[i++] == '%' && i < length)
            ++i;
    } while (i < length && pattern[i] != ']');
    return i < length ? i + 1 : length;
}

enum Matcher
{
    kFind,
    kMatch,
    kGmatch,
    kGsub,
    kMatchers
};
// Lua's own functions: the same in every state.
std::atomic<lua_CFunction> s_luas[kMatchers];

// How many characters of the subject (its `length`) find and match search,
// from their argument 3 as Lua 5.1 reads it; false when Lua's function will
// refuse the argument.
bool searched(lua_State* L, size_t length, size_t* searchedLength)
{
    lua_Integer init = 1;
    if (!lua_isnoneornil(L, 3)) {
        if (!lua_isnumber(L, 3))
            return false;
        init = lua_tointeger(L, 3);
    }
    const auto signedLength = static_cast<lua_Integer>(length);
    if (init < 0)
        init = init >= -signedLength ? init + signedLength + 1 : 0;
    init = std::clamp<lua_Integer>(init - 1, 0, signedLength);
    *searchedLength = length - static_cast<size_t>(init);
    return true;
}

// The subject is argument 1 and the pattern 2; find's argument 4 asks for a
// plain search, which matches nothing.
template <Matcher matcher>
int guarded(lua_State* L)
{
    // A pattern no longer than the bound cannot nest deeper: nothing to
    // read. A number's text is short; arguments of the wrong kind are Lua's
    // function's to refuse.
    if (lua_type(L, 2) == LUA_TSTRING && lua_objlen(L, 2) > kLuaPatternMostDepth && lua_isstring(L, 1) &&
        !(matcher == kFind && lua_toboolean(L, 4))) {
        size_t length = 0, subjectLength = 0;
        const char* pattern = lua_tolstring(L, 2, &length);
        lua_tolstring(L, 1, &subjectLength);
        const bool checked = (matcher != kFind && matcher != kMatch) || searched(L, subjectLength, &subjectLength);
        if (checked && luapattern_depth(pattern, length, subjectLength, matcher != kGmatch) > kLuaPatternMostDepth)
            luautil_error(L, "pattern too complex");
    }
    return s_luas[matcher].load(std::memory_order_relaxed)(L);
}

template <Matcher matcher>
void guard(lua_State* L, int library, const char* name)
{
    lua_getfield(L, library, name);
    const lua_CFunction own = lua_tocfunction(L, -1);
    lua_pop(L, 1);
    if (!own || own == guarded<matcher>)
        return;
    s_luas[matcher].store(own, std::memory_order_relaxed);
    lua_pushcfunction(L, guarded<matcher>);
    lua_setfield(L, library, name);
}

} // namespace

size_t luapattern_depth(const char* pattern, size_t length, size_t subjectLength, bool caretAnchors)
{
    if (const void* nul = std::memchr(pattern, '\0', length))
        length = static_cast<size_t>(static_cast<const char*>(nul) - pattern);
    if (caretAnchors && length > 0 && pattern[0] == '^') {
        ++pattern;
        --length;
    }
    size_t consuming = 0; // "?" and "+" items
    size_t free = 0;      // "*" and "-" items
    size_t captures = 0;
    size_t i = 0;
    while (i < length) {
        size_t end; // one past the item's character class
        const char c = pattern[i];
        if (c == '(' || c == ')') {
            ++captures;
            ++i;
            continue;
        }
        if (c == '%') {
            if (i + 1 >= length)
                break;
            const char next = pattern[i + 1];
            if (next == 'b') { // "%bxy": no quantifier follows
                i += 4;
                continue;
            }
            if (next == 'f') { // "%f[set]"
                if (i + 2 >= length || pattern[i + 2] != '[')
                    break;
                i = setEnd(pattern, length, i + 2);
                continue;
            }
            if (next >= '0' && next <= '9') { // a back reference
                i += 2;
                continue;
            }
            end = i + 2;
        } else if (c == '[') {
            end = setEnd(pattern, length, i);
        } else {
            end = i + 1;
        }
        if (end < length && (pattern[end] == '?' || pattern[end] == '+')) {
            ++consuming;
            ++end;
        } else if (end < length && (pattern[end] == '*' || pattern[end] == '-')) {
            ++free;
            ++end;
        }
        i = end;
    }
    // A capture nests once when it opens and once when it closes, and at most
    // LUA_MAXCAPTURES of them are open.
    return std::min(consuming, subjectLength) + free + std::min<size_t>(captures, 2 * LUA_MAXCAPTURES);
}

void luapattern_open(lua_State* L)
{
    lua_getglobal(L, LUA_STRLIBNAME);
    const int library = lua_gettop(L);
    if (lua_istable(L, library)) {
        guard<kFind>(L, library, "find");
        guard<kMatch>(L, library, "match");
        guard<kGmatch>(L, library, "gmatch");
        guard<kGsub>(L, library, "gsub");
        // The old name of gmatch, where the library keeps it.
        lua_getfield(L, library, "gfind");
        const bool gfind = lua_iscfunction(L, -1);
        lua_pop(L, 1);
        if (gfind) {
            lua_getfield(L, library, "gmatch");
            lua_setfield(L, library, "gfind");
        }
    }
    lua_settop(L, library - 1);
}
