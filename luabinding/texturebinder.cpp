/*
 * Binds "Texture", derived from TextureBase, so it can be built from a file or reloaded with
 * loadFromFile. Both paths parse the options table before any file work. Each records the texture
 * memory in use beforehand and passes that figure to binderutil_gcTextureMemory once the work is
 * done.
 */
#include "texturebinder.h"

#include "binderutil.h"
#include "gtexture.h"
#include "luabinder.h"
#include "luastackguard.h"
#include "texture.h"
#include "texturebasebinder.h"

namespace {

// Delayed sizes come from scripts and are rounded up to powers of two and
// multiplied into byte counts: larger ones are capped first.
const int kMaxDelayedSize = 8192;

int create(lua_State* L)
{
    LuaStackGuard guard(L, "TextureBinder::create", 1);
    Application* application = binderutil_application(L);
    const char* filename = binderutil_checkString(L, 1);
    const int filtering = lua_toboolean(L, 2) ? 1 : 0;
    const TextureOptions options = textureOptions_check(L, 3, true, true);

    // The figure is taken before loading so binderutil_gcTextureMemory receives the usage from
    // before this texture existed.
    const int64_t textureMemory = gtexture_getMemoryUsage();
    Texture* texture = nullptr;
    binderutil_run(L, [&](GStatus*) {
        // The delayed constructor is used only when delayed is set and both sizes are at least 1.
        // Otherwise width and height are ignored and the file is loaded normally.
        if (options.delayed && options.width > 0 && options.height >= 1) {
            // Each side is capped separately, for example 10000 becomes 8192 while 300 stays 300.
            const int width = options.width < kMaxDelayedSize ? options.width : kMaxDelayedSize;
            const int height = options.height < kMaxDelayedSize ? options.height : kMaxDelayedSize;
            texture = new Texture(application, width, height, filename, filtering, options.wrap, options.format,
                                  options.maketransparent, options.transparentcolor);
        } else {
            texture = new Texture(application, filename, filtering, options.wrap, options.format,
                                  options.maketransparent, options.transparentcolor);
        }
    });
    LuaBinder(L).pushInstance("Texture", texture);
    binderutil_gcTextureMemory(L, textureMemory);
    return 1;
}

int loadFromFile(lua_State* L)
{
    LuaStackGuard guard(L, "TextureBinder::loadFromFile");
    auto* texture = binderutil_check<TextureBase>(L, 1);
    const char* filename = binderutil_checkString(L, 2);
    const int filtering = lua_toboolean(L, 3) ? 1 : 0;
    // readDelayed is false, so delayed, width and height in the table have no effect on a reload.
    const TextureOptions options = textureOptions_check(L, 4, true, false);

    const int64_t textureMemory = gtexture_getMemoryUsage();
    binderutil_run(L, [&](GStatus*) {
        texture->loadFromFile(filename, filtering, options.wrap, options.format, options.maketransparent,
                              options.transparentcolor);
    });
    binderutil_gcTextureMemory(L, textureMemory);
    return 0;
}

} // namespace

TextureBinder::TextureBinder(lua_State* L)
{
    static const luaL_Reg functions[] = {
        {"loadFromFile", loadFromFile},
        {nullptr, nullptr},
    };
    // Instances are released by binderutil_unrefFinalizer when collected.
    LuaBinder(L).createClass("Texture", "TextureBase", create, binderutil_unrefFinalizer, functions);
}
