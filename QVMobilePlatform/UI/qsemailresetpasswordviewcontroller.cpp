/*
 * Two screens of the password-reset step. The first takes an address, checks it against the shared
 * address rule and asks the account service for a reset link; on success it pushes the second onto
 * the same navigation controller. The second puts the address into the sent message and returns to
 * the flow's password screen. Both register their layouts by name on construction, and both are
 * built with no mode and a null completion, so they report nothing through a block.
 */
#include "qsemailresetpasswordviewcontroller.h"

#include "qsaccountscreens.h"
#include "qscodes.h"
#include "qskitlayouts.h"
#include "qsresource.h"
#include "qsuiutil.h"

namespace {

// Each layout is registered only when its name is missing, so constructing either screen again, or
// both, adds nothing twice.
void registerLayouts()
{
    if (!kitui::hasLayout("QSEmailResetPasswordViewController"))
        kitui::registerLayout("QSEmailResetPasswordViewController", [](kitui::LayoutBuilder& b) {
            // A 170-high panel with the title and corner buttons, the field at 50, the message
            // area at 90 and the 44-high button at 106, inset 20 on each side.
            kitui::View* panel = qsui_layoutPanel(b, 170);
            qsui_layoutField(b, "emailTextView", 50, panel);
            qsui_layoutMessageArea(b, 90, panel);
            const float w = panel->frame().width;
            qsui_layoutButton(b, "resetPasswdBtn", {20, 106, w - 40, 44}, "onResetPasswdBtnClick:", panel);
        });
    if (!kitui::hasLayout("QSEmailResetPasswordSuccessViewController"))
        kitui::registerLayout("QSEmailResetPasswordSuccessViewController", [](kitui::LayoutBuilder& b) {
            kitui::View* panel = qsui_layoutPanel(b, 240);
            const float width = panel->frame().width - 40;
            auto* success = b.add<kitui::Label>("successLabel", {20, 50, width, 24}, panel);
            success->setFont(kitui::Font::boldSystem(16));
            success->setAlignment(kitui::TextAlignment::Center);
            auto* message = b.add<kitui::Label>("messageArea", {20, 84, width, 80}, panel);
            message->setFont(kitui::Font::system(11));
            message->setNumberOfLines(0);
            qsui_layoutButton(b, "goBackBtn", {20, 180, width, 44}, "onGoBackBtnClick:", panel);
            // The texts' heights, as the screen measures them, size the labels.
            b.constraint("successLabelConstraint", 24, success, kitui::LayoutConstraint::Attribute::Height);
            b.constraint("messageAreaConstraint", 80, message, kitui::LayoutConstraint::Attribute::Height);
        });
}

} // namespace

QSEmailResetPasswordViewController::QSEmailResetPasswordViewController(std::string email)
    : QSEmailScreen("QSEmailResetPasswordViewController", std::nullopt, nullptr), emailInfo_(std::move(email))
{
    registerLayouts();
    // No spacing constraint on this screen.
    messageAreaSpacing = 0;
    setAction("onResetPasswdBtnClick:", [this](kitui::View*) { onResetPasswdBtnClick(); });
}

std::shared_ptr<QSEmailResetPasswordViewController> QSEmailResetPasswordViewController::initWithEmailString(
    const std::string& email)
{
    return std::make_shared<QSEmailResetPasswordViewController>(email);
}

void QSEmailResetPasswordViewController::viewDidLoad()
{
    if (auto* title = outlet<kitui::Label>("titleLabel"))
        title->setText(QSResource::textWithID(QSText::ResetPasswordButton));
    if (auto* field = outlet<kitui::TextField>("emailTextView")) {
        field->setText(emailInfo_);
        field->setDelegate(this);
        field->setReturnKeyType(kitui::ReturnKeyType::Next);
        field->setPlaceholder(QSResource::textWithID(QSText::EmailPlaceholder));
        field->addTarget(kitui::ControlEvent::EditingChanged, [this](kitui::View*) {
            editingChanged(outlet<kitui::TextField>("emailTextView"), outlet<kitui::Button>("resetPasswdBtn"));
        });
        padLeft(*field);
    }
    if (auto* button = outlet<kitui::Button>("resetPasswdBtn")) {
        // Enabled at once for a prefilled address; an empty one waits for editing to change it.
        button->setEnabled(!emailInfo_.empty());
        button->setTitle(QSResource::textWithID(QSText::ResetPassword));
    }
    goneMessageText(false);
    observeKeyboard();
}

