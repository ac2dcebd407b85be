#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kitui {
class AlertView;
}

// A platform alert answered through blocks. Each block gets the button's
// title and index; an absent block is skipped. Showing keeps the object
// alive until the alert is answered.
class QSAlertView : public std::enable_shared_from_this<QSAlertView>
{
public:
    using ButtonBlock = std::function<void(const std::string& title, int index)>;

    static std::shared_ptr<QSAlertView> initWithTitle(std::optional<std::string> title,
                                                      std::optional<std::string> message,
                                                      std::vector<std::string> buttonTitles);

    // Buttons in array order (button i carries the i-th title); Escape
    // presses the cancel button.
    void showWithClickedButton(ButtonBlock clicked, ButtonBlock didDismiss, ButtonBlock willDismiss);

    // The alert's delegate calls.
    void alertViewClickedButtonAtIndex(int index);
    void alertViewWillDismissWithButtonIndex(int index);
    void alertViewDidDismissWithButtonIndex(int index);

    std::optional<std::string> title;
    std::optional<std::string> message;
    std::vector<std::string> buttonTitles;
    // The button that cancels (the "No" of a question); -1: the only
    // button of a one-button alert, none of one with more.
    int cancelButtonIndex = -1;

private:
    void call(const ButtonBlock& block, int index);

    ButtonBlock clickedButtonBlock_;
    ButtonBlock didDismissBlock_;
    ButtonBlock willDismissBlock_;
    std::shared_ptr<kitui::AlertView> alert_;
};
