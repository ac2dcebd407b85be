#pragma once

#include <lua.hpp>

// The bridge's one nesting cap for JSON, in both directions: the events'
// decoder refuses deeper data, and the calls that take a JSON argument treat
// a deeper text as unparseable (their parsed value is copied and rendered
// recursively).
inline constexpr int kQsJsonMaxDepth = 1000;

// Decodes the JSON text onto the Lua stack as the "json" module's decoder
// does (same values, same error messages, nesting limited to kQsJsonMaxDepth), except
// that the member "qssn" keeps the digits written right after its colon as
// a string, so a 64-bit serial number arrives exact. Raises a Lua error for
// a malformed text.
void qsjson_decode(lua_State* L, const char* text);
