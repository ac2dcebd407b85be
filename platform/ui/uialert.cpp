#include "uialert.h"

#include "dialogpresenter.h"
#include "uiclock.h"
#include "uiview.h"

namespace kitui {

namespace {

int nextId = 0;

} // namespace

AlertView::AlertView(std::string title, std::string message, std::vector<std::string> buttons, AlertStyle style)
    : title_(std::move(title)), message_(std::move(message)), buttons_(std::move(buttons)), style_(style)
{
}

// A shown alert is kept by the presenter's answer, so it only goes once
// the presenter has dropped it: nothing to hide here (and the presenter may
// be in the middle of changing its list).
AlertView::~AlertView() = default;

void AlertView::show(Callbacks callbacks)
{
    auto self = shared_from_this();
    if (id_ != 0)
        dialog_presenter()->hide(id_);
    const int id = --nextId;
    id_ = id;
    DialogContent content;
    content.title = title_;
    content.message = message_;
    content.buttons = buttons_;
    content.cancelButton = cancelIndex_;
    dialog_presenter()->show(id, content, [self, id, callbacks](int index, const std::string&) {
        // The presenter may answer from within show: the callbacks run on
        // the next clock step.
        clock().schedule(0, [self, id, callbacks, index] {
            if (self->id_ != id)
                return;
            self->id_ = 0;
            // Gone without a button (an alert with no cancel button closed
            // from outside): no button was tapped, nothing to report.
            if (index < 0 || index >= static_cast<int>(self->buttons_.size()))
                return;
            if (callbacks.clicked)
                callbacks.clicked(index);
            if (callbacks.willDismiss)
                callbacks.willDismiss(index);
            if (callbacks.didDismiss)
                callbacks.didDismiss(index);
            // The form under it works from the keyboard again.
            returnKeyboard();
        });
    });
}

void AlertView::dismiss()
{
    if (id_ == 0)
        return;
    // Hiding drops the presenter's hold on this alert.
    auto keep = shared_from_this();
    dialog_presenter()->hide(id_);
    id_ = 0;
}

} // namespace kitui
