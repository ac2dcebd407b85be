/*
 * Builds and drives the two maker-account forms. The shared layout is registered once per name,
 * with one extra part per screen, and setUpForm fills the heading, button and fields. Both forms
 * read the ID and password through validate before any request is made. The login form then sends
 * either a sign-in or, in the "getQssn" mode, a QSSN request, and doLoginComplete or
 * doGetQssnComplete either closes the flow and reports or shows an alert and leaves the form open.
 * The serial-number form looks the number up, dismisses itself, hands the result to its own block,
 * and offers the find-ID and find-password web pages through an action sheet.
 */
#include "qsloginviewcontroller.h"

#include "gprint.h"
#include "qsaccountscreens.h"
#include "qscodes.h"
#include "qskitlayouts.h"
#include "qslogintype.h"
#include "qsresource.h"
#include "qsuiutil.h"
#include "qvjoinwebviewcontroller.h"
#include "uilayouts.h"
#include "uitextinput.h"

namespace {

// The form both screens share; extra adds what one of them has more.
void addFormLayout(const std::string& name, const std::function<void(kitui::LayoutBuilder&, float)>& extra)
{
    // The first registration of a name wins: later constructions reuse that layout, and the extra
    // captured by that first call stays in force.
    if (kitui::hasLayout(name))
        return;
    kitui::registerLayout(name, [extra](kitui::LayoutBuilder& b) {
        const auto size = b.root().frame().size();
        // Centres a 260-wide column; on a 320-wide root, x is 30.
        const float x = (size.width - 260) / 2;
        b.root().setBackgroundColor(kitui::Color::white());
        b.add<kitui::Label>("lblHeaderText", {x, 40, 260, 30})->setFont(kitui::Font::boldSystem(20));
        b.add<kitui::TextField>("tfID", {x, 90, 260, 40});
        b.add<kitui::TextField>("tfPW", {x, 140, 260, 40});
        qsui_layoutButton(b, "btnLogin", {x, 195, 260, 44}, "login:");
        // The close button fills the 44-by-44 top-right corner; on a 320-wide root it spans x 276
        // to 320.
        qsui_layoutCorner(b, "btnClose", {size.width - 44, 0, 44, 44}, "close:", "X");
        // The extra part runs last, and both extras place their view at y 250, below the login
        // button's bottom edge at 239.
        extra(b, x);
    });
}

void registerLayouts()
{
    addFormLayout("QSLoginViewController", [](kitui::LayoutBuilder& b, float x) {
        auto* desc = b.add<kitui::Label>("lbDesc", {x, 250, 260, 20});
        // The screen measures the notice in this font for its height.
        desc->setFont(kitui::Font::system(10));
        desc->setTextColor({0.4f, 0.4f, 0.4f, 1});
        // Zero lines lets the notice wrap; measureTexts then gives it the height its text needs.
        desc->setNumberOfLines(0);
    });
    // The serial-number form puts its find button in the slot where the login form has its notice.
    addFormLayout("QSGetQuarnSNViewController",
                  [](kitui::LayoutBuilder& b, float x) { qsui_layoutSecondButton(b, "btnSearchIDPW", {x, 250, 260, 44}, "searchidpw:"); });
}

} // namespace

QSMakerAccountForm::QSMakerAccountForm(std::string nibName, QSCompleteBlock completeBlock)
    : QSKitScreen(std::move(nibName), std::move(completeBlock))
{
    // Runs on every construction; the hasLayout check turns each repeat into no change.
    registerLayouts();
    hasTextFields = true;
    relaysOut = true;
}

void QSMakerAccountForm::setUpForm()
{
    if (auto* header = outlet<kitui::Label>("lblHeaderText"))
        header->setText(QSResource::textWithID(QSText::LoginTitle));
    if (auto* login = outlet<kitui::Button>("btnLogin"))
        login->setTitle(QSResource::textWithID(QSText::LoginButton));
    const std::pair<kitui::TextField*, int> fields[] = {{tfID(), 1}, {tfPW(), 2}};
    for (const auto& [field, placeholder] : fields) {
        // A missing field outlet is skipped, so the other field is still set up.
        if (!field)
            continue;
        field->setPlaceholder(QSResource::textWithID(placeholder));
        // A 5-point-wide left view, always shown, insets the typed text from the field's edge.
        field->setLeftView(std::make_shared<kitui::View>(kitui::Rect{0, 0, 5, 20}), kitui::TextFieldViewMode::Always);
    }
    if (auto* pw = tfPW())
        pw->setSecureTextEntry(true);
}

bool QSMakerAccountForm::validate(std::string& id, std::string& pw)
{
    // A missing field outlet reads as empty text, so validate then fails for that field.
    id = tfID() ? tfID()->text() : std::string();
    pw = tfPW() ? tfPW()->text() : std::string();
    // The ID is checked first; with both fields empty, the alert names only the ID.
    const int missing = id.empty() ? QSText::EnterID : pw.empty() ? QSText::EnterPassword : 0;
    if (missing == 0)
        return true;
    showResultAlert(QSResult::initWithCode(0, QSResource::textWithID(missing)));
    return false;
}

