/*
 * Implements the behaviour every kit screen shares on top of the view controller. The constructor
 * registers the back actions and the Escape order. Keyboard notifications move the whole view by
 * keyboardShift, and windowDidResize lays the form out again and measures the message area again.
 * The message area is shown or collapsed through its two constraints. doLoginComplete routes an
 * outcome either to showResultAlert, which notes the failure in the slot failureSlot picks, or to
 * dismissFlowAndReport, which calls reportOutcome once the dismissal ends; cancelFlow reports that
 * noted failure in place of a cancel.
 */
#include "qskitscreen.h"

#include "qsaccountscreens.h"
#include "qscodes.h"
#include "qskitlayouts.h"
#include "qsnavigationcontroller.h"
#include "qsresource.h"
#include "qsresultlogin.h"
#include "qsuiutil.h"
#include "uinotification.h"

#include <algorithm>

QSKitScreen::QSKitScreen(std::string nibName, QSCompleteBlock completeBlock)
    : kitui::ViewController(std::move(nibName)), completeBlock_(std::move(completeBlock))
{
    // The action table belongs to this screen: capturing it is safe.
    setAction("onBackBtnClick:", [this](kitui::View*) { onBackBtnClick(); });
    // A previous-step button does the same as back: it pops the navigation controller.
    setAction("onPreviousStepBtnClick:", [this](kitui::View*) { onBackBtnClick(); });
    setEscapeActions(qsui_escapeActions());
}

QSKitScreen::~QSKitScreen()
{
    // The keyboard observers capture this, so they are removed before the screen goes.
    kitui::NotificationCenter::defaultCenter().removeObserver(this);
}

unsigned QSKitScreen::supportedInterfaceOrientations()
{
    // Rotation is always allowed; the account's configured mask decides to which orientations.
    return qsui_account()->supportedOrientationMaskInPlist();
}

void QSKitScreen::onBackBtnClick()
{
    // Outside a navigation controller the back action does nothing.
    if (auto* nav = navigationController())
        nav->popViewController(true);
}

void QSKitScreen::touchesBegan(kitui::Point)
{
    if (hasTextFields && isViewLoaded())
        view()->endEditing(true);
}

bool QSKitScreen::textFieldShouldReturn(kitui::TextField*)
{
    // Return runs the same action as the main button, whichever field it came from.
    mainAction();
    return true;
}

float QSKitScreen::keyboardShift()
{
    // Never so far that the content leaves the window's top: a desktop shows
    // no keyboard for the shift to clear, so it would only hide the heading.
    float top = 0;
    // With no visible subview, top stays 0 and the shift comes out as 0.
    bool any = false;
    for (const auto& sub : view()->subviews()) {
        if (sub->hidden())
            continue;
        // top ends as the smallest y of the visible subviews, the highest content edge.
        top = any ? std::min(top, sub->frame().y) : sub->frame().y;
        any = true;
    }
    // kKeyboardShift is -50, so the larger of -50 and -top wins: content at y 20 gives -20,
    // content at y 80 gives -50.
    return std::max(kKeyboardShift, -std::max(0.0f, top));
}

void QSKitScreen::observeKeyboard()
{
    // Lets windowDidResize know to take the shift again after a resize.
    shifts_ = true;
    auto shift = [this](const kitui::Notification& n, float y) {
        auto it = n.userInfo.find(kitui::kKeyboardDuration);
        // Animates with the keyboard's own duration when the notification carries one, else with
        // the kit default.
        const double duration = it == n.userInfo.end() ? kitui::kKeyboardAnimationDuration : it->second;
        kitui::View& v = *view();
        kitui::animate(duration, [&] {
            const kitui::Rect f = v.frame();
            v.setFrame({f.x, y, f.width, f.height});
        });
    };
    auto& center = kitui::NotificationCenter::defaultCenter();
    center.addObserver(this, kitui::kKeyboardWillShow,
                       [this, shift](const kitui::Notification& n) { shift(n, keyboardShift()); });
    // Hiding the keyboard always brings the view back to y 0.
    center.addObserver(this, kitui::kKeyboardWillHide, [shift](const kitui::Notification& n) { shift(n, 0); });
}

void QSKitScreen::windowDidResize()
{
    if (!relaysOut || !relayout())
        return;
    // Measured after the relayout, since the message area's height depends on the label's new
    // width.
    measureTexts();
    kitui::TextInput* responder = kitui::firstResponder();
    kitui::View& v = *view();
    // The shift is taken again only while a field of this screen holds the keyboard.
    if (shifts_ && responder && responder->isDescendantOf(&v)) {
        const kitui::Rect f = v.frame();
        v.setFrame({f.x, keyboardShift(), f.width, f.height});
    }
}

void QSKitScreen::measureTexts()
{
    // A hidden area keeps its zero height; only a shown one is measured again, without animation.
    if (auto* label = outlet<kitui::Label>("messageArea"); label && !label->hidden())
        visibleMessageText(false);
}

void QSKitScreen::visibleMessageText(bool animated)
{
    auto* label = outlet<kitui::Label>("messageArea");
    if (!label)
        return;
    label->setHidden(false);
    if (auto* height = constraint("messageAreaConstraint")) {
        // The height fits the text in the 13-point system font at the label's current width.
        height->setConstant(QSUIUtil::heightWithText(label->text(), kitui::Font::system(13), label->frame().width));
    }
    // A spacing of 0 marks a screen without that constraint, so its constant is left alone.
    if (auto* top = constraint("messageAreaTopConstraint"); top && messageAreaSpacing > 0)
        top->setConstant(messageAreaSpacing);
    // Setting constants does not move views; animating layoutIfNeeded slides what lies below into
    // place.
    if (animated)
        kitui::animate(kMessageAreaDuration, [this] { view()->layoutIfNeeded(); });
}

