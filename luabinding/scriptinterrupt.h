#pragma once

#include <atomic>
#include <cstdint>

struct lua_State;

// Interrupting a script that runs too long, as the standalone interpreter
// does on SIGINT: a hook set from any thread raises "interrupted", with the
// script's file and line, at its next instruction, call or return. The
// target is the Lua state made last, until it closes.

// The state's maker, once it is built.
void scriptinterrupt_setTarget(lua_State* L);
// Before the state closes: it is the target no more (a state that is not
// the target is left alone).
void scriptinterrupt_forget(lua_State* L);
// Any thread while the frame loop runs (the hook's fields are plain words
// the interpreter reads on each instruction). A loop inside a coroutine
// that already ran is not reached: hooks belong to each coroutine. The
// interrupt is meant for step `step` of the caller's counter `steps`,
// which the frame-loop thread advances: when the hook runs after the
// counter moved on, it just removes itself, so the frame loop retires a
// late interrupt without a lock (the counter outlives the state).
void scriptinterrupt_interrupt(const std::atomic<uint64_t>& steps, uint64_t step);
