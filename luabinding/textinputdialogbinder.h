#pragma once

#include <lua.hpp>

// The Lua class "TextInputDialog": a modal dialog with one text field and
// up to three buttons, answering with a "complete" event that carries the
// text.
class TextInputDialogBinder
{
public:
    explicit TextInputDialogBinder(lua_State* L);
};
