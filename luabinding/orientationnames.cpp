/*
 * Turns Orientation values into the scripts' words, by indexing kOrientationNames with the value,
 * and sets those words as class constants.
 */
#include "orientationnames.h"

#include <lua.hpp>

const char* const kOrientationNames[] = {"portrait", "landscapeLeft", "portraitUpsideDown", "landscapeRight", nullptr};

const OrientationConstant kOrientationConstants[4] = {
    {"PORTRAIT", ePortrait},
    {"PORTRAIT_UPSIDE_DOWN", ePortraitUpsideDown},
    {"LANDSCAPE_LEFT", eLandscapeLeft},
    {"LANDSCAPE_RIGHT", eLandscapeRight},
};

const char* orientationnames_name(int orientation)
{
    return orientation_isValid(orientation) ? kOrientationNames[orientation] : nullptr;
}

void orientationnames_setConstants(lua_State* L, const char* className)
{
    lua_getglobal(L, className);
    for (const OrientationConstant& c : kOrientationConstants) {
        // Each constant's word is looked up by its orientation, not by its position:
        // kOrientationConstants lists them in another order than kOrientationNames.
        lua_pushstring(L, kOrientationNames[c.orientation]);
        lua_setfield(L, -2, c.field);
    }
    lua_pop(L, 1);
}
