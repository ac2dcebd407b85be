#include "binderutil.h"

#include <climits>
#include <cstring>

#include "luabinder.h"
#include "refptr.h"

void binderutil_raise(lua_State* L, const GStatus& status)
{
    luaL_error(L, "%s", status.errorString());
    __builtin_unreachable();
}

int binderutil_checkOption(lua_State* L, int index, const char* const* words, const char* option)
{
    const char* word = luaL_checkstring(L, index);
    for (int i = 0; words[i]; ++i)
        if (std::strcmp(word, words[i]) == 0)
            return i;
    binderutil_raise(L, GStatus(2008, option));
}

int binderutil_checkInt(lua_State* L, int index, int outOfRange)
{
    const lua_Integer value = luaL_checkinteger(L, index);
    if (value < INT_MIN || value > INT_MAX)
        return outOfRange;
    return static_cast<int>(value);
}

void binderutil_raiseIndexNil(lua_State* L)
{
    lua_pushnil(L);
    lua_pushnil(L);
    lua_gettable(L, -2);
    __builtin_unreachable();
}

int binderutil_unrefFinalizer(lua_State* L)
{
    void** slot = static_cast<void**>(lua_touserdata(L, 1));
    if (slot && lua_objlen(L, 1) == sizeof(void*) && *slot) {
        GReferenced* object = static_cast<GReferenced*>(*slot);
        *slot = nullptr;
        object->unref();
    }
    return 0;
}

int binderutil_checkIndex(lua_State* L, int index)
{
    const lua_Integer value = luaL_checkinteger(L, index);
    if (value < 1 || value > INT_MAX)
        return -1;
    return static_cast<int>(value - 1);
}
