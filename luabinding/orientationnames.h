#pragma once

#include "orientation.h"

struct lua_State;

// The scripts' words for the stage's orientations, at their Orientation
// value; null-terminated, as binderutil_checkOption takes them.
extern const char* const kOrientationNames[];

// The class constants that hold those words (on Application and Stage), in
// the order Stage:setOrientation compares them.
struct OrientationConstant
{
    const char* field;
    Orientation orientation;
};
extern const OrientationConstant kOrientationConstants[4];

// The word of an orientation; null for a number that is none.
const char* orientationnames_name(int orientation);

// Sets the constants on the global class table of that name.
void orientationnames_setConstants(lua_State* L, const char* className);
