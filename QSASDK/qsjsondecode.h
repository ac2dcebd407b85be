#pragma once

#include <lua.hpp>

// Decodes the JSON text onto the Lua stack as the "json" module's decoder
// does (same values, same error messages, nesting limited to 1000), except
// that the member "qssn" keeps the digits written right after its colon as
// a string, so a 64-bit serial number arrives exact. Raises a Lua error for
// a malformed text.
void qsjson_decode(lua_State* L, const char* text);
