/*
 * Binds the Lua constructor of "TexturePack" and its getLocation method, and registers the class
 * under "TextureBase". The constructor takes one of two argument shapes: a table of image files to
 * pack at load time, with optional padding, filtering and texture options, or an index file and
 * its image file. Both shapes read the texture memory in use before the pack is built and hand it
 * to binderutil_gcTextureMemory after the new instance is pushed. getLocation looks a region up by
 * 1-based index or by name and always returns eight values.
 */
#include "texturepackbinder.h"

#include <string>
#include <vector>

#include "binderutil.h"
#include "gtexture.h"
#include "luabinder.h"
#include "luastackguard.h"
#include "texturebasebinder.h"
#include "texturepack.h"

namespace {

int create(lua_State* L)
{
    LuaStackGuard guard(L, "TexturePackBinder::create", 1);
    Application* application = binderutil_application(L);

    if (lua_type(L, 1) == LUA_TTABLE) {
        std::vector<std::string> files;
        // Only entries 1 to lua_objlen are read. lua_isstring also accepts numbers, so {"a.png",
        // true} fails at position 2 while a numeric entry is taken as its string form.
        const int count = static_cast<int>(lua_objlen(L, 1));
        for (int i = 1; i <= count; ++i) {
            lua_rawgeti(L, 1, i);
            if (!lua_isstring(L, -1)) {
                lua_pushfstring(L, "string expected at position %d, got %s", i, luaL_typename(L, -1));
                luautil_argError(L, 1, lua_tostring(L, -1));
            }
            // The text is copied before the pop because lua_tostring's pointer is only guaranteed
            // while the value stays on the stack.
            files.emplace_back(lua_tostring(L, -1));
            lua_pop(L, 1);
        }
        // Padding defaults to 2 and is clamped to -1..4096 below, so 10000 becomes 4096 and -5
        // becomes -1.
        const lua_Integer padding = binderutil_optInteger(L, 2, 2);
        const int filtering = lua_toboolean(L, 3) ? 1 : 0;
        const TextureOptions options = textureOptions_check(L, 4, false, false);

        // This list is built only once files is complete, because growing files could move its
        // strings and leave earlier c_str pointers dangling. The trailing nullptr ends the list.
        std::vector<const char*> names;
        for (const std::string& file : files)
            names.push_back(file.c_str());
        names.push_back(nullptr);
        // The packer refuses anything beyond the largest texture.
        const int pad = padding < -1 ? -1 : padding > 4096 ? 4096 : static_cast<int>(padding);

        // The usage is sampled before the pack loads so that the call after the push receives the
        // figure from before the load.
        const int64_t textureMemory = gtexture_getMemoryUsage();
        TexturePack* pack = nullptr;
        binderutil_run(L, [&](GStatus*) {
            pack = new TexturePack(application, names.data(), pad, filtering, 0, options.format,
                                   options.maketransparent, options.transparentcolor);
        });
        LuaBinder(L).pushInstance("TexturePack", pack);
        binderutil_gcTextureMemory(L, textureMemory);
        return 1;
    }

    if (lua_type(L, 1) == LUA_TSTRING && lua_type(L, 2) == LUA_TSTRING) {
        const char* indexFile = lua_tostring(L, 1);
        const char* imageFile = lua_tostring(L, 2);
        const int filtering = lua_toboolean(L, 3) ? 1 : 0;
        const TextureOptions options = textureOptions_check(L, 4, false, false);

        const int64_t textureMemory = gtexture_getMemoryUsage();
        TexturePack* pack = nullptr;
        binderutil_run(L, [&](GStatus*) {
            pack = new TexturePack(application, indexFile, imageFile, filtering, 0, options.format,
                                   options.maketransparent, options.transparentcolor);
        });
        LuaBinder(L).pushInstance("TexturePack", pack);
        binderutil_gcTextureMemory(L, textureMemory);
        return 1;
    }

    // This is reached when the first argument is not a table and the first two are not both
    // strings.
    return luautil_error(L, "%s",
                         "Bad argument to 'TexturePack.new'. Candidates are TexturePack.new(table) and "
                         "TexturePack.new(string, string).");
}

int getLocation(lua_State* L)
{
    LuaStackGuard guard(L, "TexturePackBinder::getLocation", 8);
    auto* pack = binderutil_check<TexturePack>(L, 1);

    int v[8];
    bool found = false;
    if (lua_type(L, 2) == LUA_TNUMBER) {
        // Subtracting 1 turns the script's 1-based index into the pack's 0-based one, so 3 asks
        // for region 2.
        const lua_Number index = lua_tonumber(L, 2) - 1;
        // Truncated toward zero; what no int can hold is no region.
        if (index > -2147483649.0 && index < 2147483648.0)
            found = pack->getLocationByIndex(static_cast<int>(index), &v[0], &v[1], &v[2], &v[3], &v[4], &v[5],
                                             &v[6], &v[7]);
    } else if (lua_type(L, 2) == LUA_TSTRING) {
        found = pack->getLocationByName(lua_tostring(L, 2), &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6],
                                        &v[7]);
    } else {
        luautil_typeError(L, 2, "number or string");
    }

    // v is read only when a lookup succeeded. Otherwise all eight results are nil.
    for (int i = 0; i < 8; ++i) {
        if (found)
            lua_pushinteger(L, v[i]);
        else
            lua_pushnil(L);
    }
    return 8;
}

} // namespace

TexturePackBinder::TexturePackBinder(lua_State* L)
{
    static const luaL_Reg functions[] = {
        {"getLocation", getLocation},
        {nullptr, nullptr},
    };
    LuaBinder(L).createClass("TexturePack", "TextureBase", create, binderutil_unrefFinalizer, functions);
}
