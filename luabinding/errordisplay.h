#pragma once

#include <cstddef>
#include <string>
#include <vector>

struct lua_State;
class Application;
class FontBase;

// A script error shown on the stage of a fresh Lua state: the text wrapped
// to the stage's width in the default font, one text field a line, near
// black, in a box at (10, 20). Never raises; a step that fails is logged.
void errordisplay_show(lua_State* L, Application* application, const char* text);

// The text's lines cut to fit `width` in `font` (at the last space of a
// piece when it has one), tabs as two spaces, at most maxLines of them.
std::vector<std::string> errordisplay_wrap(const std::string& text, FontBase* font, float width, size_t maxLines);
