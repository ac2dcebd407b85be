#pragma once

#include <atomic>
#include <cstdint>

struct lua_State;

// Interrupting a script that runs too long, as the standalone interpreter
// does on SIGINT: a hook set from any thread raises "interrupted", with the
// script's file and line, at its next instruction, call or return. The
// target is the Lua state made last, until it closes.
//
// Hooks belong to each coroutine, so the state's coroutine.resume and
// coroutine.wrap keep a record of the coroutines running (each waits for
// the next one, the innermost runs): the interrupt hooks them all with the
// main state. A resume whose coroutine ended with the interrupt's error
// raises it again in its caller, result ignored or not, so it goes up
// through every level to the main state, message unchanged.

// The state's maker, once it is built.
void scriptinterrupt_setTarget(lua_State* L);
// Before the state closes: it is the target no more (a state that is not
// the target is left alone).
void scriptinterrupt_forget(lua_State* L);
// Any thread while the frame loop runs (the hook's fields are plain words
// the interpreter reads on each instruction). The interrupt is meant for
// step `step` of the caller's counter `steps`, which the frame-loop thread
// advances: when the hook runs after the counter moved on, it just removes
// itself, so the frame loop retires a late interrupt without a lock (the
// counter outlives the state).
void scriptinterrupt_interrupt(const std::atomic<uint64_t>& steps, uint64_t step);
// Whether the hook is the interrupt's.
bool scriptinterrupt_isHook(void (*hook)(lua_State*, struct lua_Debug*));

// Between steps, when no script runs: lets go of the coroutines the
// record still holds (those resumed lately, so that the interrupt never
// hooks a freed one).
void scriptinterrupt_stepEnded(lua_State* L);

// Replaces coroutine.resume and coroutine.wrap of a state with the recording
// ones (when the libraries are opened). They call Lua's own resume, so
// results, yields and messages stay Lua's.
void scriptinterrupt_openCoroutines(lua_State* L);
// The native functions behind the replaced coroutine.resume (the coroutine
// is its argument 1) and behind the functions the replaced coroutine.wrap
// makes (the coroutine is their upvalue 1, and argument 1 while they run).
int scriptinterrupt_resume(lua_State* L);
int scriptinterrupt_wrapped(lua_State* L);
