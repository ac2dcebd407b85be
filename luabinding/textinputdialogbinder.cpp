/*
 * Binds the platform text input dialog to Lua as the class "TextInputDialog", derived from
 * "EventDispatcher". GGTextInputDialog creates the native dialog and keeps its gdialog id. On
 * completion its setFields adds "text" and the button fields to the event table. The address of
 * kShownKey is the key that both the GGDialog base and createShownTable use for the table of shown
 * dialogs. Every accessor makes its gdialog call inside ggdialog_run. Input types move between Lua
 * words and the indices of inputTypes.
 */
#include "textinputdialogbinder.h"

#include <string>

#include "binderutil.h"
#include "gdialog.h"
#include "ggdialog.h"
#include "luabinder.h"

namespace {

// Only the address is used, as a unique key. The value is never read.
char kShownKey;

// By input-type code.
const char* const inputTypes[] = {"text", "number", "phone", "email", "url", nullptr};

class GGTextInputDialog : public GGDialog
{
public:
    GGTextInputDialog(lua_State* L, const char* title, const char* message, const char* text, const char* cancelButton,
                      const char* button1, const char* button2)
        : GGDialog(L, &kShownKey)
    {
        // `this` is handed over as user data together with callback_s, which ties native
        // completion back to this object.
        gid_ = gdialog_createTextInputDialog(title, message, text, cancelButton, button1, button2, callback_s, this);
    }

protected:
    void setFields(lua_State* L, const void* record) override
    {
        const auto* e = static_cast<const gdialog_TextInputDialogCompleteEvent*>(record);
        // A null text becomes "", so event.text is always a string.
        lua_pushstring(L, e->text ? e->text : "");
        // Index -2 is the event table, which sits just under the pushed string.
        lua_setfield(L, -2, "text");
        ggdialog_setButtonFields(L, e->buttonIndex, e->buttonText);
    }
};

} // namespace

BINDERUTIL_CLASS(GGTextInputDialog, "TextInputDialog");

namespace {

int create(lua_State* L)
{
    const char* title = binderutil_checkString(L, 1);
    const char* message = binderutil_checkString(L, 2);
    const char* text = binderutil_checkString(L, 3);
    const char* cancelButton = binderutil_checkString(L, 4);
    // Arguments 5 and 6 are optional and become null when absent.
    const char* button1 = binderutil_optString(L, 5, nullptr);
    const char* button2 = binderutil_optString(L, 6, nullptr);
    auto* dialog = new GGTextInputDialog(ggdialog_mainState(L), title, message, text, cancelButton, button1, button2);
    LuaBinder(L).pushInstance("TextInputDialog", dialog);
    return 1;
}

int setText(lua_State* L)
{
    GGTextInputDialog* dialog = binderutil_check<GGTextInputDialog>(L, 1);
    const char* text = binderutil_checkString(L, 2);
    ggdialog_run(L, [&] { gdialog_setText(dialog->gid(), text); });
    return 0;
}

int getText(lua_State* L)
{
    GGTextInputDialog* dialog = binderutil_check<GGTextInputDialog>(L, 1);
    std::string text;
    // The result is copied into a std::string inside the run block. lua_pushlstring then uses the
    // explicit size.
    ggdialog_run(L, [&] { text = gdialog_getText(dialog->gid()); });
    lua_pushlstring(L, text.data(), text.size());
    return 1;
}

int setInputType(lua_State* L)
{
    GGTextInputDialog* dialog = binderutil_check<GGTextInputDialog>(L, 1);
    // Maps the word to its index in inputTypes, for example "email" to 3. Any other word raises an
    // argument error.
    const int type = binderutil_checkOption(L, 2, inputTypes, "inputType");
    ggdialog_run(L, [&] { gdialog_setInputType(dialog->gid(), type); });
    return 0;
}

int getInputType(lua_State* L)
{
    GGTextInputDialog* dialog = binderutil_check<GGTextInputDialog>(L, 1);
    int type = 0;
    ggdialog_run(L, [&] { type = gdialog_getInputType(dialog->gid()); });
    // The code from gdialog is turned back into its word, for example 1 becomes "number".
    lua_pushstring(L, inputTypes[type]);
    return 1;
}

int setSecureInput(lua_State* L)
{
    GGTextInputDialog* dialog = binderutil_check<GGTextInputDialog>(L, 1);
    // Any value other than nil or false turns secure input on.
    const bool secure = lua_toboolean(L, 2) != 0;
    ggdialog_run(L, [&] { gdialog_setSecureInput(dialog->gid(), secure); });
    return 0;
}

int isSecureInput(lua_State* L)
{
    GGTextInputDialog* dialog = binderutil_check<GGTextInputDialog>(L, 1);
    bool secure = false;
    ggdialog_run(L, [&] { secure = gdialog_isSecureInput(dialog->gid()); });
    lua_pushboolean(L, secure);
    return 1;
}

} // namespace

TextInputDialogBinder::TextInputDialogBinder(lua_State* L)
{
    static const luaL_Reg functions[] = {
        {"show", ggdialog_show},
        {"hide", ggdialog_hide},
        {"setText", setText},
        {"getText", getText},
        {"setInputType", setInputType},
        {"getInputType", getInputType},
        {"setSecureInput", setSecureInput},
        {"isSecureInput", isSecureInput},
        {nullptr, nullptr},
    };
    LuaBinder(L).createClass("TextInputDialog", "EventDispatcher", create, binderutil_unrefFinalizer, functions);

    // Each constant's value is the same word setInputType accepts, so TextInputDialog.PHONE and
    // "phone" behave the same.
    lua_getglobal(L, "TextInputDialog");
    static const struct { const char* name; const char* value; } constants[] = {
        {"TEXT", "text"}, {"NUMBER", "number"}, {"PHONE", "phone"}, {"EMAIL", "email"}, {"URL", "url"},
    };
    for (const auto& c : constants) {
        lua_pushstring(L, c.value);
        lua_setfield(L, -2, c.name);
    }
    lua_pop(L, 1);
    // Uses the same key as the GGDialog base so that both find one shared shown table.
    GGDialog::createShownTable(L, &kShownKey);
}