QSLoginViewController::QSLoginViewController(std::optional<std::string> mode, QSCompleteBlock completeBlock)
    : QSMakerAccountForm("QSLoginViewController", std::move(completeBlock)), mode_(std::move(mode))
{
    // Buttons laid out with these selectors call these members on this screen.
    setAction("login:", [this](kitui::View*) { login(); });
    setAction("close:", [this](kitui::View*) { close(); });
}

std::shared_ptr<QSLoginViewController> QSLoginViewController::initWithCompleteBlock(QSCompleteBlock completeBlock)
{
    return std::make_shared<QSLoginViewController>(std::nullopt, std::move(completeBlock));
}

std::shared_ptr<QSLoginViewController> QSLoginViewController::initWithMode(const std::string& mode,
                                                                           QSCompleteBlock completeBlock)
{
    return std::make_shared<QSLoginViewController>(mode, std::move(completeBlock));
}

void QSLoginViewController::viewDidLoad()
{
    setUpForm();
    for (kitui::TextField* field : {tfID(), tfPW()})
        if (field)
            field->setDelegate(this);
    if (auto* id = tfID())
        id->setText(qsui_account()->lastQuarnComID());
    if (auto* desc = outlet<kitui::Label>("lbDesc"))
        desc->setText(QSResource::textWithID(QSText::JoinOnWebSiteOnly));
    // Runs after the notice text is set, so the measured height fits that text.
    measureTexts();
}

void QSLoginViewController::measureTexts()
{
    if (auto* desc = outlet<kitui::Label>("lbDesc")) {
        kitui::Rect frame = desc->frame();
        // Uses the same 10-point font as the layout and keeps the label's width, growing only its
        // height.
        frame.height = QSUIUtil::heightWithText(desc->text(), kitui::Font::system(10), frame.width);
        desc->setFrame(frame);
    }
    QSMakerAccountForm::measureTexts();
}

void QSLoginViewController::login()
{
    std::string id, pw;
    if (!validate(id, pw))
        return;
    // The shared pointer keeps the screen alive until the request's callback runs; the screen must
    // be owned by a shared_ptr.
    auto self = std::static_pointer_cast<QSLoginViewController>(shared_from_this());
    // An empty mode never equals "getQssn", so a screen made by initWithCompleteBlock always signs
    // in.
    if (mode_ == kModeGetQssn) {
        qsui_account()->requestQssnWithParentViewController(
            self, id, pw, QSLoginType::LoginQuarnCom,
            [self](std::shared_ptr<QSResult> result) { self->doGetQssnComplete(result); });
        return;
    }
    qsui_account()->QVLoginWithParentViewController(self, id, pw, doLoginCompleteBlock());
}

void QSLoginViewController::close()
{
    cancelFlow(QSTag::SignInQuarnCom);
}

bool QSLoginViewController::textFieldShouldReturn(kitui::TextField* field)
{
    // Return in the ID field moves focus to the password; return in the password field hides the
    // keyboard and submits.
    if (field == tfID()) {
        if (auto* pw = tfPW())
            pw->becomeFirstResponder();
    } else if (field == tfPW()) {
        field->resignFirstResponder();
        login();
    }
    return true;
}

void QSLoginViewController::doLoginComplete(const std::shared_ptr<QSResult>& result)
{
    // A null result reads as code 0.
    const int32_t code = result ? result->errorCode : 0;
    if (code == QSCode::NeedConfirmUser) {
        // Kept for the confirmation step; the cast yields null when the result is not a
        // QSLoginResult.
        tmpLoginResult = std::dynamic_pointer_cast<QSLoginResult>(result);
        // The alert's callback holds only a weak pointer, so the alert does not keep the screen
        // alive.
        std::weak_ptr<QSLoginViewController> weakSelf =
            std::static_pointer_cast<QSLoginViewController>(shared_from_this());
        confirmAlert_ = QSAlertView::initWithTitle(
            QSResource::textWithID(QSText::Notice), QSResource::textWithID(QSText::NeedConfirmUser),
            {QSResource::textWithID(QSText::No), QSResource::textWithID(QSText::Yes)});
        // Index 0 is "No" and index 1 is "Yes".
        confirmAlert_->cancelButtonIndex = 0;
        confirmAlert_->showWithClickedButton(nullptr,
                                             [weakSelf](const std::string&, int index) {
                                                 if (auto self = weakSelf.lock())
                                                     self->alertViewDidDismissWithButtonIndex(index);
                                             },
                                             nullptr);
        return;
    }
    // A withdrawn account is reported under the same tag that close uses.
    if (code == QSCode::WithdrawnAccount)
        result->requestTag = QSTag::SignInQuarnCom;
    // These four codes close the flow and report the result; any other code shows an alert and
    // leaves the form open for another try.
    if (code == QSCode::Success || code == QSCode::WithdrawnAccount || code == QSCode::SnsLinkedElsewhere ||
        code == QSCode::AlreadyLoginUser)
        dismissFlowAndReport(result);
    else
        showResultAlert(result);
}

