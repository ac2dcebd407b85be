#pragma once

#include <cstddef>

struct lua_State;

// Lua 5.1's pattern matcher calls itself once more for each item of a
// pattern quantified with "?", "*", "+" or "-" and for each "(" and ")" it
// passes, without a bound: a long pattern built from data overflows the C
// stack and ends the process, past any pcall. The string library's find,
// match, gmatch (gfind) and gsub refuse, as later Lua versions do, with the
// error "pattern too complex", a pattern whose matching could nest deeper
// than kLuaPatternMostDepth calls; any other goes to Lua's own function as
// it stands.

// Each nesting takes about 100 bytes of stack (one or two of the matcher's
// frames): 10,000 of them a megabyte of the main thread's 8 MiB, on which
// the coroutines run too. Far more than real patterns nest.
constexpr size_t kLuaPatternMostDepth = 10000;

// How deep matching `pattern` (its `length` bytes) in a subject of
// `subjectLength` bytes (from where the search starts) can nest at most:
// its "*" and "-" items, its "?" and "+" items (each nesting takes a
// character of the subject, so no more of them than it has) and its
// captures. The items are those Lua's matcher reads: after a leading "^"
// where it is the anchor (`caretAnchors`: find, match and gsub; gmatch
// takes it as a character) and up to the first NUL, where Lua 5.1 ends the
// pattern. Never more than `length`.
size_t luapattern_depth(const char* pattern, size_t length, size_t subjectLength, bool caretAnchors);

// Replaces the four functions (when the libraries are opened).
void luapattern_open(lua_State* L);
