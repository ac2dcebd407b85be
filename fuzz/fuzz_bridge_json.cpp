// The script bridge's event decoder on any text: it leaves exactly one value
// or raises a Lua error, never more; the stack stays balanced either way.

#include <cstddef>
#include <cstdint>
#include <string>

#include <lua.hpp>

#include "qsjsondecode.h"

namespace {

int decode(lua_State* L)
{
    qsjson_decode(L, static_cast<const char*>(lua_touserdata(L, 1)));
    return 1;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static lua_State* L = luaL_newstate();
    const std::string text(reinterpret_cast<const char*>(data), size); // up to the first zero
    const int top = lua_gettop(L);
    lua_pushcfunction(L, decode);
    lua_pushlightuserdata(L, const_cast<char*>(text.c_str()));
    const int status = lua_pcall(L, 1, 1, 0);
    if (lua_gettop(L) != top + 1)
        __builtin_trap();
    if (status != 0 && !lua_isstring(L, -1))
        __builtin_trap();
    lua_settop(L, top);
    lua_gc(L, LUA_GCCOLLECT, 0);
    return 0;
}
