/*
 * Exposes the skeletal clip to Lua as the class "SpineClip", derived from "Sprite", with create as
 * its constructor and the functions below as its methods. Each method takes the clip from argument
 * 1, reads and checks its other arguments, then calls the clip, mostly inside binderutil_run. A
 * script creates the clip, adds textures and sprites, then calls createSpine, which loads the
 * skeleton. Until a skeleton exists, the four animation and skin calls raise through
 * requireSkeleton.
 */
#include "spineclipbinder.h"

#include <string>

#include "binderutil.h"
#include "event.h"
#include "luabinder.h"
#include "luastackguard.h"
#include "spineclip.h"
#include "texture.h"
#include "texturebasebinder.h"

namespace {

SpineClip* toClip(lua_State* L)
{
    // The receiver is always argument 1. Each method but create checks it before reading any other
    // argument.
    return static_cast<SpineClip*>(binderutil_checkInstance(L, "SpineClip", 1));
}

std::string checkString(lua_State* L, int index)
{
    size_t length = 0;
    const char* s = binderutil_checkLString(L, index, &length);
    // The string is built from pointer and length, so embedded zero bytes are kept instead of
    // cutting the text at the first one.
    return std::string(s, length);
}

float optFloat(lua_State* L, int index)
{
    // An absent or nil argument gives 0. Anything else goes through binderutil_checkNumber, so a
    // non-number is not quietly treated as 0.
    return lua_isnoneornil(L, index) ? 0.0f : static_cast<float>(binderutil_checkNumber(L, index));
}

// The four calls that work on the skeleton refuse a clip without one.
void requireSkeleton(lua_State* L, SpineClip* clip)
{
    if (!clip->hasSkeleton())
        binderutil_raise(L, GStatus(8018));
}

int create(lua_State* L)
{
    // The guard is told the stack grows by one, matching the single instance this returns.
    LuaStackGuard guard(L, "SpineClipBinder::create", 1);
    // These exact type tests reject numbers, which Lua would otherwise accept as strings. The
    // second name may be absent or nil.
    if (lua_type(L, 1) != LUA_TSTRING)
        luautil_typeError(L, 1, "string");
    if (!lua_isnoneornil(L, 2) && lua_type(L, 2) != LUA_TSTRING)
        luautil_typeError(L, 2, "string");
    Application* application = binderutil_application(L);
    const std::string skeleton = checkString(L, 1);
    // The second name is passed only when given. The temporary from checkString(L, 2) lives to the
    // end of the full expression, so its c_str stays valid through the constructor call.
    SpineClip* clip = lua_isnoneornil(L, 2) ? new SpineClip(application, skeleton.c_str())
                                            : new SpineClip(application, skeleton.c_str(), checkString(L, 2).c_str());
    LuaBinder(L).pushInstance("SpineClip", clip);
    return 1;
}

int addSpriteBySlotName(lua_State* L)
{
    LuaStackGuard guard(L, "SpineClipBinder::addSpriteBySlotName");
    SpineClip* clip = toClip(L);
    const std::string slot = checkString(L, 2);
    auto* sprite = static_cast<Sprite*>(binderutil_checkInstance(L, "Sprite", 3));
    const float dx = optFloat(L, 4);
    const float dy = optFloat(L, 5);
    const float width = optFloat(L, 6);
    const float height = optFloat(L, 7);
    // Lua truthiness applies, so an absent, nil or false argument 8 all mean not centred.
    const bool centred = lua_toboolean(L, 8) != 0;
    // The lambda captures the locals by reference, which holds because binderutil_run calls it
    // before this function returns.
    binderutil_run(L, [&](GStatus*) { clip->addSpriteBySlotName(slot, sprite, dx, dy, width, height, centred); });
    return 0;
}

int addAtlasTexture(lua_State* L)
{
    LuaStackGuard guard(L, "SpineClipBinder::addTexture");
    SpineClip* clip = toClip(L);
    auto* texture = static_cast<Texture*>(binderutil_checkInstance(L, "Texture", 2));
    clip->addAtlasTexture(texture);
    return 0;
}

int addTextureByName(lua_State* L)
{
    LuaStackGuard guard(L, "SpineClipBinder::addTexture");
    SpineClip* clip = toClip(L);
    const std::string name = checkString(L, 2);
    auto* texture = static_cast<Texture*>(binderutil_checkInstance(L, "Texture", 3));
    binderutil_run(L, [&](GStatus*) { clip->addTextureByName(name, texture); });
    return 0;
}

// The words of the text as {params, opts}, each only when not empty.
void pushWords(lua_State* L, const std::string& text)
{
    SpineEventData data;
    data.parseEventString(text, ' ', '"', '-');
    lua_newtable(L);
    const std::vector<std::string>* lists[2] = {&data.params, &data.opts};
    for (int k = 0; k < 2; ++k) {
        // An empty list leaves its index unset, so a script may get {nil, opts} and must test each
        // index.
        if (lists[k]->empty())
            continue;
        lua_createtable(L, static_cast<int>(lists[k]->size()), 0);
        for (size_t i = 0; i < lists[k]->size(); ++i) {
            lua_pushlstring(L, (*lists[k])[i].data(), (*lists[k])[i].size());
            lua_rawseti(L, -2, static_cast<int>(i) + 1);
        }
        // The params list goes to index 1 and the opts list to index 2.
        lua_rawseti(L, -2, k + 1);
    }
}

int createSpine(lua_State* L)
{
    // The guard expects two results, matching both return paths.
    LuaStackGuard guard(L, "SpineClipBinder::createSpine", 2);
    SpineClip* clip = toClip(L);
    // Preloading happens only when argument 2 is given and truthy.
    const bool preloaded = !lua_isnoneornil(L, 2) && lua_toboolean(L, 2);
    binderutil_run(L, [&](GStatus*) {
        clip->loadAttachmentNames();
        clip->loadSkeleton(preloaded);
        clip->collectSpriteSlots();
        // The four steps run in this order inside one binderutil_run. The step starts at 1/60;
        // setTimeScale can replace it later.
        clip->setTimeStep(1.0f / 60);
    });
    // Without preloading, both results are nil.
    if (!preloaded) {
        lua_pushnil(L);
        lua_pushnil(L);
        return 2;
    }

    const std::vector<std::string> files = clip->getTextureFileNames();
    lua_createtable(L, static_cast<int>(files.size()), 0);
    for (size_t i = 0; i < files.size(); ++i) {
        // Each texture file name is parsed as the words after "add". The first result is an array
        // of those word tables, in getTextureFileNames order.
        pushWords(L, "add " + files[i]);
        lua_rawseti(L, -2, static_cast<int>(i) + 1);
    }
    lua_newtable(L);
    for (const auto& [slot, info] : clip->getSpriteSlots()) {
        (void)info;
        lua_pushlstring(L, slot.data(), slot.size());
        // Each slot name maps to the words of the name without its first character, so slot "#hat"
        // is parsed from "hat".
        pushWords(L, slot.substr(1));
        // The slot name sits below its word table, so rawset at -3 stores name → words in the
        // second result.
        lua_rawset(L, -3);
    }
    return 2;
}

int play(lua_State* L)
{
    LuaStackGuard guard(L, "SpineClipBinder::play");
    toClip(L)->play();
    return 0;
}

int stop(lua_State* L)
{
    LuaStackGuard guard(L, "SpineClipBinder::stop");
    toClip(L)->stop();
    return 0;
}

int setAnimation(lua_State* L)
{
    LuaStackGuard guard(L, "SpineClipBinder::setAnimation");
    SpineClip* clip = toClip(L);
    const int track = static_cast<int>(binderutil_checkInteger(L, 2));
    const std::string name = checkString(L, 3);
    const bool loop = lua_toboolean(L, 4) != 0;
    // The skeleton is checked only after every argument has been read, so argument errors are
    // reported first.
    requireSkeleton(L, clip);
    binderutil_run(L, [&](GStatus*) { clip->setAnimation(track, name.c_str(), loop); });
    return 0;
}

int addAnimation(lua_State* L)
{
    LuaStackGuard guard(L, "SpineClipBinder::addAnimation");
    SpineClip* clip = toClip(L);
    const int track = static_cast<int>(binderutil_checkInteger(L, 2));
    const std::string name = checkString(L, 3);
    const bool loop = lua_toboolean(L, 4) != 0;
    // Unlike the optional floats of addSpriteBySlotName, the delay is required.
    const float delay = static_cast<float>(binderutil_checkNumber(L, 5));
    requireSkeleton(L, clip);
    binderutil_run(L, [&](GStatus*) { clip->addAnimation(track, name.c_str(), loop, delay); });
    return 0;
}

int setMix(lua_State* L)
{
    LuaStackGuard guard(L, "SpineClipBinder::setMix");
    SpineClip* clip = toClip(L);
    const std::string from = checkString(L, 2);
    const std::string to = checkString(L, 3);
    const float duration = static_cast<float>(binderutil_checkNumber(L, 4));
    requireSkeleton(L, clip);
    binderutil_run(L, [&](GStatus*) { clip->setMix(from.c_str(), to.c_str(), duration); });
    return 0;
}

int setSkin(lua_State* L)
{
    LuaStackGuard guard(L, "SpineClipBinder::setSkin");
    SpineClip* clip = toClip(L);
    const std::string name = checkString(L, 2);
    requireSkeleton(L, clip);
    binderutil_run(L, [&](GStatus*) { clip->setSkin(name.c_str()); });
    return 0;
}

int setTimeScale(lua_State* L)
{
    LuaStackGuard guard(L, "SpineClipBinder::setTimeScale");
    SpineClip* clip = toClip(L);
    // The number goes straight to setTimeStep, with no skeleton check. It replaces the step that
    // createSpine set.
    clip->setTimeStep(static_cast<float>(binderutil_checkNumber(L, 2)));
    return 0;
}

} // namespace

SpineClipBinder::SpineClipBinder(lua_State* L)
{
    // The array is static, and the {nullptr, nullptr} entry ends the list.
    static const luaL_Reg functions[] = {
        {"addSpriteBySlotName", addSpriteBySlotName},
        {"addAtlasTexture", addAtlasTexture},
        {"addTextureByName", addTextureByName},
        {"createSpine", createSpine},
        {"play", play},
        {"stop", stop},
        {"setAnimation", setAnimation},
        {"addAnimation", addAnimation},
        {"setMix", setMix},
        {"setSkin", setSkin},
        {"setTimeScale", setTimeScale},
        {nullptr, nullptr},
    };
    // The class is registered under the base "Sprite", with binderutil_unrefFinalizer run when an
    // instance is collected.
    LuaBinder(L).createClass("SpineClip", "Sprite", create, binderutil_unrefFinalizer, functions);
}

void spineclipbinder_bind(lua_State* L)
{
    // The binder is built only for its constructor's registration and is not kept.
    SpineClipBinder binder(L);
}
