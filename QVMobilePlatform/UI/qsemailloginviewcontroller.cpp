/*
 * The e-mail sign-in flow's three screens. The check screen takes an address and asks the account
 * whether it is registered. It then pushes the login screen for a known address, or the sign-up
 * screen for a new one. The mode string given when the flow opens ("getQssn", "dataRestore",
 * "dataBackup" or none) goes from the check screen to the login screen, along with the screen's
 * own completion block, and decides which request the login sends and how each failure ends.
 * Outcomes leave through dismissFlowAndReport, showResultAlert or that own block. The sign-up
 * screen gets no block of its own.
 */
#include "qsemailloginviewcontroller.h"

#include "qsaccountscreens.h"
#include "qsaprefctl.h"
#include "qscodes.h"
#include "qsconfig.h"
#include "qsemailresetpasswordviewcontroller.h"
#include "qskitlayouts.h"
#include "qsnavigationcontroller.h"
#include "qsresource.h"
#include "qsresultlogin.h"
#include "qsstringutil.h"
#include "qsuiutil.h"
#include "uilayouts.h"

namespace {

// Height of the forgot button that sits inside the password field as its right view.
constexpr float kForgotHeight = 46;
// Components are byte values over 255, with alpha 1, so the colour is opaque.
const kitui::Color kForgotColor{54 / 255.0f, 185 / 255.0f, 182 / 255.0f, 1};

// A secondary action: a plain grey title.
kitui::Button* addLink(kitui::LayoutBuilder& b, const char* outlet, kitui::Rect frame, const char* action,
                       kitui::View* parent)
{
    // The builder wires the action to the button; this helper then only sets the grey colour and
    // the 13-point system font.
    kitui::Button* link = b.add(outlet, frame, action, parent);
    link->setTitleColor({0.45f, 0.45f, 0.45f, 1});
    link->titleLabel()->setFont(kitui::Font::system(13));
    return link;
}

void registerLayouts()
{
    // Each name is registered only when absent, so calling this from every QSEmailScreen
    // constructor registers each layout once.
    if (!kitui::hasLayout("QSEmailLoginCheckViewController"))
        kitui::registerLayout("QSEmailLoginCheckViewController", [](kitui::LayoutBuilder& b) {
            kitui::View* panel = qsui_layoutPanel(b, 180);
            const float w = panel->frame().width;
            // The field, the message area (y 40) and the continue button (y 56) sit in this
            // container, at y 50 and 110 high within the 180-high panel.
            auto* mid = b.add<kitui::View>("midUIContainer", {0, 50, w, 110}, panel);
            qsui_layoutField(b, "emailTextView", 0, mid);
            qsui_layoutMessageArea(b, 40, mid);
            qsui_layoutButton(b, "continueBtn", {20, 56, w - 40, 44}, "onContinueBtnClick:", mid);
            b.constraint("midConstraint", 0);
        });
    for (const char* name : {"QSEmailLoginViewController", "QSEmailSignUpViewController"}) {
        if (kitui::hasLayout(name))
            continue;
        // Decided once per name and captured by value, so each of the two layouts builds only its
        // own main button and link.
        const bool login = std::string(name) == "QSEmailLoginViewController";
        kitui::registerLayout(name, [login](kitui::LayoutBuilder& b) {
            kitui::View* panel = qsui_layoutPanel(b, 260);
            const float w = panel->frame().width;
            // The address is fixed by the check screen, so here it is shown but cannot be edited.
            qsui_layoutField(b, "emailTextView", 50, panel)->setUserInteractionEnabled(false);
            qsui_layoutField(b, "passwdTextField", 100, panel)->setSecureTextEntry(true);
            qsui_layoutMessageArea(b, 140, panel);
            if (login) {
                qsui_layoutButton(b, "loginBtn", {20, 156, w - 40, 44}, "onLoginBtnClick:", panel);
                // Titled here, as no step of the screen titles it: an
                // untitled link would be an unseen control Tab stops at.
                addLink(b, "previousStepBtn", {20, 210, w - 40, 30}, "onPreviousStepBtnClick:", panel)
                    ->setTitle(QSResource::textWithID(QSText::GoBack));
            } else {
                qsui_layoutButton(b, "signUpBtn", {20, 156, w - 40, 44}, "onSignUpBtnClick:", panel);
                addLink(b, "termsButton", {20, 210, w - 40, 30}, "onTermsBtnClick:", panel);
            }
            // Starts at 0; loadAddressAndPassword later sets it from the address's measured width.
            b.constraint("emailWidthConstraint", 0);
        });
    }
}

} // namespace

