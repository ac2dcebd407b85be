#include "movieclipbinder.h"

#include <climits>
#include <cstring>
#include <vector>

#include "binderutil.h"
#include "luabinder.h"
#include "luastackguard.h"
#include "movieclip.h"
#include "refptr.h"
#include "spritebinder.h"
#include "stringid.h"

namespace {

// Playing clips, each to its Lua object: a clip that nothing else holds plays
// to its end, as a running timer does. Taken out when the clip stops.
char kPlayingClips;

// playing-clip table[clip] = the clip's Lua object at index, or nil.
void setPlaying(lua_State* L, MovieClip* clip, int index)
{
    if (clip->isPlaying())
        lua_pushvalue(L, index);
    else
        lua_pushnil(L);
    binderutil_setInRegistryTable(L, &kPlayingClips, clip);
}

// Pushes t[i] of the table at the absolute index t and returns the value's
// absolute index, so argument errors about it name a real stack slot.
int pushIndexed(lua_State* L, int t, int i)
{
    lua_rawgeti(L, t, i);
    return lua_gettop(L);
}

// The parameters table of an element (at absolute index params): name =
// {start, end [, easing]} or name = value (a whole number for both ends).
void readParameters(lua_State* L, int params, std::vector<Parameter>& out)
{
    const int linear = StringId::instance().id("linear");
    lua_pushnil(L);
    while (lua_next(L, params)) {
        // lua_tostring would turn a number key into a string in place and
        // break the traversal: only string keys name parameters.
        if (lua_type(L, -2) != LUA_TSTRING)
            luautil_error(L, "parameter names must be strings (got a %s key)", luaL_typename(L, -2));
        const char* name = lua_tostring(L, -2);
        const int value = lua_gettop(L);
        if (lua_istable(L, value)) {
            const float startValue = static_cast<float>(binderutil_checkNumber(L, pushIndexed(L, value, 1)));
            const float endValue = static_cast<float>(binderutil_checkNumber(L, pushIndexed(L, value, 2)));
            const int easingIndex = pushIndexed(L, value, 3);
            const int easing =
                lua_isnil(L, easingIndex) ? linear : StringId::instance().id(binderutil_checkString(L, easingIndex));
            out.emplace_back(name, startValue, endValue, easing);
        } else {
            // Read as an integer: a fraction is dropped.
            const float v = static_cast<float>(binderutil_checkInteger(L, value));
            out.emplace_back(name, v, v, linear);
        }
        lua_settop(L, value - 1);
    }
}

int create(lua_State* L)
{
    LuaStackGuard guard(L, "MovieClipBinder::create", 1);

    MovieClip::Type type;
    int timeline, options;
    if (lua_istable(L, 1)) {
        type = MovieClip::eFrame;
        timeline = 1;
        options = lua_istable(L, 2) ? 2 : 0;
    } else {
        if (lua_type(L, 1) != LUA_TSTRING)
            luautil_typeError(L, 1, "string or table");
        binderutil_checkType(L, 2, LUA_TTABLE);
        if (std::strcmp(lua_tostring(L, 1), "time") != 0)
            binderutil_raise(L, GStatus(2008, "type"));
        type = MovieClip::eTime;
        timeline = 2;
        options = lua_istable(L, 3) ? 3 : 0;
    }

    const int count = static_cast<int>(lua_objlen(L, timeline));
    if (count == 0)
        binderutil_raise(L, GStatus(2102));

    Application* application = binderutil_application(L);
    // A Lua error raised while the timeline is read releases the clip.
    RefPtr<MovieClip> clip = adoptRef(new MovieClip(type, application));

    // An element, its four fields, a key, a value and its three fields,
    // and what the instance check pushes.
    luaL_checkstack(L, 16, nullptr);
    const int base = lua_gettop(L);
    std::vector<Parameter> parameters;
    for (int i = 1; i <= count; ++i) {
        const int element = pushIndexed(L, timeline, i);
        if (!lua_istable(L, element))
            binderutil_raise(L, GStatus(2103));

        const lua_Integer start = binderutil_checkInteger(L, pushIndexed(L, element, 1));
        const lua_Integer end = binderutil_checkInteger(L, pushIndexed(L, element, 2));
        auto* sprite = binderutil_check<Sprite>(L, pushIndexed(L, element, 3));

        parameters.clear();
        const int params = pushIndexed(L, element, 4);
        if (lua_istable(L, params))
            readParameters(L, params, parameters);

        // Ends outside int's range cannot be frames: such an element is
        // refused like any other bad range. Refused elements are dropped
        // without an error.
        if (start >= INT_MIN && start <= INT_MAX && end >= INT_MIN && end <= INT_MAX)
            clip->addFrame(static_cast<int>(start), static_cast<int>(end), sprite, parameters);
        lua_settop(L, base);
    }

    if (options) {
        lua_getfield(L, options, "ignoreAnchor");
        if (!lua_isnil(L, -1))
            clip->setIgnoreAnchor(lua_toboolean(L, -1) != 0);
        lua_pop(L, 1);
    }

    // Its stop action or its end stops it: the first "complete" listener
    // lets it go.
    BinderKeepRelease::attach(L, clip.get(), CompleteEvent::COMPLETE, &kPlayingClips);
    clip->finalize();
    MovieClip* made = clip.release();
    LuaBinder(L).pushInstance("MovieClip", made);
    setPlaying(L, made, lua_gettop(L));
    return 1;
}

int play(lua_State* L)
{
    LuaStackGuard guard(L, "MovieClipBinder::play");
    MovieClip* clip = binderutil_check<MovieClip>(L, 1);
    clip->play();
    setPlaying(L, clip, 1);
    return 0;
}

int stop(lua_State* L)
{
    LuaStackGuard guard(L, "MovieClipBinder::stop");
    MovieClip* clip = binderutil_check<MovieClip>(L, 1);
    clip->stop();
    setPlaying(L, clip, 1);
    return 0;
}

// The calls that take one frame number.
template <void (MovieClip::*call)(int)>
int frameCall(lua_State* L)
{
    LuaStackGuard guard(L, "MovieClipBinder::frameCall");
    MovieClip* clip = binderutil_check<MovieClip>(L, 1);
    const int frame = binderutil_checkClampedInt(L, 2);
    (clip->*call)(frame);
    setPlaying(L, clip, 1);
    return 0;
}

int setGotoAction(lua_State* L)
{
    LuaStackGuard guard(L, "MovieClipBinder::setGotoAction");
    MovieClip* clip = binderutil_check<MovieClip>(L, 1);
    const int frame = binderutil_checkClampedInt(L, 2);
    const int destination = binderutil_checkClampedInt(L, 3);
    clip->setGotoAction(frame, destination);
    return 0;
}

} // namespace

MovieClipBinder::MovieClipBinder(lua_State* L)
{
    static const luaL_Reg functions[] = {
        {"play", play},
        {"stop", stop},
        {"gotoAndPlay", frameCall<&MovieClip::gotoAndPlay>},
        {"gotoAndStop", frameCall<&MovieClip::gotoAndStop>},
        {"setStopAction", frameCall<&MovieClip::setStopAction>},
        {"setGotoAction", setGotoAction},
        {"clearAction", frameCall<&MovieClip::clearAction>},
        {nullptr, nullptr},
    };
    LuaBinder(L).createClass("MovieClip", "Sprite", create, binderutil_unrefFinalizer, functions);
    binderutil_newRegistryTable(L, &kPlayingClips);

    lua_getglobal(L, "MovieClip");
    lua_pushstring(L, "frame");
    lua_setfield(L, -2, "FRAME");
    lua_pushstring(L, "time");
    lua_setfield(L, -2, "TIME");
    lua_pop(L, 1);
}
