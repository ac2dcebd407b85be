/*
 * Binds FontBase's measuring methods to Lua. Each function checks that argument 1 is a FontBase,
 * reads the other arguments with their defaults, calls the font and pushes what it returns. The
 * constructor registers them as the class "FontBase" and passes null for the three slots that
 * Font's registration fills with its parent, constructor and finalizer.
 */
#include "fontbasebinder.h"

#include "binderutil.h"
#include "fontbase.h"
#include "luabinder.h"

namespace {

int getBounds(lua_State* L)
{
    FontBase* font = binderutil_check<FontBase>(L, 1);
    const char* text = binderutil_checkString(L, 2);
    // Letter spacing is 0 when argument 3 is absent.
    const float letterSpacing = binderutil_optFloat(L, 3, 0);

    float minx, miny, maxx, maxy;
    font->getBounds(text, letterSpacing, &minx, &miny, &maxx, &maxy);
    // The count that binderutil_pushBounds returns becomes this function's Lua result count.
    return binderutil_pushBounds(L, minx, miny, maxx, maxy);
}

int getAdvanceX(lua_State* L)
{
    FontBase* font = binderutil_check<FontBase>(L, 1);
    const char* text = binderutil_checkString(L, 2);
    const float letterSpacing = binderutil_optFloat(L, 3, 0);
    // Counts past the text mean the whole text, as -1 does.
    const int count = binderutil_optClampedInt(L, 4, -1);
    // Every negative count reaches the font as -1, so -5 measures the whole text just as -1 does.
    const int n = count < 0 ? -1 : count;
    lua_pushnumber(L, font->getAdvanceX(text, letterSpacing, n));
    return 1;
}

int getAscender(lua_State* L)
{
    lua_pushnumber(L, binderutil_check<FontBase>(L, 1)->getAscender());
    return 1;
}

int getLineHeight(lua_State* L)
{
    lua_pushnumber(L, binderutil_check<FontBase>(L, 1)->getLineHeight());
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
