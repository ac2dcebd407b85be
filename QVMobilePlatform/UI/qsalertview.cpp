/*
 * Builds an alert from an optional title, an optional message and button titles, shows it through
 * the kitui alert view, and sends that view's three callbacks to blocks the caller gives.
 * showWithClickedButton stores the blocks and creates the platform alert. It hands that alert
 * lambdas that each hold a shared_ptr to this object, so the object stays alive after the caller
 * drops it. Each callback goes through call, which turns the button index into its title.
 */
#include "qsalertview.h"

#include "uialert.h"

std::shared_ptr<QSAlertView> QSAlertView::initWithTitle(std::optional<std::string> title,
                                                        std::optional<std::string> message,
                                                        std::vector<std::string> buttonTitles)
{
    auto alert = std::make_shared<QSAlertView>();
    alert->title = std::move(title);
    alert->message = std::move(message);
    alert->buttonTitles = std::move(buttonTitles);
    return alert;
}

void QSAlertView::showWithClickedButton(ButtonBlock clicked, ButtonBlock didDismiss, ButtonBlock willDismiss)
{
    clickedButtonBlock_ = std::move(clicked);
    didDismissBlock_ = std::move(didDismiss);
    willDismissBlock_ = std::move(willDismiss);
    alert_ = std::make_shared<kitui::AlertView>(title.value_or(""), message.value_or(""), buttonTitles);
    // An alert with one button closes with Escape as with that button.
    alert_->setCancelButtonIndex(cancelButtonIndex >= 0 ? cancelButtonIndex : buttonTitles.size() == 1 ? 0 : -1);
    // shared_from_this needs an owning shared_ptr, which initWithTitle supplies; on an object not
    // owned that way it throws.
    auto self = shared_from_this();
    alert_->show({[self](int i) { self->alertViewClickedButtonAtIndex(i); },
                  [self](int i) { self->alertViewWillDismissWithButtonIndex(i); },
                  [self](int i) { self->alertViewDidDismissWithButtonIndex(i); }});
}

void QSAlertView::call(const ButtonBlock& block, int index)
{
    if (!block)
        return;
    // An index outside the titles, such as -1 or 2 with two titles, still reaches the block, with
    // an empty title.
    const bool known = index >= 0 && index < static_cast<int>(buttonTitles.size());
    block(known ? buttonTitles[static_cast<size_t>(index)] : std::string(), index);
}

void QSAlertView::alertViewClickedButtonAtIndex(int index)
{
    call(clickedButtonBlock_, index);
}

void QSAlertView::alertViewWillDismissWithButtonIndex(int index)
{
    call(willDismissBlock_, index);
}

void QSAlertView::alertViewDidDismissWithButtonIndex(int index)
{
    call(didDismissBlock_, index);
}
