#pragma once

// The order of the engine's classes (bindorder.cpp) lives here, below the
// folders that build on the Lua host (extensions, physics, the skeletal
// clip), so it cannot name their binders. It leaves ordered places for them
// instead; the host fills each place with
// explicit calls before the first LuaApplication::initialize. (Static
// initialisers would not do: a static library drops an object file that
// nothing references, and their order is undefined.)

struct lua_State;

enum BindPlace
{
    BIND_PLACE_PHYSICS,      // the "box2d" preload, after "Accelerometer"
    BIND_PLACE_SPINE,        // after "RenderTarget"
    BIND_PLACE_GAME_CLASSES, // the last step, after os.timer
    BIND_PLACE_COUNT
};

typedef void (*BindFunction)(lua_State* L);

// Appends fn to the place's list; adding the same function twice to one
// place keeps one entry.
void bindplaces_add(BindPlace place, BindFunction fn);

// Empties every place (tests).
void bindplaces_clear();

// Calls the place's functions in the order they were added; returns how many
// ran.
int bindplaces_run(lua_State* L, BindPlace place);
