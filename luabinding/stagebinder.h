#pragma once

#include <lua.hpp>

#include "binderutil.h"

class Application;
class Stage;

// The Lua class "Stage" and the global "stage", the application's one
// Stage. Scripts cannot make another: the class has no constructor.
class StageBinder
{
public:
    StageBinder(lua_State* L, Application* application);
};

BINDERUTIL_CLASS(Stage, "Stage");
