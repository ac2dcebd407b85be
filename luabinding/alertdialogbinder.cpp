/*
 * Binds AlertDialog: create reads title, message and cancel label as required strings and two
 * optional button labels, builds a GGAlertDialog that asks gdialog for the alert, and pushes it as
 * an instance of a class derived from EventDispatcher.
 */
#include "alertdialogbinder.h"

#include "binderutil.h"
#include "gdialog.h"
#include "ggdialog.h"
#include "luabinder.h"

namespace {

// Only its address is used: the key given to GGDialog and to createShownTable.
char kShownKey;

class GGAlertDialog : public GGDialog
{
public:
    GGAlertDialog(lua_State* L, const char* title, const char* message, const char* cancelButton, const char* button1,
                  const char* button2)
        : GGDialog(L, &kShownKey)
    {
        gid_ = gdialog_createAlertDialog(title, message, cancelButton, button1, button2, callback_s, this);
    }

protected:
    void setFields(lua_State* L, const void* record) override
    {
        const auto* e = static_cast<const gdialog_AlertDialogCompleteEvent*>(record);
        // Copies the completion record's button index and text into the event's fields.
        ggdialog_setButtonFields(L, e->buttonIndex, e->buttonText);
    }
};

int create(lua_State* L)
{
    const char* title = binderutil_checkString(L, 1);
    const char* message = binderutil_checkString(L, 2);
    const char* cancelButton = binderutil_checkString(L, 3);
    const char* button1 = binderutil_optString(L, 4, nullptr);
    const char* button2 = binderutil_optString(L, 5, nullptr);
    // The dialog is given the state from ggdialog_mainState rather than L.
    auto* dialog = new GGAlertDialog(ggdialog_mainState(L), title, message, cancelButton, button1, button2);
    LuaBinder(L).pushInstance("AlertDialog", dialog);
    return 1;
}

} // namespace

AlertDialogBinder::AlertDialogBinder(lua_State* L)
{
    static const luaL_Reg functions[] = {
        {"show", ggdialog_show},
        {"hide", ggdialog_hide},
        {nullptr, nullptr},
    };
    LuaBinder(L).createClass("AlertDialog", "EventDispatcher", create, binderutil_unrefFinalizer, functions);
    GGDialog::createShownTable(L, &kShownKey);
}
