#pragma once

#include <lua.hpp>

class Application;

// The Lua class "Stage" and the global "stage", the application's one
// Stage. Scripts cannot make another: the class has no constructor.
class StageBinder
{
public:
    StageBinder(lua_State* L, Application* application);
};
