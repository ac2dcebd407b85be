#pragma once

#include <lua.hpp>

// The Lua class "AlertDialog": a modal alert with a cancel button and up to
// two more, answering with a "complete" event.
class AlertDialogBinder
{
public:
    explicit AlertDialogBinder(lua_State* L);
};
