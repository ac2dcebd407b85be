/*
 * Binds the Lua class "TTFont" under "FontBase" with no methods of its own. Its constructor picks
 * between two native font types by whether argument 3 is a string of characters to cache. A font
 * whose status reports an error is released before anything is pushed.
 */
#include "ttfontbinder.h"

#include "binderutil.h"
#include "luabinder.h"
#include "texturebasebinder.h"
#include "ttbmfont.h"
#include "ttfont.h"

namespace {

int create(lua_State* L)
{
    Application* application = binderutil_application(L);
    const char* filename = binderutil_checkString(L, 1);
    const float size = binderutil_checkFloat(L, 2);
    const char* chars = lua_type(L, 3) == LUA_TSTRING ? lua_tostring(L, 3) : nullptr;
    // The filtering flag moves one argument later when characters are given: TTFont(file, 12,
    // "abc", true) reads index 4, while TTFont(file, 12, true) reads index 3.
    const bool filtering = lua_toboolean(L, chars ? 4 : 3);

    FontBase* font = nullptr;
    binderutil_run(L, [&](GStatus* status) {
        if (chars)
            font = new TTBMFont(application, filename, size, chars, filtering, status);
        else
            font = new TTFont(application, filename, size, filtering, status);
        if (status->error()) {
            font->unref();
            font = nullptr;
        }
    });
    LuaBinder(L).pushInstance("TTFont", font);
    return 1;
}

} // namespace

TTFontBinder::TTFontBinder(lua_State* L)
{
    static const luaL_Reg functions[] = {
        {nullptr, nullptr},
    };
    LuaBinder(L).createClass("TTFont", "FontBase", create, binderutil_unrefFinalizer, functions);
}