QSEmailScreen::QSEmailScreen(std::string nibName, std::optional<std::string> mode, QSCompleteBlock completeBlock)
    // The flow's outcome goes to the navigation controller: the screen's
    // own completion is kept apart for the cases that name it.
    : QSKitScreen(std::move(nibName)), ownCompleteBlock_(std::move(completeBlock)), mode_(std::move(mode))
{
    // Registration runs before any screen of this flow loads its layout by name.
    registerLayouts();
    hasTextFields = true;
    relaysOut = true;
    // The close button cancels the whole flow from any of the e-mail screens, not just this one.
    setAction("onCloseBtnClick:", [this](kitui::View*) { cancelFlow(); });
}

bool QSEmailScreen::isAcceptableEmail(const std::string& address)
{
    // Both checks must pass. The length is counted in UTF-16 units, so an address longer than
    // kMaxEmailLength fails before its format is checked.
    return kitui::utf16Length(address) <= kMaxEmailLength && QSStringUtil::isValidEmail(address);
}

void QSEmailScreen::padLeft(kitui::TextField& field)
{
    // An empty view 13 points wide, always shown, indents the field's text from its left edge.
    field.setLeftView(std::make_shared<kitui::View>(kitui::Rect{0, 0, 13, 20}), kitui::TextFieldViewMode::Always);
}

void QSEmailScreen::showMessage(int textID)
{
    // The text is set only when the outlet exists, but the message area is made visible either
    // way.
    if (auto* message = outlet<kitui::Label>("messageArea"))
        message->setText(QSResource::textWithID(textID));
    visibleMessageText(true);
}

// With no field it returns nothing and shows nothing. With a bad address it shows CheckEmail.
// Otherwise it hides the message, ends editing and shows the loading view, which the caller must
// hide when the answer comes.
std::optional<std::string> QSEmailScreen::takeAcceptableAddress(const char* fieldName)
{
    auto* field = outlet<kitui::TextField>(fieldName);
    if (!field)
        return std::nullopt;
    if (!isAcceptableEmail(field->text())) {
        showMessage(QSText::CheckEmail);
        return std::nullopt;
    }
    goneMessageText(true);
    view()->endEditing(true);
    qsui_account()->showLoading();
    return field->text();
}

void QSEmailScreen::setUpMainButton(const char* name, int titleID)
{
    if (auto* button = outlet<kitui::Button>(name)) {
        // Starts disabled; each screen passes this button to editingChanged whenever its field is
        // edited.
        button->setEnabled(false);
        button->setTitle(QSResource::textWithID(titleID));
    }
}

QSEmailLoginCheckViewController::QSEmailLoginCheckViewController(std::optional<std::string> mode,
                                                                 QSCompleteBlock completeBlock)
    : QSEmailScreen("QSEmailLoginCheckViewController", std::move(mode), std::move(completeBlock))
{
    setAction("onContinueBtnClick:", [this](kitui::View*) { onContinueBtnClick(); });
}

std::shared_ptr<QSEmailLoginCheckViewController> QSEmailLoginCheckViewController::initWithCompleteBlock(
    QSCompleteBlock completeBlock)
{
    return std::make_shared<QSEmailLoginCheckViewController>(std::nullopt, std::move(completeBlock));
}

