/*
 * Exposes the application's Stage to Lua as the class "Stage", derived from "Sprite", and as the
 * global "stage". Every function finds the Application through the Stage at argument 1, so each
 * must be called with the stage as self, and forwards to that Application. Orientations are
 * exchanged as the constant fields that orientationnames_setConstants puts on the class, and are
 * read back through argument 1 to translate in both directions.
 */
#include "stagebinder.h"

#include <cstdio>

#include "application.h"
#include "binderutil.h"
#include "luabinder.h"
#include "luastackguard.h"
#include "orientationnames.h"
#include "stage.h"

namespace {

Application* applicationOf(lua_State* L)
{
    return binderutil_check<Stage>(L, 1)->application();
}

// Pushes the value of the constant field whose entry matches the current orientation. If no entry
// in kOrientationConstants matches, it pushes nil instead.
int getOrientation(lua_State* L)
{
    LuaStackGuard guard(L, "getOrientation", 1);
    const Orientation orientation = applicationOf(L)->getOrientation();
    for (const OrientationConstant& o : kOrientationConstants) {
        if (o.orientation == orientation) {
            lua_getfield(L, 1, o.field);
            return 1;
        }
    }
    lua_pushnil(L);
    return 1;
}

// Compares argument 2 with each constant field read through the stage. The loop does not stop at a
// match, so every matching entry is applied. The pop keeps the stack balanced on each pass. An
// unknown value only prints a warning and leaves the orientation unchanged.
int setOrientation(lua_State* L)
{
    LuaStackGuard guard(L, "setOrientation");
    Application* application = applicationOf(L);
    bool matched = false;
    for (const OrientationConstant& o : kOrientationConstants) {
        lua_getfield(L, 1, o.field);
        if (lua_equal(L, 2, -1)) {
            application->setOrientation(o.orientation);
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
    // lua_toboolean treats only nil and false as false, so 0 or "" turn clearing on.
    applicationOf(L)->setClearColorBuffer(lua_toboolean(L, 2));
    return 0;
}

int setBackgroundColor(lua_State* L)
{
    LuaStackGuard guard(L, "StageBinder::setBackgroundColor");
    Application* application = applicationOf(L);
    // All three components are checked before the setter runs, so a bad argument raises with the
    // colour unchanged.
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
    // No constructor is registered, so scripts cannot create a Stage.
    binder.createClass("Stage", "Sprite", nullptr, binderutil_unrefFinalizer, functions);

    // The constants must be on the class before scripts call getOrientation or setOrientation,
    // which read them through the instance.
    orientationnames_setConstants(L, "Stage");

    Stage* stage = application->getStage();
    binder.pushInstance("Stage", stage);
    // This reference is dropped again by binderutil_unrefFinalizer when the Lua object is
    // collected.
    stage->ref(); // the object's own; its finalizer gives it back
    lua_setglobal(L, "stage");
}
