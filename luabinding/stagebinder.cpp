#include "stagebinder.h"

#include <cstdio>

#include "application.h"
#include "binderutil.h"
#include "luabinder.h"
#include "luastackguard.h"
#include "stage.h"

namespace {

// Names and orientation codes in the order setOrientation compares them.
const struct { const char* field; int code; } kOrientations[] = {
    {"PORTRAIT", 0},
    {"PORTRAIT_UPSIDE_DOWN", 2},
    {"LANDSCAPE_LEFT", 1},
    {"LANDSCAPE_RIGHT", 3},
};

Application* applicationOf(lua_State* L)
{
    return binderutil_check<Stage>(L, 1)->application();
}

int getOrientation(lua_State* L)
{
    LuaStackGuard guard(L, "getOrientation", 1);
    const int code = applicationOf(L)->getOrientation();
    for (const auto& o : kOrientations) {
        if (o.code == code) {
            lua_getfield(L, 1, o.field);
            return 1;
        }
    }
    lua_pushnil(L);
    return 1;
}

int setOrientation(lua_State* L)
{
    LuaStackGuard guard(L, "setOrientation");
    Application* application = applicationOf(L);
    bool matched = false;
    for (const auto& o : kOrientations) {
        lua_getfield(L, 1, o.field);
        if (lua_equal(L, 2, -1)) {
            application->setOrientation(o.code);
            matched = true;
        }
        lua_pop(L, 1);
    }
    if (!matched)
        std::fprintf(stderr, "Warning: bad argument #1 'setOrientation' (PORTRAIT or PORTRAIT_UPSIDE_DOWN or "
                             "LANDSCAPE_LEFT or LANDSCAPE_RIGHT expected)\n");
    return 0;
}

int getClearColorBuffer(lua_State* L)
{
    LuaStackGuard guard(L, "StageBinder::getClearColorBuffer", 1);
    lua_pushboolean(L, applicationOf(L)->getClearColorBuffer());
    return 1;
}

int setClearColorBuffer(lua_State* L)
{
    LuaStackGuard guard(L, "StageBinder::setClearColorBuffer");
    applicationOf(L)->setClearColorBuffer(lua_toboolean(L, 2));
    return 0;
}

int setBackgroundColor(lua_State* L)
{
    LuaStackGuard guard(L, "StageBinder::setBackgroundColor");
    Application* application = applicationOf(L);
    const float r = binderutil_checkFloat(L, 2);
    const float g = binderutil_checkFloat(L, 3);
    const float b = binderutil_checkFloat(L, 4);
    application->setBackgroundColor(r, g, b);
    return 0;
}

int getBackgroundColor(lua_State* L)
{
    LuaStackGuard guard(L, "StageBinder::getBackgroundColor", 3);
    float r, g, b;
    applicationOf(L)->getBackgroundColor(&r, &g, &b);
    lua_pushnumber(L, r);
    lua_pushnumber(L, g);
    lua_pushnumber(L, b);
    return 3;
}

} // namespace

StageBinder::StageBinder(lua_State* L, Application* application)
{
    LuaStackGuard guard(L, "StageBinder::StageBinder()");
    static const luaL_Reg functions[] = {
        {"getOrientation", getOrientation},
        {"setOrientation", setOrientation},
        {"getClearColorBuffer", getClearColorBuffer},
        {"setClearColorBuffer", setClearColorBuffer},
        {"setBackgroundColor", setBackgroundColor},
        {"getBackgroundColor", getBackgroundColor},
        {nullptr, nullptr},
    };
    LuaBinder binder(L);
    binder.createClass("Stage", "Sprite", nullptr, binderutil_unrefFinalizer, functions);

    static const struct { const char* field; const char* value; } constants[] = {
        {"PORTRAIT", "portrait"},
        {"PORTRAIT_UPSIDE_DOWN", "portraitUpsideDown"},
        {"LANDSCAPE_LEFT", "landscapeLeft"},
        {"LANDSCAPE_RIGHT", "landscapeRight"},
    };
    lua_getglobal(L, "Stage");
    for (const auto& c : constants) {
        lua_pushstring(L, c.value);
        lua_setfield(L, -2, c.field);
    }
    lua_pop(L, 1);

    Stage* stage = application->getStage();
    binder.pushInstance("Stage", stage);
    stage->ref(); // the object's own; its finalizer gives it back
    lua_setglobal(L, "stage");
}