std::shared_ptr<QSEmailLoginCheckViewController> QSEmailLoginCheckViewController::initWithMode(
    const std::optional<std::string>& mode, QSCompleteBlock completeBlock)
{
    return std::make_shared<QSEmailLoginCheckViewController>(mode, std::move(completeBlock));
}

void QSEmailLoginCheckViewController::viewDidLoad()
{
    observeKeyboard();
    if (auto* title = outlet<kitui::Label>("titleLabel"))
        title->setText(QSResource::textWithID(QSText::LogIn));
    if (auto* field = outlet<kitui::TextField>("emailTextView")) {
        field->setPlaceholder(QSResource::textWithID(QSText::EmailPlaceholder));
        field->setDelegate(this);
        field->setReturnKeyType(kitui::ReturnKeyType::Next);
        // A stored address is filled in only when it is not empty, so the field keeps its
        // placeholder otherwise.
        const std::string stored = QSAPrefCtl::emailId();
        if (!stored.empty())
            field->setText(stored);
        padLeft(*field);
        field->addTarget(kitui::ControlEvent::EditingChanged, [this](kitui::View*) {
            // The outlets are looked up again on each edit rather than captured when the view
            // loads.
            editingChanged(outlet<kitui::TextField>("emailTextView"), outlet<kitui::Button>("continueBtn"));
        });
    }
    setUpMainButton("continueBtn", 73);
    goneMessageText(false);
}

void QSEmailLoginCheckViewController::onContinueBtnClick()
{
    // Pending layout changes are animated over half a second before the address is taken.
    kitui::animate(0.5, [this] { view()->layoutIfNeeded(); });
    const std::optional<std::string> accepted = takeAcceptableAddress("emailTextView");
    if (!accepted)
        return;
    const std::string address = *accepted;
    // The strong pointer keeps the screen alive until the account answers; the address is copied
    // into the callback.
    auto self = std::static_pointer_cast<QSEmailLoginCheckViewController>(shared_from_this());
    qsui_account()->checkEmailAccountRegistered(address, [self, address](std::shared_ptr<QSResult> result) {
        // The loading view is hidden on every answer, a null one included, before the result is
        // looked at.
        qsui_account()->hideLoading();
        self->checked(address, result);
    });
}

void QSEmailLoginCheckViewController::checked(const std::string& address, const std::shared_ptr<QSResult>& result)
{
    // A null result leaves the screen as it is, with the loading view already hidden.
    if (!result)
        return;
    // A withdrawn account ends the whole flow, tagged as an e-mail sign-in.
    if (result->errorCode == QSCode::WithdrawnAccount) {
        result->requestTag = QSTag::SignInEmail;
        dismissFlowAndReport(result);
        return;
    }
    if (result->errorCode != 0) {
        showResultAlert(result);
        return;
    }
    // A result that is not this type, or whose isRegistered is anything but 1, falls through to
    // the unregistered paths below.
    auto answer = std::dynamic_pointer_cast<QSCheckEmailAccountRegisteredResult>(result);
    auto* nav = navigationController();
    if (answer && answer->result && answer->result->isRegistered == 1) {
        // The login screen inherits the mode, this screen's own completion block and its
        // entryPath.
        auto login = QSEmailLoginViewController::initWithMode(mode_, address, ownCompleteBlock_);
        login->entryPath = entryPath;
        if (nav)
            nav->pushViewController(login, true);
        return;
    }
    // In getQssn mode an unregistered address ends the flow with a NoQssn result tagged
    // QssnQueryEmail.
    if (mode_ == "getQssn") {
        dismissFlowAndReport(qs_makeResult<QSGetQssnResult>(QSCode::NoQssn, "Can not find QSSN", "Can not find QSSN",
                                                                QSTag::QssnQueryEmail));
        return;
    }
    // In dataRestore mode only this controller is dismissed, animated, and the NoSuchEmailAccount
    // result goes to the own block after the dismissal, not through the flow.
    if (mode_ == "dataRestore") {
        const std::string text = QSResource::textWithID(QSText::NoSuchAccount);
        auto self = std::static_pointer_cast<QSEmailLoginCheckViewController>(shared_from_this());
        dismissViewController(true, [self, text] {
            if (self->ownCompleteBlock_)
                self->ownCompleteBlock_(qs_makeResult<QSResult>(QSCode::NoSuchEmailAccount, text, text));
        });
        return;
    }
    // With no mode or in dataBackup mode, an unregistered address goes on to sign-up.
    if (nav)
        nav->pushViewController(QSEmailSignUpViewController::initWithEmailString(address), true);
}

