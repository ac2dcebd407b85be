#include "luaprologue.h"

#include <cstring>

void luaprologue_run(lua_State* L, const LuaPrologueChunk& chunk)
{
    // A chunk that does not load is a broken build: it ends start-up like
    // a chunk that fails, rather than leaving the scripts without it.
    if (luaL_loadbuffer(L, chunk.text.data(), chunk.text.size(), chunk.name) != 0)
        lua_error(L);
    lua_call(L, 0, 0);
}

void luaprologue_runAll(lua_State* L)
{
    for (const LuaPrologueChunk& chunk : luaprologue_chunks())
        luaprologue_run(L, chunk);
}

bool luaprologue_isChunk(const char* source)
{
    // Game files are loaded as "@name": no chunk name begins so.
    for (const LuaPrologueChunk& chunk : luaprologue_chunks())
        if (source && std::strcmp(source, chunk.name) == 0)
            return true;
    return false;
}
