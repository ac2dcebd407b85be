#pragma once

#include <cstddef>

struct lua_State;

// The scripts took all the memory there is. Building the error's text, a
// status or the error display would need more: the run ends instead, with
// Lua's message and the script's position when it is known.

// Has operator new throw std::bad_alloc as before, noting that it failed:
// one that escapes a binder reaches Lua's protected call only as an
// unknown exception. Calling it again changes nothing.
void outofmemory_watchNew();
// Operator new has failed since the process started.
bool outofmemory_newFailed();
// "file:line: " of the innermost function of L with a current line, into
// out (empty when there is none). Allocates nothing: the allocator calls
// it when a request fails, while the frames are whole (Lua grows them only
// once the memory is there). In a coroutine, this is where the script
// resumed it.
void outofmemory_notePosition(lua_State* L, char* out, size_t size);
// Logs "<position>not enough memory" and ends the run with status 1; the
// caller has closed the state, giving its memory back.
[[noreturn]] void outofmemory_end(const char* position);