void QSKitScreen::goneMessageText(bool animated)
{
    auto* label = outlet<kitui::Label>("messageArea");
    if (!label)
        return;
    label->setHidden(true);
    // Both constants go to 0 so the hidden area takes no room; its text is cleared as well.
    if (auto* height = constraint("messageAreaConstraint"))
        height->setConstant(0);
    if (auto* top = constraint("messageAreaTopConstraint"))
        top->setConstant(0);
    label->setText("");
    if (animated)
        kitui::animate(kMessageAreaDuration, [this] { view()->layoutIfNeeded(); });
}

void QSKitScreen::editingChanged(kitui::TextField* field, kitui::Button* mainButton)
{
    if (!field || !mainButton)
        return;
    // Emptying the field also hides any message and disables the main button; any text enables it
    // again.
    if (field->text().empty()) {
        goneMessageText(true);
        mainButton->setEnabled(false);
    } else {
        mainButton->setEnabled(true);
    }
}

void QSKitScreen::showResultAlert(const std::shared_ptr<QSResult>& result)
{
    // Noted before the alert shows, so closing the flow from behind the alert reports it.
    noteFailureShown(result);
    resultAlert_ =
        QSAlertView::initWithTitle(QSResource::textWithID(QSText::Notice), result ? result->errorText : std::nullopt,
                                   {QSResource::textWithID(QSText::OK)});
    resultAlert_->showWithClickedButton(nullptr, nullptr, nullptr);
}

void QSKitScreen::dismissFlowAndReport(const std::shared_ptr<QSResult>& result)
{
    // The completion holds a shared pointer to the screen, so reportOutcome still reaches it once
    // the dismissal has ended.
    auto self = std::static_pointer_cast<QSKitScreen>(shared_from_this());
    dismissViewController(true, [self, result] { self->reportOutcome(result); });
}

std::shared_ptr<QSResult>& QSKitScreen::failureSlot()
{
    // Inside the kit's navigation controller every screen of the flow shares one slot, so a
    // failure shown on one screen is reported whichever screen closes the flow.
    if (auto* nav = dynamic_cast<QSNavigationController*>(navigationController()))
        return nav->failureShown;
    return failureShown_;
}

void QSKitScreen::noteFailureShown(const std::shared_ptr<QSResult>& result)
{
    // A message of the screen's own (a field left empty) is no attempt.
    if (!result || result->errorCode == QSCode::Success)
        return;
    // Any other failure replaces the slot: StoreFailed or NoResultObject is kept, while a later
    // failure with any other code clears it again.
    const bool kitsOwn = result->errorCode == QSCode::StoreFailed || result->errorCode == QSCode::NoResultObject;
    failureSlot() = kitsOwn ? result : nullptr;
}

const std::shared_ptr<QSResult>& QSKitScreen::failureShown()
{
    return failureSlot();
}

void QSKitScreen::cancelFlow(int32_t tag, bool loginResult)
{
    // A noted failure of the kit's own is reported in place of the cancel.
    if (const std::shared_ptr<QSResult> failure = failureShown()) {
        dismissFlowAndReport(failure);
        return;
    }
    const std::string text = QSResource::textWithID(QSText::LoginCancel);
    // loginResult picks the result type; both carry UserCancel, the cancel text as both texts, and
    // the tag.
    dismissFlowAndReport(loginResult ? qs_makeResult<QSLoginResult>(QSCode::UserCancel, text, text, tag)
                                     : qs_makeResult<QSResult>(QSCode::UserCancel, text, text, tag));
}

QSCompleteBlock QSKitScreen::doLoginCompleteBlock()
{
    auto self = std::static_pointer_cast<QSKitScreen>(shared_from_this());
    return [self](std::shared_ptr<QSResult> result) { self->doLoginComplete(result); };
}

void QSKitScreen::doLoginComplete(const std::shared_ptr<QSResult>& result)
{
    // A null result is read as code 0.
    const int32_t code = result ? result->errorCode : 0;
    if (code == QSCode::AlreadyLoginUser) {
        auto self = shared_from_this();
        // The refused sign-in is resolved with this screen as parent, and its outcome comes back
        // through a fresh handler of the same kind.
        qsui_account()->resolveAlreadyLoginUserWithParentViewController(self, doLoginCompleteBlock());
    } else if (code == QSCode::Success || code == QSCode::WithdrawnAccount) {
        dismissFlowAndReport(result);
    } else {
        // A sign-in refused before it was sent leaves the loading view its
        // screen showed.
        qsui_account()->hideLoading();
        showResultAlert(result);
    }
}

void QSKitScreen::reportOutcome(const std::shared_ptr<QSResult>& result)
{
    if (completeBlock_) {
        // With a completion of its own the screen reports only once; later calls are dropped.
        if (reported_)
            return;
        reported_ = true;
        // Called through a copy, so the block stays alive while it runs.
        QSCompleteBlock block = completeBlock_;
        block(result);
        return;
    }
    // The flow's completion, whichever screen of the flow ends it.
    if (auto* nav = dynamic_cast<QSNavigationController*>(navigationController()))
        nav->reportOutcome(result);
}
