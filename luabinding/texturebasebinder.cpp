/*
 * Binds "TextureBase", the Lua base for texture classes, with size getters and copyContentFrom,
 * and puts the option words on its metatable as constants. It also provides textureOptions_check,
 * the parser that texture constructors and loaders share for their options table. The parser turns
 * words into the indices of kWrapWords and kFormatWords, which fill TextureOptions.
 */
#include "texturebasebinder.h"

#include <cstdio>

#include "binderutil.h"
#include "luabinder.h"
#include "luastackguard.h"
#include "texturebase.h"

namespace {

int getWidth(lua_State* L)
{
    LuaStackGuard guard(L, "TextureBaseBinder::getWidth", 1);
    auto* texture = binderutil_check<TextureBase>(L, 1);
    // A texture without data reports 0. Otherwise the result is the base width from its data.
    lua_pushinteger(L, texture->data ? texture->data->baseWidth : 0);
    return 1;
}

int getHeight(lua_State* L)
{
    LuaStackGuard guard(L, "TextureBaseBinder::getHeight", 1);
    auto* texture = binderutil_check<TextureBase>(L, 1);
    lua_pushinteger(L, texture->data ? texture->data->baseHeight : 0);
    return 1;
}

int copyContentFrom(lua_State* L)
{
    LuaStackGuard guard(L, "TextureBaseBinder::copyContentFrom");
    LuaBinder binder(L);
    // Unlike the other methods, the results here are tested for null. If either is null, a message
    // is printed and the call returns with nothing copied.
    auto* to = static_cast<TextureBase*>(binder.getInstance("TextureBase", 1));
    auto* from = static_cast<TextureBase*>(binder.getInstance("TextureBase", 2));
    if (!to || !from) {
        std::fprintf(stderr, "textureTo:%p or textureFrom:%p is null!\n", static_cast<void*>(to),
                     static_cast<void*>(from));
        return 0;
    }
    binderutil_run(L, [&](GStatus*) { to->copyContentFrom(from); });
    return 0;
}

// The position is the stored index, so clamp is 0 and repeat is 1, matching TextureOptions.wrap.
const char* const kWrapWords[] = {"clamp", "repeat", nullptr};
// The indices run from 0 for rgba8888 to 4 for rgba5551, in this order.
const char* const kFormatWords[] = {"rgba8888", "rgb888", "rgb565", "rgba4444", "rgba5551", nullptr};

} // namespace

TextureOptions textureOptions_check(lua_State* L, int index, bool readWrap, bool readDelayed)
{
    TextureOptions options;
    // Returns before the type check, so a missing table gives defaults instead of an error.
    if (lua_isnoneornil(L, index))
        return options;
    binderutil_checkType(L, index, LUA_TTABLE);

    lua_getfield(L, index, "transparentColor");
    // For example, { transparentColor = 0xFF00FF } turns transparency on with that colour. A nil
    // field leaves transparency off.
    if (!lua_isnil(L, -1)) {
        // Named at the options' own position: the field has none.
        if (!lua_isnumber(L, -1)) {
            lua_pushfstring(L, "field 'transparentColor': number expected, got %s", luaL_typename(L, -1));
            luautil_argError(L, index, lua_tostring(L, -1));
        }
        options.maketransparent = true;
        options.transparentcolor = static_cast<unsigned int>(lua_tointeger(L, -1));
    }
    lua_pop(L, 1);

    // When the caller skips wrap, it stays 0 (clamp). The format is always read and defaults to 0
    // (rgba8888).
    if (readWrap)
        options.wrap = binderutil_optOptionField(L, index, "wrap", kWrapWords, 0);
    options.format = binderutil_optOptionField(L, index, "format", kFormatWords, 0);

    if (readDelayed) {
        lua_getfield(L, index, "delayed");
        // Any truthy value counts as delayed.
        options.delayed = lua_toboolean(L, -1) != 0;
        lua_pop(L, 1);
        lua_getfield(L, index, "width");
        // An absent or non-number width reads as 0, because lua_tonumber returns 0 for such
        // values.
        options.width = binderutil_clampInt(lua_tonumber(L, -1));
        lua_pop(L, 1);
        lua_getfield(L, index, "height");
        options.height = binderutil_clampInt(lua_tonumber(L, -1));
        lua_pop(L, 1);
    }
    return options;
}

TextureBaseBinder::TextureBaseBinder(lua_State* L)
{
    static const luaL_Reg functions[] = {
        {"getWidth", getWidth},
        {"getHeight", getHeight},
        {"copyContentFrom", copyContentFrom},
        {nullptr, nullptr},
    };
    // No parent, constructor or finalizer is given here. Texture, below, registers its own
    // constructor and finalizer.
    LuaBinder(L).createClass("TextureBase", nullptr, nullptr, nullptr, functions);

    static const struct { const char* name; const char* value; } constants[] = {
        {"REPEAT", "repeat"},     {"CLAMP", "clamp"},   {"RGBA8888", "rgba8888"}, {"RGB888", "rgb888"},
        {"RGB565", "rgb565"},     {"RGBA4444", "rgba4444"}, {"RGBA5551", "rgba5551"},
    };
    // The constants go on the metatable, and each value is the word the option parser accepts, for
    // example REPEAT is "repeat".
    luaL_getmetatable(L, "TextureBase");
    for (const auto& c : constants) {
        lua_pushstring(L, c.value);
        lua_setfield(L, -2, c.name);
    }
    lua_pop(L, 1);
}
