#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

// Alerts and action sheets of the view layer. They go through the engine's
// dialog presenter (dialogpresenter.h), as the engine's own dialogs do, so
// the window shows them and headless runs and tests answer them alike. Kit
// alerts take negative dialog ids; the engine's are positive.
namespace kitui {

enum class AlertStyle { Alert, ActionSheet };

class AlertView : public std::enable_shared_from_this<AlertView>
{
public:
    // Each callback gets the tapped button's index; an absent one is
    // skipped; then the screen on top has the keyboard again where it had
    // it (returnKeyboard). An alert closed without any of its buttons
    // reports nothing.
    struct Callbacks
    {
        std::function<void(int)> clicked;
        std::function<void(int)> willDismiss;
        std::function<void(int)> didDismiss;
    };

    AlertView(std::string title, std::string message, std::vector<std::string> buttons,
              AlertStyle style = AlertStyle::Alert);
    ~AlertView();

    const std::string& title() const { return title_; }
    const std::string& message() const { return message_; }
    const std::vector<std::string>& buttons() const { return buttons_; }
    // -1: no cancel button (the platform's alerts made without one).
    int cancelButtonIndex() const { return cancelIndex_; }
    void setCancelButtonIndex(int index) { cancelIndex_ = index; }
    AlertStyle style() const { return style_; }

    // The answer arrives on a later clock step, never from within show; the
    // alert keeps itself alive until then. Once answered it may be shown
    // again.
    void show(Callbacks callbacks);
    // Off screen without an answer.
    void dismiss();
    bool visible() const { return id_ != 0; }

private:
    std::string title_;
    std::string message_;
    std::vector<std::string> buttons_;
    int cancelIndex_ = -1;
    AlertStyle style_;
    int id_ = 0;
};

} // namespace kitui
