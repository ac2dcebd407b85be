#pragma once

struct lua_State;

// Publishes the global table KeyCode: every name of kKeyCodeNames
// (keycode.h) with its number.
void keycodes_bind(lua_State* L);
