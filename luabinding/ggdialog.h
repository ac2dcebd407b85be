#pragma once

#include <lua.hpp>

#include <exception>

#include "eventdispatcher.h"
#include "gevent.h"
#include "luautil.h"

// What the "AlertDialog" and "TextInputDialog" objects share: one platform
// dialog each, deleted with the object, and the class's shown table, which
// keeps a shown dialog's Lua object alive until its answer was delivered.
class GGDialog : public EventDispatcher
{
public:
    // shownKey: the registry key of the class's shown table.
    GGDialog(lua_State* L, void* shownKey) : L_(L), shownKey_(shownKey) {}
    ~GGDialog() override;

    g_id gid() const { return gid_; }
    // The object is at index 1 of L's stack.
    void show(lua_State* L);
    void hide(lua_State* L);

    // Makes the class's shown table.
    static void createShownTable(lua_State* L, void* shownKey);

    static void callback_s(int, void* event, void* udata)
    {
        static_cast<GGDialog*>(udata)->callback(event);
    }

protected:
    // Sets the completion's fields on the event table on top.
    virtual void setFields(lua_State* L, const void* record) = 0;

    lua_State* L_;
    void* shownKey_;
    g_id gid_ = 0;

private:
    void callback(const void* record);
};

// The show and hide methods of both classes.
int ggdialog_show(lua_State* L);
int ggdialog_hide(lua_State* L);

// "buttonIndex" (only for the buttons other than cancel) and "buttonText"
// on the event table on top.
void ggdialog_setButtonFields(lua_State* L, int buttonIndex, const char* buttonText);

// The main Lua state of L's application.
lua_State* ggdialog_mainState(lua_State* L);

// Runs a dialog call; a handle the platform no longer knows raises a Lua
// error rather than escaping as a C++ exception.
template <class Call>
void ggdialog_run(lua_State* L, Call&& call)
{
    const char* error = nullptr;
    try {
        call();
    } catch (const std::exception&) {
        error = "invalid gid";
    }
    if (error)
        luautil_error(L, "%s", error);
}
