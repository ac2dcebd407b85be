#pragma once

struct lua_State;
class Application;

// Registers the engine's classes into a new Lua state, in the one order of
// the list in bindorder.cpp: a class's base before the class ("Sprite"
// before "Bitmap", "TextureBase" before "Texture"), the "box2d" preload and
// the skeletal clip in their places (bindplaces.h). A new class joins the
// list after its base.
void bindorder_bindEngineClasses(lua_State* L, Application* application);
