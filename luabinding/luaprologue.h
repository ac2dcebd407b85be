#pragma once

#include <lua.hpp>

#include <span>
#include <string_view>

// Lua text that is part of the engine: the class protocol that lets scripts
// subclass native classes, and helpers on top of the native classes. It
// runs once the engine's classes and the plugins are registered, before
// any game file.
struct LuaPrologueChunk
{
    const char* name; // the chunk name its errors carry: [string "sprite.lua"]:N:
    std::string_view text;
};

// In the order they run: "property.lua", "texturepack.lua", "sprite.lua",
// "compatibility.lua".
std::span<const LuaPrologueChunk> luaprologue_chunks();

// Loads and runs one chunk with no arguments; a chunk that does not load or
// fails raises its message as a Lua error.
void luaprologue_run(lua_State* L, const LuaPrologueChunk& chunk);

// Runs every chunk, in order.
void luaprologue_runAll(lua_State* L);

// Whether a function's source (lua_Debug::source) is one of the chunks.
bool luaprologue_isChunk(const char* source);
