/*
 * Keeps every dialog in a map by handle, with its content, callback and showing state, and passes
 * content to the dialog presenter for display. Creation fixes the button list with the cancel
 * button first. gdialog_show hands the presenter a closure holding the handle and a showing
 * number, and answered turns the reply into a completion record queued to the dialog's callback.
 * Setters change the stored content and push it to the presenter only while the dialog is on
 * screen.
 */
#include "gdialog.h"

#include <cstddef>
#include <map>
#include <stdexcept>

#include "dialogpresenter.h"

namespace {

struct Dialog
{
    DialogContent content;
    gevent_Callback callback;
    void* udata;
    // True from gdialog_show until an answer or gdialog_hide; answered ignores replies while it is
    // false.
    bool shown = false;
    int showing = 0; // an answer belongs to the showing it was asked for
};

std::map<g_id, Dialog> dialogs;

// Finds the dialog or throws. With textOnly an alert dialog throws too, so the text calls never
// touch alert content.
Dialog& dialogOf(g_id gid, bool textOnly = false)
{
    auto it = dialogs.find(gid);
    if (it == dialogs.end() || (textOnly && !it->second.content.textInput))
        throw std::runtime_error("invalid gid");
    return it->second;
}

// Index 0 is always the cancel slot, empty when cancelButton is null, and absent buttons leave no
// gap: cancel "No", button1 null and button2 "Ok" give ["No", "Ok"], and "Ok" answers with index
// 1.
g_id create(DialogContent content, const char* cancelButton, const char* button1, const char* button2,
            gevent_Callback callback, void* udata)
{
    content.buttons.push_back(cancelButton ? cancelButton : "");
    if (button1)
        content.buttons.push_back(button1);
    if (button2)
        content.buttons.push_back(button2);
    content.cancelButton = 0;
    const g_id gid = gid_next();
    dialogs[gid] = Dialog{std::move(content), callback, udata};
    return gid;
}

// Drops replies for a deleted dialog, a hidden one or an older showing. The showing ends before
// the index check, so an out-of-range index closes it without a report.
void answered(g_id gid, int showing, int buttonIndex, const std::string& text)
{
    auto it = dialogs.find(gid);
    if (it == dialogs.end() || !it->second.shown || it->second.showing != showing)
        return;
    Dialog& dialog = it->second;
    dialog.shown = false;
    if (buttonIndex < 0 || buttonIndex >= static_cast<int>(dialog.content.buttons.size()))
        return;
    const char* title = dialog.content.buttons[buttonIndex].c_str();
    void* record;
    int type;
    if (dialog.content.textInput) {
        dialog.content.text = text;
        using E = gdialog_TextInputDialogCompleteEvent;
        auto* e = static_cast<E*>(
            gevent_createEventStruct2(sizeof(E), offsetof(E, text), text.c_str(), offsetof(E, buttonText), title));
        // With no memory for the record nothing is queued, though the showing has already ended.
        if (!e)
            return;
        e->gid = static_cast<unsigned int>(gid);
        e->buttonIndex = buttonIndex;
        record = e;
        type = GDIALOG_TEXT_INPUT_DIALOG_COMPLETE_EVENT;
    } else {
        using E = gdialog_AlertDialogCompleteEvent;
        auto* e = static_cast<E*>(gevent_createEventStruct1(sizeof(E), offsetof(E, buttonText), title));
        if (!e)
            return;
        e->gid = static_cast<unsigned int>(gid);
        e->buttonIndex = buttonIndex;
        record = e;
        type = GDIALOG_ALERT_DIALOG_COMPLETE_EVENT;
    }
    // Never delivered from within the press: the queue hands it over.
    gevent_enqueueEvent(gid, dialog.callback, type, record, 1, dialog.udata);
}

void updateShown(g_id gid, const Dialog& dialog)
{
    if (dialog.shown)
        dialog_presenter()->update(gid, dialog.content);
}

} // namespace

void gdialog_init()
{
}

// gdialog_delete erases the first entry each pass, so the loop ends with the map empty and every
// on-screen dialog hidden.
void gdialog_cleanup()
{
    while (!dialogs.empty())
        gdialog_delete(dialogs.begin()->first);
}

g_id gdialog_createAlertDialog(const char* title, const char* message, const char* cancelButton, const char* button1,
                               const char* button2, gevent_Callback callback, void* udata)
{
    DialogContent content;
    content.title = title ? title : "";
    content.message = message ? message : "";
    return create(std::move(content), cancelButton, button1, button2, callback, udata);
}

g_id gdialog_createTextInputDialog(const char* title, const char* message, const char* text, const char* cancelButton,
                                   const char* button1, const char* button2, gevent_Callback callback, void* udata)
{
    DialogContent content;
    content.title = title ? title : "";
    content.message = message ? message : "";
    content.textInput = true;
    content.text = text ? text : "";
    return create(std::move(content), cancelButton, button1, button2, callback, udata);
}

void gdialog_show(g_id gid)
{
    Dialog& dialog = dialogOf(gid);
    dialog.shown = true;
    // Bumping the counter before showing makes replies from any earlier showing stale. The closure
    // captures the handle and number by value, never the Dialog, since the entry may be erased
    // before the presenter replies.
    const int showing = ++dialog.showing;
    dialog_presenter()->show(gid, dialog.content, [gid, showing](int buttonIndex, const std::string& text) {
        answered(gid, showing, buttonIndex, text);
    });
}

void gdialog_hide(g_id gid)
{
    Dialog& dialog = dialogOf(gid);
    if (dialog.shown) {
        dialog.shown = false;
        dialog_presenter()->hide(gid);
    }
}

void gdialog_delete(g_id gid)
{
    // An unknown handle throws here, before anything is erased; queued records are dropped last,
    // so the callback never hears from a deleted dialog.
    gdialog_hide(gid);
    dialogs.erase(gid);
    gevent_removeEventsWithGid(gid);
}

void gdialog_setText(g_id gid, const char* text)
{
    Dialog& dialog = dialogOf(gid, true);
    dialog.content.text = text ? text : "";
    updateShown(gid, dialog);
}

std::string gdialog_getText(g_id gid)
{
    return dialogOf(gid, true).content.text;
}

namespace {

// Input types and the keyboard types they select.
const int keyboardOfType[] = {0, 4, 5, 7, 3};

} // namespace

void gdialog_setInputType(g_id gid, int type)
{
    Dialog& dialog = dialogOf(gid, true);
    // Checked after dialogOf, so an alert handle still throws; type 3 selects table entry 7.
    if (type < 0 || type > 4)
        return;
    dialog.content.keyboardType = keyboardOfType[type];
    updateShown(gid, dialog);
}

int gdialog_getInputType(g_id gid)
{
    const int keyboard = dialogOf(gid, true).content.keyboardType;
    // A reverse lookup in the table; a keyboard value the table does not hold reads as type 0.
    for (int type = 0; type < 5; ++type) {
        if (keyboardOfType[type] == keyboard)
            return type;
    }
    return 0;
}

void gdialog_setSecureInput(g_id gid, bool secure)
{
    Dialog& dialog = dialogOf(gid, true);
    dialog.content.secure = secure;
    updateShown(gid, dialog);
}

bool gdialog_isSecureInput(g_id gid)
{
    return dialogOf(gid, true).content.secure;
}
