#pragma once

#include <string>

#include "gevent.h"

// Modal alert and text-input dialogs, named by handles. Each button press
// queues one completion record (freed by the queue) to the dialog's
// callback: type 0 for alerts, 1 for text input. Button 0 is the cancel
// button, 1 and 2 the further ones in the order they were given. Main
// thread only. A handle that names no dialog (or, for the text-only calls,
// no text-input dialog) throws std::runtime_error("invalid gid").

// The queue types of a dialog's end, each with its record.
enum
{
    GDIALOG_ALERT_DIALOG_COMPLETE_EVENT = 0,
    GDIALOG_TEXT_INPUT_DIALOG_COMPLETE_EVENT = 1,
};

struct gdialog_AlertDialogCompleteEvent
{
    unsigned int gid;
    int buttonIndex;
    const char* buttonText; // stored right behind the record
};

struct gdialog_TextInputDialogCompleteEvent
{
    unsigned int gid;
    const char* text; // stored right behind the record
    int buttonIndex;
    const char* buttonText; // stored behind the text
};

void gdialog_init();
// Deletes every dialog.
void gdialog_cleanup();

// button1 and button2 may be null.
g_id gdialog_createAlertDialog(const char* title, const char* message, const char* cancelButton, const char* button1,
                               const char* button2, gevent_Callback callback, void* udata);
g_id gdialog_createTextInputDialog(const char* title, const char* message, const char* text, const char* cancelButton,
                                   const char* button1, const char* button2, gevent_Callback callback, void* udata);

void gdialog_show(g_id gid);
// Off screen; that showing reports nothing.
void gdialog_hide(g_id gid);
// Also drops its completion records still queued.
void gdialog_delete(g_id gid);

void gdialog_setText(g_id gid, const char* text);
std::string gdialog_getText(g_id gid);
// 0 text, 1 number, 2 phone, 3 e-mail, 4 URL; other values are ignored.
void gdialog_setInputType(g_id gid, int type);
int gdialog_getInputType(g_id gid);
void gdialog_setSecureInput(g_id gid, bool secure);
bool gdialog_isSecureInput(g_id gid);
