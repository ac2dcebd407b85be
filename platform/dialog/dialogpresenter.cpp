/*
 * Keeps the process's presenter in a file-local pointer and falls back to a function-static
 * headless presenter while none is set. The headless presenter pairs shown dialogs with queued
 * presses first in, first out. show and pressButton each append to their queue, then answerWaiting
 * answers the oldest dialog with the oldest press until either queue is empty.
 */
#include "dialogpresenter.h"

#include <utility>

namespace {

DialogPresenter* current = nullptr;

} // namespace

HeadlessDialogPresenter* dialog_headlessPresenter()
{
    static HeadlessDialogPresenter instance;
    return &instance;
}

DialogPresenter* dialog_presenter()
{
    return current ? current : dialog_headlessPresenter();
}

void dialog_setPresenter(DialogPresenter* presenter)
{
    current = presenter;
}

void HeadlessDialogPresenter::show(int id, const DialogContent& content, DialogAnswer answer)
{
    // Showing an id again drops the earlier showing unanswered and queues the new one last.
    hide(id);
    open_.push_back({id, content, std::move(answer)});
    answerWaiting();
}

void HeadlessDialogPresenter::hide(int id)
{
    for (auto it = open_.begin(); it != open_.end(); ++it) {
        if (it->id == id) {
            open_.erase(it);
            return;
        }
    }
}

void HeadlessDialogPresenter::update(int id, const DialogContent& content)
{
    for (Open& open : open_) {
        if (open.id == id)
            open.content = content;
    }
}

void HeadlessDialogPresenter::pressButton(int index, std::optional<std::string> text)
{
    replies_.push_back({index, std::move(text)});
    answerWaiting();
}

std::vector<HeadlessDialogPresenter::Shown> HeadlessDialogPresenter::shown() const
{
    std::vector<Shown> list;
    for (const Open& open : open_)
        list.push_back({open.id, open.content});
    return list;
}

void HeadlessDialogPresenter::reset()
{
    open_.clear();
    replies_.clear();
}

void HeadlessDialogPresenter::answerWaiting()
{
    while (!open_.empty() && !replies_.empty()) {
        // Both entries leave their queues before the answer runs, so an answer that shows a dialog
        // or presses again works on consistent queues.
        Open open = std::move(open_.front());
        open_.pop_front();
        Reply reply = std::move(replies_.front());
        replies_.pop_front();
        if (reply.text && open.content.textInput)
            open.content.text = *reply.text;
        // A button the dialog does not have is its cancel button, as a
        // dismissal from outside would be.
        int button = reply.button;
        // With buttons OK and Cancel and cancelButton 1, a press of 5 answers 1.
        if (button < 0 || button >= static_cast<int>(open.content.buttons.size()))
            button = open.content.cancelButton;
        if (open.answer)
            open.answer(button, open.content.text);
    }
}