namespace {

// The steps the login and sign-up screens share when they load.
void loadAddressAndPassword(QSKitScreen& screen, const std::string& email)
{
    if (auto* field = screen.outlet<kitui::TextField>("emailTextView")) {
        field->setText(email);
        // The field's width follows its text. For example, an address measuring 180 points wide
        // gives a constraint of 200.
        if (auto* width = screen.constraint("emailWidthConstraint"))
            width->setConstant(QSUIUtil::sizeWithText(email, field->font()).width + 20);
        // The field background image is set with stretch insets of 14 and 11 points.
        field->setBackground("email_box_", {14, 11, 14, 11});
    }
    if (auto* field = screen.outlet<kitui::TextField>("passwdTextField")) {
        // The screen becomes the password field's delegate, so its return key (Done) reaches the
        // screen.
        field->setDelegate(&screen);
        field->setReturnKeyType(kitui::ReturnKeyType::Done);
        field->setPlaceholder(QSResource::textWithID(QSText::PasswordPlaceholder));
        QSEmailScreen::padLeft(*field);
    }
    screen.goneMessageText(false);
}

// Guards the main button on the password field.
void guardOnPassword(QSKitScreen& screen, const char* buttonName)
{
    auto* field = screen.outlet<kitui::TextField>("passwdTextField");
    if (!field)
        return;
    // The handler holds the screen by raw pointer and keeps buttonName as a pointer, so the name
    // must outlive the field; both callers pass literals.
    QSKitScreen* s = &screen;
    field->addTarget(kitui::ControlEvent::EditingChanged, [s, buttonName](kitui::View*) {
        s->editingChanged(s->outlet<kitui::TextField>("passwdTextField"), s->outlet<kitui::Button>(buttonName));
    });
}

std::string fieldText(const kitui::ViewController& screen, const char* name)
{
    auto* field = screen.outlet<kitui::TextField>(name);
    // A missing field reads as an empty string.
    return field ? field->text() : std::string();
}

} // namespace

QSEmailLoginViewController::QSEmailLoginViewController(std::optional<std::string> mode, std::string email,
                                                       QSCompleteBlock completeBlock)
    : QSEmailScreen("QSEmailLoginViewController", std::move(mode), std::move(completeBlock)),
      emailInfo_(std::move(email))
{
    setAction("onLoginBtnClick:", [this](kitui::View*) { onLoginBtnClick(); });
    setAction("onForgotBtnClick:", [this](kitui::View*) { onForgotBtnClick(); });
}

std::shared_ptr<QSEmailLoginViewController> QSEmailLoginViewController::initWithEmailString(
    const std::string& email, QSCompleteBlock completeBlock)
{
    return std::make_shared<QSEmailLoginViewController>(std::nullopt, email, std::move(completeBlock));
}

std::shared_ptr<QSEmailLoginViewController> QSEmailLoginViewController::initWithMode(
    const std::optional<std::string>& mode, const std::string& email, QSCompleteBlock completeBlock)
{
    return std::make_shared<QSEmailLoginViewController>(mode, email, std::move(completeBlock));
}