void QSEmailResetPasswordViewController::onResetPasswdBtnClick()
{
    // Nothing comes back, with the message shown, for a malformed address or one over 50 UTF-16
    // units; when an address comes back the loading view is already up, so every path of the reply
    // hides it first.
    const std::optional<std::string> address = takeAcceptableAddress("emailTextView");
    if (!address)
        return;
    // The reply holds a strong pointer, so the screen outlives the request even if it is popped
    // meanwhile.
    auto self = std::static_pointer_cast<QSEmailResetPasswordViewController>(shared_from_this());
    qsui_account()->emailAccountResetPassword(*address, [self](std::shared_ptr<QSResult> result) {
        qsui_account()->hideLoading();
        // A null result leaves the screen as it is, with no message or alert.
        if (!result)
            return;
        if (result->errorCode != 0) {
            self->showResultAlert(result);
            return;
        }
        // The success screen gets the field's text as it is when the reply arrives.
        auto* field = self->outlet<kitui::TextField>("emailTextView");
        if (auto* nav = self->navigationController(); nav && field)
            nav->pushViewController(QSEmailResetPasswordSuccessViewController::initWithEmailString(field->text()),
                                    true);
    });
}

QSEmailResetPasswordSuccessViewController::QSEmailResetPasswordSuccessViewController(std::string email)
    : QSEmailScreen("QSEmailResetPasswordSuccessViewController", std::nullopt, nullptr), emailInfo_(std::move(email))
{
    registerLayouts();
    hasTextFields = false;
    setAction("onGoBackBtnClick:", [this](kitui::View*) { onGoBackBtnClick(); });
}

std::shared_ptr<QSEmailResetPasswordSuccessViewController> QSEmailResetPasswordSuccessViewController::
    initWithEmailString(const std::string& email)
{
    return std::make_shared<QSEmailResetPasswordSuccessViewController>(email);
}

void QSEmailResetPasswordSuccessViewController::viewDidLoad()
{
    if (auto* title = outlet<kitui::Label>("titleLabel"))
        title->setText(QSResource::textWithID(QSText::ResetPasswordButton));
    if (auto* success = outlet<kitui::Label>("successLabel")) {
        success->setText(QSResource::textWithID(QSText::Success));
        success->setNumberOfLines(0);
        // The height constraint takes the text's measured height at bold 16 across the label's
        // width, so a wrapped success text is not clipped.
        if (auto* height = constraint("successLabelConstraint"))
            height->setConstant(
                QSUIUtil::heightWithText(success->text(), kitui::Font::boldSystem(16), success->frame().width));
    }
    if (auto* message = outlet<kitui::Label>("messageArea")) {
        // The address goes in as plain text, wherever the placeholder is.
        std::string text = QSResource::textWithID(QSText::ResetLinkSent);
        const std::string placeholder = "_emailAddress_";
        for (size_t at = text.find(placeholder); at != std::string::npos;
             at = text.find(placeholder, at + emailInfo_.size())) {
            text.replace(at, placeholder.size(), emailInfo_);
        }
        message->setText(text);
        if (auto* height = constraint("messageAreaConstraint"))
            height->setConstant(
                QSUIUtil::heightWithText(text, kitui::Font::system(11), message->frame().width));
    }
    if (auto* button = outlet<kitui::Button>("goBackBtn"))
        button->setTitle(QSResource::textWithID(QSText::GoBack));
}

void QSEmailResetPasswordSuccessViewController::onGoBackBtnClick()
{
    auto* nav = navigationController();
    if (!nav)
        return;
    ViewController* target = nullptr;
    // The lowest password screen in the stack is the target; without one the button does nothing.
    for (const auto& screen : nav->viewControllers()) {
        if (dynamic_cast<QSEmailLoginViewController*>(screen.get())) {
            target = screen.get();
            break;
        }
    }
    if (!target)
        return;
    // Pop what lies above it, the last step animated.
    auto self = shared_from_this();
    while (nav->topViewController() != target) {
        const auto& stack = nav->viewControllers();
        // The stack is read again after each pop, and only the pop that leaves the target on top
        // is animated. E.g. [check, password, reset, success]: the first pop, with reset below the
        // top, is instant; the second is animated.
        nav->popViewController(stack[stack.size() - 2].get() == target);
    }
}
