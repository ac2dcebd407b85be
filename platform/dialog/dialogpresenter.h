#pragma once

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// What a modal dialog shows: the engine's alert and text-input dialogs and
// the account kit's alerts all go through one presenter.
struct DialogContent
{
    std::string title;
    std::string message;
    std::vector<std::string> buttons; // by index
    int cancelButton = 0;             // -1: none
    bool textInput = false;
    std::string text;
    // The platform's keyboard types: 0 default, 3 URL, 4 number pad, 5 phone
    // pad, 7 e-mail address.
    int keyboardType = 0;
    bool secure = false;
};

// The pressed button's index and the field's text. Called on the main
// thread, at most once per showing; possibly from within show (a headless
// answer waiting already), so callers queue what it reports.
using DialogAnswer = std::function<void(int buttonIndex, const std::string& text)>;

class DialogPresenter
{
public:
    virtual ~DialogPresenter() = default;
    virtual void show(int id, const DialogContent& content, DialogAnswer answer) = 0;
    // Off screen without an answer; unknown ids are ignored.
    virtual void hide(int id) = 0;
    // A shown dialog's text, keyboard or secure entry changed.
    virtual void update(int id, const DialogContent& content) = 0;
    // A dialog is on screen: it has the keyboard, whatever is behind it.
    virtual bool showing() const = 0;
    // The dialog on top has a text field, which takes the window's typing.
    virtual bool takesText() const { return false; }
};

// The process's presenter: the window host's, or the headless one.
DialogPresenter* dialog_presenter();
// Null restores the headless one.
void dialog_setPresenter(DialogPresenter* presenter);

// Runs without a screen: shown dialogs wait, in the order they were shown,
// for the answers that tests (or a headless run's driver) queue.
class HeadlessDialogPresenter : public DialogPresenter
{
public:
    struct Shown
    {
        int id;
        DialogContent content;
    };

    void show(int id, const DialogContent& content, DialogAnswer answer) override;
    void hide(int id) override;
    void update(int id, const DialogContent& content) override;
    bool showing() const override { return !open_.empty(); }

    // Presses the button of the oldest shown dialog, now or once one is
    // shown; with text, types it into the field first.
    void pressButton(int index, std::optional<std::string> text = std::nullopt);
    std::vector<Shown> shown() const;
    // Drops waiting answers and shown dialogs.
    void reset();

private:
    struct Open
    {
        int id;
        DialogContent content;
        DialogAnswer answer;
    };
    struct Reply
    {
        int button;
        std::optional<std::string> text;
    };

    void answerWaiting();

    std::deque<Open> open_;
    std::deque<Reply> replies_;
};

HeadlessDialogPresenter* dialog_headlessPresenter();