void QSEmailLoginViewController::viewDidLoad()
{
    observeKeyboard();
    loadAddressAndPassword(*this, emailInfo_);
    if (auto* title = outlet<kitui::Label>("titleLabel"))
        title->setText(QSResource::textWithID(QSText::LogIn));

    // The forgot button's width is its text measured in the 11-point system font, within 150 by
    // 30, plus 10.
    const std::string forgot = QSResource::textWithID(QSText::Forgot);
    const kitui::Font font = kitui::Font::system(11);
    const float width = QSUIUtil::sizeWithText(forgot, font, {150, 30}).width;
    forgotButton_ = std::make_shared<kitui::Button>(kitui::Rect{0, 0, width + 10, kForgotHeight});
    forgotButton_->setTitle(forgot);
    forgotButton_->setTitleColor(kForgotColor);
    forgotButton_->titleLabel()->setFont(font);
    forgotButton_->addTarget(kitui::ControlEvent::TouchUpInside, [this](kitui::View*) { onForgotBtnClick(); });
    // The button shows only while the password is not being edited.
    if (auto* field = outlet<kitui::TextField>("passwdTextField"))
        field->setRightView(forgotButton_, kitui::TextFieldViewMode::UnlessEditing);

    setUpMainButton("loginBtn", 74);
    guardOnPassword(*this, "loginBtn");
}

void QSEmailLoginViewController::onLoginBtnClick()
{
    const std::string address = fieldText(*this, "emailTextView");
    const std::string password = fieldText(*this, "passwdTextField");
    auto self = shared_from_this();
    // getQssn and dataRestore send the QSSN request; the other modes send a plain e-mail login.
    // Both answer through doLoginCompleteBlock.
    if (mode_ == "getQssn" || mode_ == "dataRestore")
        qsui_account()->requestQssnWithParentViewController(self, address, password, 4, doLoginCompleteBlock());
    else
        qsui_account()->emailLoginWithParentViewController(self, address, password, doLoginCompleteBlock());
}

void QSEmailLoginViewController::onForgotBtnClick()
{
    view()->endEditing(true);
    // The reset screen starts from this screen's fixed address, not from the field.
    if (auto* nav = navigationController())
        nav->pushViewController(QSEmailResetPasswordViewController::initWithEmailString(emailInfo_), true);
}

void QSEmailLoginViewController::doLoginComplete(const std::shared_ptr<QSResult>& result)
{
    // A null result leaves the screen unchanged.
    if (!result)
        return;
    const int32_t code = result->errorCode;
    const bool backup = mode_ == "dataBackup";
    // Ends the flow with the address as the error's detail.
    auto endWithAddress = [&] {
        result->errorDetail = emailInfo_;
        dismissFlowAndReport(result);
    };
    // A withdrawn account ends the flow, tagged as an e-mail sign-in.
    if (code == QSCode::WithdrawnAccount) {
        result->requestTag = QSTag::SignInEmail;
        dismissFlowAndReport(result);
    } else if (code == QSCode::AlreadyLoginUser || code == QSCode::SnsLinkedElsewhere) {
        // Outside backup mode, when the flow was entered from "loginSelectView", the stack is
        // popped to its root and the result goes to the own block. In every other case, backup
        // included, the flow ends with the address as the error detail.
        if (!backup && entryPath && std::string(entryPath) == "loginSelectView") {
            // The grid's outcome handler resolves it.
            if (auto* nav = navigationController())
                nav->popToRootViewController(true);
            if (ownCompleteBlock_)
                ownCompleteBlock_(result);
        } else {
            endWithAddress();
        }
    } else if (code == QSCode::WrongPassword) {
        // A wrong password only shows a message, so the user can try again on this screen.
        showMessage(QSText::CheckPassword);
    } else if (code == QSCode::NoQssn) {
        // A missing QSSN ends the flow, tagged as a QSSN query by e-mail.
        result->requestTag = QSTag::QssnQueryEmail;
        dismissFlowAndReport(result);
    } else if (code != 0) {
        // In backup mode any other failure ends the flow with the address attached; elsewhere an
        // alert shows and the screen stays.
        if (backup)
            endWithAddress();
        else
            showResultAlert(result);
    } else {
        // Code 0 ends the flow with the successful result.
        dismissFlowAndReport(result);
    }
}

