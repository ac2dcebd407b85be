#include "texturebasebinder.h"

#include <cstdio>
#include <cstring>

#include "binderutil.h"
#include "luaapplication.h"
#include "luabinder.h"
#include "luastackguard.h"
#include "luautil.h"
#include "texturebase.h"

namespace {

int clampedInt(lua_Number value)
{
    return binderutil_truncInt(value);
}

// Reads a word option field (the table at index); absent or nil keeps def.
int wordField(lua_State* L, int index, const char* key, const char* const* words, int def)
{
    lua_getfield(L, index, key);
    int value = def;
    if (!lua_isnil(L, -1)) {
        const char* word = lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1) : nullptr;
        value = -1;
        for (int i = 0; word && words[i]; ++i)
            if (std::strcmp(word, words[i]) == 0)
                value = i;
        if (value < 0)
            binderutil_raise(L, GStatus(2008, key));
    }
    lua_pop(L, 1);
    return value;
}

int getWidth(lua_State* L)
{
    LuaStackGuard guard(L, "TextureBaseBinder::getWidth", 1);
    auto* texture = static_cast<TextureBase*>(binderutil_checkInstance(L, "TextureBase", 1));
    lua_pushinteger(L, texture->data ? texture->data->baseWidth : 0);
    return 1;
}

int getHeight(lua_State* L)
{
    LuaStackGuard guard(L, "TextureBaseBinder::getHeight", 1);
    auto* texture = static_cast<TextureBase*>(binderutil_checkInstance(L, "TextureBase", 1));
    lua_pushinteger(L, texture->data ? texture->data->baseHeight : 0);
    return 1;
}

int copyContentFrom(lua_State* L)
{
    LuaStackGuard guard(L, "TextureBaseBinder::copyContentFrom");
    LuaBinder binder(L);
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

const char* const kWrapWords[] = {"clamp", "repeat", nullptr};
const char* const kFormatWords[] = {"rgba8888", "rgb888", "rgb565", "rgba4444", "rgba5551", nullptr};

} // namespace

TextureOptions textureOptions_check(lua_State* L, int index, bool readWrap, bool readDelayed)
{
    TextureOptions options;
    if (lua_isnoneornil(L, index))
        return options;
    luaL_checktype(L, index, LUA_TTABLE);

    lua_getfield(L, index, "transparentColor");
    if (!lua_isnil(L, -1)) {
        // Named at the options' own position: the field has none.
        if (!lua_isnumber(L, -1)) {
            lua_pushfstring(L, "field 'transparentColor': number expected, got %s", luaL_typename(L, -1));
            luaL_argerror(L, index, lua_tostring(L, -1));
        }
        options.maketransparent = true;
        options.transparentcolor = static_cast<unsigned int>(lua_tointeger(L, -1));
    }
    lua_pop(L, 1);

    if (readWrap)
        options.wrap = wordField(L, index, "wrap", kWrapWords, 0);
    options.format = wordField(L, index, "format", kFormatWords, 0);

    if (readDelayed) {
        lua_getfield(L, index, "delayed");
        options.delayed = lua_toboolean(L, -1) != 0;
        lua_pop(L, 1);
        lua_getfield(L, index, "width");
        options.width = clampedInt(lua_tonumber(L, -1));
        lua_pop(L, 1);
        lua_getfield(L, index, "height");
        options.height = clampedInt(lua_tonumber(L, -1));
        lua_pop(L, 1);
    }
    return options;
}

Application* texturebinder_application(lua_State* L)
{
    auto* host = static_cast<LuaApplication*>(luautil_getApplication(L));
    Application* application = host ? host->getApplication() : nullptr;
    if (!application)
        luaL_error(L, "no application is running");
    return application;
}

TextureBaseBinder::TextureBaseBinder(lua_State* L)
{
    static const luaL_Reg functions[] = {
        {"getWidth", getWidth},
        {"getHeight", getHeight},
        {"copyContentFrom", copyContentFrom},
        {nullptr, nullptr},
    };
    LuaBinder(L).createClass("TextureBase", nullptr, nullptr, nullptr, functions);

    static const struct { const char* name; const char* value; } constants[] = {
        {"REPEAT", "repeat"},     {"CLAMP", "clamp"},   {"RGBA8888", "rgba8888"}, {"RGB888", "rgb888"},
        {"RGB565", "rgb565"},     {"RGBA4444", "rgba4444"}, {"RGBA5551", "rgba5551"},
    };
    luaL_getmetatable(L, "TextureBase");
    for (const auto& c : constants) {
        lua_pushstring(L, c.value);
        lua_setfield(L, -2, c.name);
    }
    lua_pop(L, 1);
}
