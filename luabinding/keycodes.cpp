/*
 * Builds the global KeyCode table, presized to kKeyCodeNames, mapping each entry's name to its
 * code as a Lua integer.
 */
#include "keycodes.h"

#include <iterator>

#include <lua.hpp>

#include "keycode.h"

void keycodes_bind(lua_State* L)
{
    lua_createtable(L, 0, static_cast<int>(std::size(kKeyCodeNames)));
    for (const KeyCodeName& k : kKeyCodeNames) {
        lua_pushinteger(L, static_cast<lua_Integer>(k.code));
        lua_setfield(L, -2, k.name);
    }
    lua_setglobal(L, "KeyCode");
}
