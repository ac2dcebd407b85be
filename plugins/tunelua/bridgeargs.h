#pragma once

// What the two marketing bridges share: their argument readers and their
// log. A reader that fails (argument absent or of a kind it does not take)
// makes the calling function a silent no-op: no service call, no error, no
// result.

#include <lua.hpp>

#include <cstdint>
#include <optional>
#include <string>

// A string or a number (its text); nil reads as no text.
bool bridge_readText(lua_State* L, int index, std::optional<std::string>* value);
// A number or a numeric string. The integer readers truncate a fraction and
// fail beyond their range or on a value that is not finite.
bool bridge_readInt(lua_State* L, int index, int* value);
bool bridge_readInt64(lua_State* L, int index, int64_t* value);
bool bridge_readNumber(lua_State* L, int index, double* value);
// true or false only.
bool bridge_readBoolean(lua_State* L, int index, bool* value);

// The scripts' global log("INFO", text), called unprotected: without one
// the caller gets Lua's error for calling nil.
void bridge_log(lua_State* L, const char* text);
// The same with a formatted text, cut to 255 bytes.
void bridge_logf(lua_State* L, const char* format, ...) __attribute__((format(printf, 2, 3)));

// "(null)" for no text, as the logs show it.
const char* bridge_textOrNull(const std::optional<std::string>& text);
