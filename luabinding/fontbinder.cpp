/*
 * Registers "Font", a FontBase subclass whose only script-visible addition is its constructor.
 * create loads a font from a glyph file and its image, then pushes it as a Font instance. It also
 * hands binderutil the texture memory usage from before the load. Instances are released by
 * binderutil_unrefFinalizer.
 */
#include "fontbinder.h"

#include "binderutil.h"
#include "font.h"
#include "gtexture.h"
#include "luabinder.h"
#include "luastackguard.h"
#include "texturebasebinder.h"

namespace {

int create(lua_State* L)
{
    LuaStackGuard guard(L, "FontBinder::create", 1);
    Application* application = binderutil_application(L);
    const char* glyphfile = binderutil_checkString(L, 1);
    const char* imagefile = binderutil_checkString(L, 2);
    const bool filtering = lua_toboolean(L, 3);

    // Read before the load, so that binderutil_gcTextureMemory gets the usage from before this
    // font's image was added.
    const int64_t textureMemory = gtexture_getMemoryUsage();
    Font* font = nullptr;
    binderutil_run(L, [&](GStatus* status) {
        font = new Font(application, glyphfile, imagefile, filtering, status);
        // A failed load drops the only reference and resets the pointer, so no freed object
        // reaches pushInstance.
        if (status->error()) {
            font->unref();
            font = nullptr;
        }
    });
    // Pushed as FontBase*, the type that the inherited FontBase methods read back with
    // binderutil_check<FontBase>.
    LuaBinder(L).pushInstance("Font", static_cast<FontBase*>(font));
    binderutil_gcTextureMemory(L, textureMemory);
    return 1;
}

} // namespace

FontBinder::FontBinder(lua_State* L)
{
    static const luaL_Reg functions[] = {
        {nullptr, nullptr},
    };
    LuaBinder(L).createClass("Font", "FontBase", create, binderutil_unrefFinalizer, functions);
}
