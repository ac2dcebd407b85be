/*
 * Implements the part shared by the dialog classes. Each object owns a platform dialog handle that
 * is deleted with it. Showing pins the Lua object in the class's shown table and hiding unpins it.
 * The completion callback turns a platform record into a "complete" event. createShownTable must
 * have run before show, hide or a callback reads that table, and subclasses supply setFields.
 */
#include "ggdialog.h"

#include <exception>

#include "binderutil.h"
#include "eventdispatcherbinder.h"
#include "gdialog.h"
#include "luaapplication.h"
#include "luautil.h"

GGDialog::~GGDialog()
{
    // gdialog_delete throws std::exception for a handle the module no longer knows. The catch
    // keeps that exception from leaving the destructor.
    try {
        gdialog_delete(gid_);
    } catch (const std::exception&) {
        // Already gone with the dialog module.
    }
}

void GGDialog::createShownTable(lua_State* L, void* shownKey)
{
    lua_newtable(L);
    luautil_rawSetByPointer(L, LUA_REGISTRYINDEX, shownKey);
}

// The object is pinned only after gdialog_show returns. A failing call raises a Lua error first,
// so nothing is pinned.
void GGDialog::show(lua_State* L)
{
    ggdialog_run(L, [&] { gdialog_show(gid_); });
    luautil_rawGetByPointer(L, LUA_REGISTRYINDEX, shownKey_);
    lua_pushvalue(L, 1);
    luautil_rawSetByPointer(L, -2, this);
    lua_pop(L, 1);
}

// Once unpinned, the Lua object can be collected unless something else holds it.
void GGDialog::hide(lua_State* L)
{
    ggdialog_run(L, [&] { gdialog_hide(gid_); });
    luautil_rawGetByPointer(L, LUA_REGISTRYINDEX, shownKey_);
    lua_pushnil(L);
    luautil_rawSetByPointer(L, -2, this);
    lua_pop(L, 1);
}

void GGDialog::callback(const void* record)
{
    lua_State* L = L_;
    // The saved top restores the stack on both exit paths.
    const int top = lua_gettop(L);
    luautil_rawGetByPointer(L, LUA_REGISTRYINDEX, shownKey_);
    const int shown = lua_gettop(L);
    luautil_rawGetByPointer(L, shown, this);
    if (lua_isnil(L, -1)) {
        // Hidden meanwhile, or never shown through the script.
        lua_settop(L, top);
        return;
    }
    const int object = lua_gettop(L);
    // Unpinned before the listeners run, so that one showing the dialog
    // again keeps it pinned; the stack holds the object meanwhile.
    lua_pushnil(L);
    luautil_rawSetByPointer(L, shown, this);

    luautil_pushNewEvent(L, "complete");
    setFields(L, record);
    // The object stays on the stack as the dispatch target, and the event table on top is
    // dispatched.
    luautil_dispatchEvent(L, object, -1);
    lua_settop(L, top);
}

namespace {

// Any EventDispatcher that is not a GGDialog fails the dynamic_cast and raises a type error naming
// both classes.
GGDialog* toDialog(lua_State* L)
{
    auto* dispatcher = binderutil_check<EventDispatcher>(L, 1);
    auto* dialog = dynamic_cast<GGDialog*>(dispatcher);
    if (!dialog)
        luautil_typeError(L, 1, "AlertDialog or TextInputDialog");
    return dialog;
}

} // namespace

int ggdialog_show(lua_State* L)
{
    toDialog(L)->show(L);
    return 0;
}

int ggdialog_hide(lua_State* L)
{
    toDialog(L)->hide(L);
    return 0;
}

void ggdialog_setButtonFields(lua_State* L, int buttonIndex, const char* buttonText)
{
    // An index of 0 or less is left out; a null text becomes an empty string.
    if (buttonIndex > 0) {
        lua_pushinteger(L, buttonIndex);
        lua_setfield(L, -2, "buttonIndex");
    }
    lua_pushstring(L, buttonText ? buttonText : "");
    lua_setfield(L, -2, "buttonText");
}

lua_State* ggdialog_mainState(lua_State* L)
{
    // Falls back to L when there is no application or it has no main state.
    auto* application = static_cast<LuaApplication*>(luautil_getApplication(L));
    lua_State* main = application ? application->getLuaState() : nullptr;
    return main ? main : L;
}
