#pragma once

// "vrkb".md5: files hashed on a pool of at most eight worker threads; each
// digest reaches its Lua callback on the main thread, at the next frame.

#include <lua.hpp>

#include <chrono>

// Remembers the state, creates its callback table and sets
// table.md5 = {hash = ...}. hash(path [, callback [, data]]) returns the
// job's handle, or nil when the file cannot be opened; the callback gets
// ([data,] digest), the 16 bytes of the file's MD5, or nil when the file
// could not be read to its end.
void vrkb_registerMd5(lua_State* L, int table);

// The state is closing: its callbacks go, and digests still being computed
// are dropped when they arrive.
void vrkb_unloadMd5(lua_State* L);

// Workers alive now (at most eight).
int vrkb_md5Workers();
// How long an idle worker waits for another job before it ends (1 second
// unless a test says otherwise).
void vrkb_setMd5IdleTime(std::chrono::milliseconds time);

// Tests: called by a worker before it reads each job's file (null: none),
// so that jobs can be held in flight.
void vrkb_setMd5BeforeHash(void (*hook)());
