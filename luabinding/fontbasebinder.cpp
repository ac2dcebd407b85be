#include "fontbasebinder.h"

#include <climits>

#include "binderutil.h"
#include "fontbase.h"
#include "luabinder.h"

namespace {

FontBase* toFont(lua_State* L)
{
    return static_cast<FontBase*>(binderutil_checkInstance(L, "FontBase", 1));
}

int getBounds(lua_State* L)
{
    FontBase* font = toFont(L);
    const char* text = luaL_checkstring(L, 2);
    const float letterSpacing = binderutil_optFloat(L, 3, 0);

    float minx, miny, maxx, maxy;
    font->getBounds(text, letterSpacing, &minx, &miny, &maxx, &maxy);
    if (minx > maxx || miny > maxy)
        minx = miny = maxx = maxy = 0;
    lua_pushnumber(L, minx);
    lua_pushnumber(L, miny);
    lua_pushnumber(L, maxx - minx);
    lua_pushnumber(L, maxy - miny);
    return 4;
}

int getAdvanceX(lua_State* L)
{
    FontBase* font = toFont(L);
    const char* text = luaL_checkstring(L, 2);
    const float letterSpacing = binderutil_optFloat(L, 3, 0);
    const lua_Integer count = luaL_optinteger(L, 4, -1);

    // Counts past the text mean the whole text, as -1 does.
    const int n = count > INT_MAX ? INT_MAX : count < 0 ? -1 : static_cast<int>(count);
    lua_pushnumber(L, font->getAdvanceX(text, letterSpacing, n));
    return 1;
}

int getAscender(lua_State* L)
{
    lua_pushnumber(L, toFont(L)->getAscender());
    return 1;
}

int getLineHeight(lua_State* L)
{
    lua_pushnumber(L, toFont(L)->getLineHeight());
    return 1;
}

} // namespace

FontBaseBinder::FontBaseBinder(lua_State* L)
{
    static const luaL_Reg functions[] = {
        {"getBounds", getBounds},
        {"getAdvanceX", getAdvanceX},
        {"getAscender", getAscender},
        {"getLineHeight", getLineHeight},
        {nullptr, nullptr},
    };
    LuaBinder(L).createClass("FontBase", nullptr, nullptr, nullptr, functions);
}