QSEmailSignUpViewController::QSEmailSignUpViewController(std::string email)
    : QSEmailScreen("QSEmailSignUpViewController", std::nullopt, nullptr), emailInfo_(std::move(email))
{
    // Only the sign-up screen sets this spacing.
    messageAreaSpacing = 15;
    setAction("onSignUpBtnClick:", [this](kitui::View*) { onSignUpBtnClick(); });
    setAction("onTermsBtnClick:", [this](kitui::View*) { onTermsBtnClick(); });
}

std::shared_ptr<QSEmailSignUpViewController> QSEmailSignUpViewController::initWithEmailString(const std::string& email)
{
    return std::make_shared<QSEmailSignUpViewController>(email);
}

void QSEmailSignUpViewController::viewDidLoad()
{
    observeKeyboard();
    loadAddressAndPassword(*this, emailInfo_);
    if (auto* title = outlet<kitui::Label>("titleLabel"))
        title->setText(QSResource::textWithID(QSText::SignUpButton));
    if (auto* terms = outlet<kitui::Button>("termsButton")) {
        // The same title is set for the normal and highlighted states.
        terms->setTitle(QSResource::textWithID(QSText::TermsAndPolicy), kitui::StateNormal);
        terms->setTitle(QSResource::textWithID(QSText::TermsAndPolicy), kitui::StateHighlighted);
    }
    setUpMainButton("signUpBtn", 75);
    guardOnPassword(*this, "signUpBtn");
}

void QSEmailSignUpViewController::onSignUpBtnClick()
{
    const std::string password = fieldText(*this, "passwdTextField");
    // Counted in UTF-16 units, a password of 5 or fewer is refused. For example, "abcde" fails and
    // "abcdef" goes on.
    if (kitui::utf16Length(password) <= 5) {
        showMessage(QSText::PasswordTooShort);
        return;
    }
    // The message is hidden before the request is sent.
    goneMessageText(true);
    qsui_account()->emailSignUpWithParentViewController(shared_from_this(), fieldText(*this, "emailTextView"),
                                                        password, doLoginCompleteBlock());
}

std::string QSEmailSignUpViewController::termsAddress()
{
    // The path ends in "term/2" for the ja_JP locale and in "term/3" for any other locale.
    return QSConfig::get().mobileWebBase + "term/" + (QSResource::currentLocale() == "ja_JP" ? "2" : "3");
}

void QSEmailSignUpViewController::onTermsBtnClick()
{
    qsui_account()->showWebNotitleWithParentViewController(shared_from_this(), termsAddress());
}

void QSEmailSignUpViewController::doLoginComplete(const std::shared_ptr<QSResult>& result)
{
    if (!result)
        return;
    // A withdrawn account ends the flow, tagged as an e-mail sign-in.
    if (result->errorCode == QSCode::WithdrawnAccount) {
        result->requestTag = QSTag::SignInEmail;
        dismissFlowAndReport(result);
    } else if (result->errorCode == QSCode::UserCancel) {
        // The screen keeps the alert: the block must not keep the screen.
        std::weak_ptr<kitui::ViewController> weak = weak_from_this();
        // The alert has one button, OK, at index 0. Pressing it steps back only if the screen
        // still exists.
        alert_ = QSAlertView::initWithTitle(QSResource::textWithID(QSText::Notice), result->errorText,
                                            {QSResource::textWithID(QSText::OK)});
        alert_->showWithClickedButton(
            [weak](const std::string&, int index) {
                auto self = std::static_pointer_cast<QSEmailSignUpViewController>(weak.lock());
                if (self && index == 0)
                    self->onBackBtnClick();
            },
            nullptr, nullptr);
    } else {
        // 1202 resolves, 0 ends the flow, other codes show the result alert.
        QSKitScreen::doLoginComplete(result);
    }
}
