#pragma once

#include <lua.hpp>

// The per-object value store of the game classes: a weak-valued registry
// table from a native object (its key, luautil_pushObjectKey) to its Lua
// table, so native code can hand a script the very table it made. Weak, so
// the store keeps no table alive.

class GReferenced;

// Creates the store (once per Lua state; again replaces it).
void valuestore_create(lua_State* L);

// Pushes the table stored for object, or nil.
void getvp(lua_State* L, const GReferenced* object);
// getvp, with nil for a null object.
void getvpOrNil(lua_State* L, const GReferenced* object);
// store[key] = value, with the key (the object's key) and the value on the
// two top slots, both popped.
void setvp(lua_State* L);
