#pragma once

#include <cstddef>

struct lua_State;

// The scripts took all the memory there is. Building the error's text, a
// status or the error display would need more: the run ends instead, with
// Lua's message and the script's position when it is known. A script that
// catches it (pcall, xpcall, coroutine.resume) gets "not enough memory",
// whether Lua's memory or the engine's ran out.

// Has operator new throw std::bad_alloc as before, noting that it failed
// (and, on a thread that runs a state, where its script was): one that
// escapes a binder reaches Lua's protected call only as an unknown
// exception. Calling it again changes nothing.
void outofmemory_watchNew();
// Operator new has failed since the process started.
bool outofmemory_newFailed();
// The state whose scripts the calling thread runs, whose position a failure
// of operator new on this thread notes; null for none.
void outofmemory_watchState(lua_State* L);
// Notes "file:line: " of the innermost function of L with a current line
// (nothing when there is none, or L is null) as this thread's last
// failure's position.
// Allocates nothing: the allocator calls it when a request fails, while
// the frames are whole (Lua grows them only once the memory is there). In
// a coroutine, this is where the script resumed it.
void outofmemory_notePosition(lua_State* L);
// That position: empty when none was noted; its size with the NUL at most
// kOutOfMemoryPositionSize.
const char* outofmemory_position();
constexpr size_t kOutOfMemoryPositionSize = 80;
// lua_pcall, where an engine call that ran out of memory ends as Lua's own
// allocation failures do: with LUA_ERRMEM, in place of the unknown status
// its std::bad_alloc leaves. Its error value is then nil: the text would
// need memory, which the caller may not be able to raise an error for.
int outofmemory_pcall(lua_State* L, int nargs, int nresults, int errfunc);
// The same with the error value "<position>not enough memory", for a
// caller inside a protected call: one that cannot make the text raises
// Lua's memory error.
int outofmemory_pcallText(lua_State* L, int nargs, int nresults, int errfunc);
// How many times operator new has failed on the calling thread.
unsigned outofmemory_failures();
// After coroutine.resume (Lua's own) of `co`, whose status was
// `statusBefore`, answered false: when the coroutine ended with an engine
// call that ran out of memory (operator new failed on this thread since
// outofmemory_failures() gave `failuresBefore`), the error on top of L
// becomes "<position>not enough memory" (or Lua's memory error is raised).
void outofmemory_settleResume(lua_State* L, lua_State* co, int statusBefore, unsigned failuresBefore);
// Replaces pcall and xpcall with the same functions over
// outofmemory_pcall, whose memory error reads "<position>not enough
// memory" (Lua's own stays "not enough memory", as in Lua).
void outofmemory_openPcall(lua_State* L);
// Logs "<position>not enough memory" and ends the run with status 1; the
// caller has closed the state, giving its memory back.
[[noreturn]] void outofmemory_end(const char* position);
