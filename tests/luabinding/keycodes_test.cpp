#include "bindertestutil.h"

#include <map>
#include <string>

#include "keycode.h"

namespace {

// The scripts' KeyCode table is the key table, no more and no less.
TEST_F(BinderTest, KeyCodeTableIsTheKeyTable)
{
    std::map<std::string, lua_Integer> script;
    lua_getglobal(L, "KeyCode");
    ASSERT_TRUE(lua_istable(L, -1));
    lua_pushnil(L);
    while (lua_next(L, -2)) {
        script[lua_tostring(L, -2)] = lua_tointeger(L, -1);
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
    std::map<std::string, lua_Integer> keys;
    for (const KeyCodeName& k : kKeyCodeNames)
        keys[k.name] = static_cast<lua_Integer>(k.code);
    EXPECT_EQ(script, keys);
}

} // namespace