void QSLoginViewController::alertViewDidDismissWithButtonIndex(int index)
{
    // Only "Yes" goes on; "No" leaves the form as it was.
    if (index != 1)
        return;
    auto self = std::static_pointer_cast<QSLoginViewController>(shared_from_this());
    qsui_account()->goQVAuthWithViewController(self, tmpLoginResult, [self](std::shared_ptr<QSResult> result) {
        // Only failures are handled here: a null result or code 0 changes nothing on this screen.
        if (result && result->errorCode != 0)
            self->showResultAlert(result);
    });
}

void QSLoginViewController::doGetQssnComplete(const std::shared_ptr<QSResult>& result)
{
    const int32_t code = result ? result->errorCode : 0;
    // An account without a QSSN is an answer rather than an error, so it closes and reports like
    // code 0.
    if (code == 0 || code == QSCode::NoQssn)
        dismissFlowAndReport(result);
    else
        showResultAlert(result);
}

QSGetQuarnSNViewController::QSGetQuarnSNViewController(QSCompleteBlock getQuarnSNCompleteBlock)
    : QSMakerAccountForm("QSGetQuarnSNViewController", nullptr), getQuarnSNCompleteBlock_(std::move(getQuarnSNCompleteBlock))
{
    setAction("login:", [this](kitui::View*) { login(); });
    setAction("searchidpw:", [this](kitui::View*) { searchidpw(); });
    setAction("close:", [this](kitui::View*) { close(); });
}

std::shared_ptr<QSGetQuarnSNViewController> QSGetQuarnSNViewController::initWithCompleteBlock(
    QSCompleteBlock completeBlock)
{
    return std::make_shared<QSGetQuarnSNViewController>(std::move(completeBlock));
}

void QSGetQuarnSNViewController::viewDidLoad()
{
    setUpForm();
    if (auto* search = outlet<kitui::Button>("btnSearchIDPW"))
        search->setTitle(QSResource::textWithID(QSText::FindIDPassword));
}

void QSGetQuarnSNViewController::login()
{
    std::string id, pw;
    if (!validate(id, pw))
        return;
    auto self = std::static_pointer_cast<QSGetQuarnSNViewController>(shared_from_this());
    qsui_account()->getQuarnSNWithQuarnID(id, pw, [self](std::shared_ptr<QSResult> result) {
        // A nonzero code shows the alert and keeps the form; anything else, a null result
        // included, dismisses the form.
        if (result && result->errorCode != 0) {
            self->showResultAlert(result);
            return;
        }
        // The block runs once the dismissal has finished and receives the lookup result.
        self->dismissViewController(true, [self, result] {
            if (self->getQuarnSNCompleteBlock_)
                self->getQuarnSNCompleteBlock_(result);
        });
    });
}

void QSGetQuarnSNViewController::searchidpw()
{
    // The sheet's buttons are index 0 to cancel, 1 to find the ID and 2 to find the password.
    sheet_ = std::make_shared<kitui::AlertView>(QSResource::textWithID(QSText::FindYourAccount), std::string(),
                                                std::vector<std::string>{QSResource::textWithID(QSText::CancelSelect),
                                                                         QSResource::textWithID(QSText::FindID),
                                                                         QSResource::textWithID(QSText::FindPassword)},
                                                kitui::AlertStyle::ActionSheet);
    // The sheet holds only a weak pointer to the screen, while sheet_ keeps the sheet alive as it
    // is shown.
    std::weak_ptr<QSGetQuarnSNViewController> weakSelf =
        std::static_pointer_cast<QSGetQuarnSNViewController>(shared_from_this());
    kitui::AlertView::Callbacks callbacks;
    callbacks.didDismiss = [weakSelf](int index) {
        if (auto self = weakSelf.lock())
            self->actionSheetDidDismissWithButtonIndex(index);
    };
    sheet_->show(std::move(callbacks));
}

void QSGetQuarnSNViewController::actionSheetDidDismissWithButtonIndex(int index)
{
    gprint_info("%d", index);
    // Index 0, the cancel button, opens nothing.
    if (index == 1)
        presentViewController(QVJoinWebViewController::initWithSearchID(), true, [] {});
    else if (index == 2)
        presentViewController(QVJoinWebViewController::initWithSearchPW(), true, [] {});
}

void QSGetQuarnSNViewController::close()
{
    // Dismisses without calling getQuarnSNCompleteBlock_, so the caller hears nothing.
    dismissViewController(true, [] {});
}
