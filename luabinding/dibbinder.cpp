#include "dibbinder.h"

#include <cstdint>

#include "binderutil.h"
#include "dib.h"
#include "luabinder.h"
#include "luastackguard.h"
#include "luastate.h"
#include "texturebasebinder.h"

namespace {

int create(lua_State* L)
{
    LuaStackGuard guard(L, "DibBinder::create", 1);
    const char* filename = binderutil_checkString(L, 1);
    Application* application = binderutil_application(L);
    Dib* dib = nullptr;
    binderutil_run(L, [&](GStatus*) { dib = new Dib(application, filename, false, false, false, 0); });
    LuaBinder(L).pushInstance("Dib", dib);
    // The pixels are outside Lua's heap too.
    luastate_gcExternal(L, static_cast<long long>(dib->paddedWidth()) * dib->paddedHeight() * 4);
    return 1;
}

// Not reference counted: the instance owns the buffer. The pointer is
// cleared so that a second call does nothing.
int destroy(lua_State* L)
{
    void** slot = static_cast<void**>(lua_touserdata(L, 1));
    if (slot && lua_objlen(L, 1) == sizeof(void*) && *slot) {
        Dib* dib = static_cast<Dib*>(*slot);
        *slot = nullptr;
        delete dib;
    }
    return 0;
}

int getPixel(lua_State* L)
{
    LuaStackGuard guard(L, "DibBinder::getPixel", 1);
    Dib* dib = binderutil_check<Dib>(L, 1);
    const lua_Integer x = binderutil_checkInteger(L, 2);
    const lua_Integer y = binderutil_checkInteger(L, 3);
    // Outside the image is an error, never a read past the buffer.
    if (x < 0 || y < 0 || x >= dib->width() || y >= dib->height())
        binderutil_raise(L, GStatus(2006));
    const unsigned char* p = dib->pixel(static_cast<int>(x), static_cast<int>(y));
    const uint32_t value = (static_cast<uint32_t>(p[3]) << 24) | (static_cast<uint32_t>(p[0]) << 16) |
                           (static_cast<uint32_t>(p[1]) << 8) | p[2];
    lua_pushinteger(L, static_cast<int32_t>(value));
    return 1;
}

} // namespace

DibBinder::DibBinder(lua_State* L)
{
    static const luaL_Reg functions[] = {
        {"getPixel", getPixel},
        {nullptr, nullptr},
    };
    LuaBinder(L).createClass("Dib", nullptr, create, destroy, functions);
}
