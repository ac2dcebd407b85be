/*
 * Builds the data backup and restore flow: a backup screen that shows a link code and offers
 * e-mail backup, a restore screen whose four boxes take a 16-unit code, and message screens that
 * show each outcome. QSDataScreen is the shared base. It registers every layout once, keeps each
 * description's height matched to its text, and walks up the chain of presenting screens so that a
 * late callback can tell whether its flow is still on screen. Restoring by code runs
 * validateToken, then a Confirm message, then dataRestoreByCode or dataRestoreByEmail, then a
 * Restored or failure message. Outcomes reach dataBackupCompleteBlock or dataRestoreCompleteBlock
 * after a dismissal.
 */
#include "qsdatabackupviewcontroller.h"

#include "qsaccountscreens.h"
#include "qsaprefctl.h"
#include "qscodes.h"
#include "qsemailloginviewcontroller.h"
#include "qskitlayouts.h"
#include "qsresource.h"
#include "qsresultlogin.h"
#include "qsuiutil.h"
#include "qsviewcontrolleraddition.h"
#include "uitextinput.h"
#include "uiwindow.h"

#include <algorithm>
#include <iterator>

namespace {

// The restore screen's code boxes in reading order. Text is joined and filled in this order, and a
// box's place here decides which box the keyboard moves to next.
constexpr const char* kBoxes[] = {"backupCodeA", "backupCodeB", "backupCodeC", "backupCodeD"};
// The most UTF-16 units a box holds. Four boxes of four give the 16 units that onRestoreByCode
// requires.
constexpr size_t kBoxLength = 4;

// A text sized by its height constraint: the text's height within the
// view's width plus 10, which the insets above and below take.
kitui::TextView* addDescription(kitui::LayoutBuilder& b, const char* outlet, const char* height, float y,
                                kitui::View* panel)
{
    // Not editable and ignoring touches, so it acts as a label. The 70 is only a starting height
    // that setDescription replaces. setDescription measures with the same bold 15 font, so a font
    // change here must be made there too.
    auto* text = b.add<kitui::TextView>(outlet, {20, y, panel->frame().width - 40, 70}, panel);
    text->setEditable(false);
    text->setUserInteractionEnabled(false);
    text->setFont(kitui::Font::boldSystem(15));
    text->setTextColor({0.3f, 0.3f, 0.3f, 1});
    text->setTextContainerInset({5, 0, 5, 0});
    b.constraint(height, 70, text, kitui::LayoutConstraint::Attribute::Height);
    return text;
}

// Each layout is registered only when missing, so every QSDataScreen constructor can call this
// without duplicates.
void registerLayouts()
{
    if (!kitui::hasLayout("QSDataBackupViewController"))
        kitui::registerLayout("QSDataBackupViewController", [](kitui::LayoutBuilder& b) {
            kitui::View* panel = qsui_layoutPanel(b, 308);
            const float w = panel->frame().width;
            auto* code = qsui_layoutField(b, "mgTokenTextField", 50, panel);
            // Only shows the backup code; it can't be focused or edited.
            code->setUserInteractionEnabled(false);
            code->setAlignment(kitui::TextAlignment::Center);
            addDescription(b, "backupCodeDesc", "backupCodeDescHeight", 96, panel);
            qsui_layoutButton(b, "emailBackup", {20, 172, w - 40, 44}, "onBackupByEmail:", panel);
            addDescription(b, "backupEmailDesc", "backupEmailDescHeight", 222, panel);
        });
    if (!kitui::hasLayout("QSDataRestoreViewController"))
        kitui::registerLayout("QSDataRestoreViewController", [](kitui::LayoutBuilder& b) {
            kitui::View* panel = qsui_layoutPanel(b, 362);
            const float w = panel->frame().width;
            const float gap = 8;
            // Four boxes and three gaps fill the width less 20 at each side. For w = 300: (300 -
            // 40 - 24) / 4 = 59, so boxes start at 20, 87, 154 and 221, and the last ends at 280.
            const float box = (w - 40 - 3 * gap) / 4;
            for (size_t i = 0; i < 4; ++i) {
                const float x = 20 + (box + gap) * static_cast<float>(i);
                auto* field = b.add<kitui::TextField>(kBoxes[i], {x, 50, box, 40}, panel);
                field->setFont(kitui::Font::system(17));
                field->setAlignment(kitui::TextAlignment::Center);
                field->setBackgroundColor({0.85f, 0.85f, 0.85f, 1});
            }
            addDescription(b, "restoreCodeDesc", "restoreCodeDescHeight", 96, panel);
            // The only button titled here; the e-mail button gets its title in viewDidLoad.
            qsui_layoutButton(b, "codeRestoreBtn", {20, 172, w - 40, 44}, "onRestoreByCode:", panel)
                ->setTitle(QSResource::textWithID(QSText::Restore));
            qsui_layoutButton(b, "emailRestore", {20, 226, w - 40, 44}, "onRestoreByEmail:", panel);
            addDescription(b, "restoreEmailDesc", "restoreEmailDescHeight", 276, panel);
        });
    // Both message screens share one layout. load shows or hides the two button rows.
    for (const char* name : {"QSDataBackupMessageViewController", "QSDataRestoreMessageViewController"}) {
        if (kitui::hasLayout(name))
            continue;
        kitui::registerLayout(name, [](kitui::LayoutBuilder& b) {
            kitui::View* panel = qsui_layoutPanel(b, 196);
            const float w = panel->frame().width;
            // Two buttons with 20 margins and a 10 gap. For w = 300, half is 125 and the right
            // button starts at 30 + 125 = 155 and ends at 280.
            const float half = (w - 50) / 2;
            addDescription(b, "resultMessage", "textViewHeight", 50, panel);
            // Shares its frame with "btnSecondView"; load hides either row or both.
            auto* single = b.add<kitui::View>("btnView", {0, 130, w, 50}, panel);
            qsui_layoutButton(b, "btnText", {20, 0, w - 40, 44}, "onBtnClick:", single);
            auto* pair = b.add<kitui::View>("btnSecondView", {0, 130, w, 50}, panel);
            qsui_layoutButton(b, "leftBtnText", {20, 0, half, 44}, "onLeftBtnClick:", pair);
            qsui_layoutButton(b, "rightBtnText", {30 + half, 0, half, 44}, "onRightBtnClick:", pair);
            b.constraint("btnViewHeight", 50);
            b.constraint("btnSecondViewHeight", 50);
        });
    }
}

// An empty string when the box is missing, so the joined code comes out short and fails the
// 16-unit check.
std::string boxText(const kitui::ViewController& screen, const char* name)
{
    auto* box = screen.outlet<kitui::TextField>(name);
    return box ? box->text() : std::string();
}

// Only ASCII a to z count; bytes of other letters are not seen as lower case.
bool hasLowercase(const std::string& text)
{
    for (char c : text) {
        if (c >= 'a' && c <= 'z')
            return true;
    }
    return false;
}

// Only ASCII letters change. UTF-8 multi-byte sequences fall outside 'a' to 'z' and pass through
// unchanged.
std::string upper(std::string text)
{
    for (char& c : text) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    }
    return text;
}

} // namespace

QSDataScreen::QSDataScreen(std::string nibName, std::string title)
    : QSKitScreen(std::move(nibName)), title_(std::move(title))
{
    // Registered before any screen of this kind loads its interface by name.
    registerLayouts();
    relaysOut = true;
}

// Re-measures every recorded description with its current text, for example after a width change.
// It walks a copy because setDescription may append to descriptions_, which could invalidate
// iterators over the original.
void QSDataScreen::measureTexts()
{
    for (const auto& [textOutlet, heightConstraint] : std::vector(descriptions_)) {
        if (auto* style = dynamic_cast<kitui::TextStyle*>(outlet(textOutlet)))
            setDescription(textOutlet.c_str(), heightConstraint.c_str(), std::string(style->text()));
    }
    QSKitScreen::measureTexts();
}

// Records the outlet and constraint pair once, sets the text, then sets the height to the measured
// text height plus 10 at the view's current width. Text measuring 36 gets 46. If the view or the
// constraint is missing, the height stays as it was.
void QSDataScreen::setDescription(const char* textOutlet, const char* heightConstraint, const std::string& text)
{
    const std::pair<std::string, std::string> named{textOutlet, heightConstraint};
    if (std::find(descriptions_.begin(), descriptions_.end(), named) == descriptions_.end())
        descriptions_.push_back(named);
    auto* view = outlet(textOutlet);
    if (auto* style = dynamic_cast<kitui::TextStyle*>(view))
        style->setText(text);
    if (auto* height = constraint(heightConstraint); height && view)
        height->setConstant(
            QSUIUtil::heightWithText(text, kitui::Font::boldSystem(15), view->frame().width) + 10);
}

// Climbs to the outermost parent container first, because that container, not a child inside it,
// is the one marked as presented. Null gives null.
kitui::ViewController* QSDataScreen::presenterOf(kitui::ViewController* controller)
{
    if (!controller)
        return nullptr;
    while (controller->parentViewController())
        controller = controller->parentViewController();
    return controller->presentingViewController();
}

// Follows presenters from this screen downward. It answers true on reaching the root view
// controller, and false once a screen on the way is being dismissed or the chain ends. Callbacks
// use it to drop answers that arrive after the user closed the flow.
bool QSDataScreen::flowShown()
{
    const kitui::ViewController* root = getRootViewController().get();
    for (kitui::ViewController* c = this; c; c = presenterOf(c)) {
        while (c->parentViewController())
            c = c->parentViewController();
        if (c == root)
            return true;
        if (c->isBeingDismissed())
            return false;
    }
    return false;
}

void QSDataScreen::present(const std::shared_ptr<kitui::ViewController>& screen)
{
    qsPresentKitFlow(*this, screen);
}

// The outcome block captures self, so this screen stays alive until the e-mail flow answers. A
// null result never reaches the handler.
void QSDataScreen::openEmailFlow(const char* mode, std::function<void(const QSResult& result)> handler)
{
    auto self = shared_from_this();
    QSCompleteBlock outcome = [self, handler](std::shared_ptr<QSResult> result) {
        if (result)
            handler(*result);
    };
    qsPresentKitFlow(*this, QSEmailLoginCheckViewController::initWithMode(std::string(mode), outcome), outcome);
}

// The code is stored already spaced for display.
QSDataBackupViewController::QSDataBackupViewController(const std::string& code, std::string title)
    : QSDataScreen("QSDataBackupViewController", std::move(title)), mgToken_(spacedCode(code))
{
    setAction("onCloseBtnClick:", [this](kitui::View*) { onCloseBtnClick(); });
    setAction("onBackupByEmail:", [this](kitui::View*) { onBackupByEmail(); });
}

std::shared_ptr<QSDataBackupViewController> QSDataBackupViewController::initWithDataBackup(const std::string& code,
                                                                                           const std::string& title)
{
    return std::make_shared<QSDataBackupViewController>(code, title);
}

// Puts a space before the 5th, 9th and 13th UTF-16 unit, so "ABCDEFGHIJKLMNOP" becomes "ABCD EFGH
// IJKL MNOP". A character outside the BMP counts 2. If one straddles a boundary, for instance
// moving the count from 3 to 5, that group gets no space.
std::string QSDataBackupViewController::spacedCode(const std::string& code)
{
    // Counted in UTF-16 units, as the platform counts text.
    std::string spaced;
    size_t units = 0;
    for (char32_t c : kitui::decodeUtf8(code)) {
        if (units == 4 || units == 8 || units == 12)
            spaced += ' ';
        spaced += kitui::encodeUtf8(std::u32string(1, c));
        units += c >= 0x10000 ? 2 : 1;
    }
    return spaced;
}

void QSDataBackupViewController::viewDidLoad()
{
    if (auto* label = outlet<kitui::Label>("titleLabel"))
        label->setText(title_);
    if (auto* field = outlet<kitui::TextField>("mgTokenTextField"))
        field->setText(mgToken_);
    setDescription("backupCodeDesc", "backupCodeDescHeight", QSResource::textWithID(QSText::ContinueWithLinkCode));
    setDescription("backupEmailDesc", "backupEmailDescHeight",
                   QSResource::textWithID(QSText::ContinueWithEmailAccount));
    if (auto* button = outlet<kitui::Button>("emailBackup"))
        button->setTitle(QSResource::textWithID(QSText::LoginAsEmailAccount));
}

// The Cancel text serves as both message and detail. It is reported only after the dismissal
// animation completes.
void QSDataBackupViewController::onCloseBtnClick()
{
    const std::string text = QSResource::textWithID(QSText::Cancel);
    dismissViewController(true, [text] {
        qsui_account()->dataBackupCompleteBlock(qs_makeResult<QSResult>(QSCode::BackupClosed, text, text));
    });
}

// Success shows EmailLinked with the stored e-mail id. The two "linked elsewhere" codes show
// AlreadyLinked, using the error detail as the login type. Any other error presents nothing here.
void QSDataBackupViewController::onBackupByEmail()
{
    auto self = std::static_pointer_cast<QSDataBackupViewController>(shared_from_this());
    openEmailFlow("dataBackup", [self](const QSResult& result) {
        if (result.errorCode == 0)
            self->present(QSDataBackupMessageViewController::initWithDataBackupMessage(
                self->title_, QSDataBackupMessage::EmailLinked, QSAPrefCtl::emailId()));
        else if (result.errorCode == QSCode::SnsLinkedElsewhere || result.errorCode == QSCode::AlreadyLoginUser)
            self->present(QSDataBackupMessageViewController::initWithDataBackupMessage(
                self->title_, QSDataBackupMessage::AlreadyLinked, result.errorDetail.value_or("")));
    });
}

QSDataRestoreViewController::QSDataRestoreViewController(std::string title)
    : QSDataScreen("QSDataRestoreViewController", std::move(title))
{
    hasTextFields = true;
    setAction("onCloseBtnClick:", [this](kitui::View*) { onCloseBtnClick(); });
    setAction("onRestoreByCode:", [this](kitui::View*) { onRestoreByCode(); });
    setAction("onRestoreByEmail:", [this](kitui::View*) { onRestoreByEmail(); });
}

std::shared_ptr<QSDataRestoreViewController> QSDataRestoreViewController::initWithDataRestore(const std::string& title)
{
    return std::make_shared<QSDataRestoreViewController>(title);
}

// Each box gets this screen as its delegate, so every edit passes through textFieldShouldChange.
void QSDataRestoreViewController::viewDidLoad()
{
    if (auto* label = outlet<kitui::Label>("titleLabel"))
        label->setText(title_);
    if (auto* button = outlet<kitui::Button>("emailRestore"))
        button->setTitle(QSResource::textWithID(QSText::LoginAsEmailAccount));
    setDescription("restoreCodeDesc", "restoreCodeDescHeight", QSResource::textWithID(QSText::EnterLinkCode));
    setDescription("restoreEmailDesc", "restoreEmailDescHeight",
                   QSResource::textWithID(QSText::ContinueEasilyWithEmail));
    for (const char* name : kBoxes) {
        if (auto* box = outlet<kitui::TextField>(name)) {
            box->setReturnKeyType(kitui::ReturnKeyType::Next);
            box->setDelegate(this);
            box->setAutocapitalizationType(kitui::AutocapitalizationType::AllCharacters);
        }
    }
    observeKeyboard();
}

// Returns true only to let the platform apply a simple edit. Otherwise it applies the edit itself
// and returns false. Edits are refused while a code check runs.
bool QSDataRestoreViewController::textFieldShouldChange(kitui::TextField* field, size_t location, size_t length,
                                                        const std::string& replacement)
{
    if (validating_)
        return false;
    // Any replacement longer than one UTF-16 unit counts as pasted, including a single character
    // outside the BMP. Only pasted text loses its spaces and tabs, so a pasted "ABCD EFGH" fits
    // the boxes.
    const bool pasted = kitui::utf16Length(replacement) > 1;
    std::string typed = replacement;
    if (pasted)
        typed.erase(std::remove_if(typed.begin(), typed.end(), [](char c) { return c == ' ' || c == '\t'; }),
                    typed.end());
    std::string changed = field->text();
    // An edit range the text can't take is refused outright.
    if (!kitui::utf16Replace(&changed, location, length, upper(typed)))
        return false;
    const size_t newLength = kitui::utf16Length(changed);
    // A fifth character typed into a box is refused.
    if (newLength > kBoxLength && !pasted)
        return false;
    // The box's place in kBoxes; a field that is not a box gets 4.
    const size_t index = static_cast<size_t>(
        std::find_if(std::begin(kBoxes), std::end(kBoxes), [&](const char* name) { return outlet(name) == field; }) -
        std::begin(kBoxes));
    const bool last = index + 1 >= std::size(kBoxes);
    // The platform applies the edit when nothing was stripped, nothing needs upper-casing, and the
    // box either stays under 4 units or is the last box reaching exactly 4. Typing "A" into an
    // empty first box passes. The fourth character in box A does not, so focus can move on to B.
    if (typed == replacement && !hasLowercase(replacement) &&
        (newLength < kBoxLength || (last && newLength == kBoxLength)))
        return true;
    // Done here: in upper case, over as many boxes as it takes, and a full
    // box moves on whatever case it was typed in (digits and capitals too).
    kitui::TextField* box = field;
    size_t filled = index;
    // The edit fits this box: set it upper-cased and put the caret after the inserted text.
    if (newLength <= kBoxLength) {
        field->setText(changed);
        field->setCaret(location + kitui::utf16Length(upper(typed)));
    } else {
        // A paste overflows: split the result into chunks of up to 4 units from this box onward,
        // never splitting a character. Pasting "ABCDEFGHIJ" into an empty box A gives A "ABCD", B
        // "EFGH", C "IJ", and focus ends on C. Text beyond the last box is dropped.
        const std::u32string code = kitui::decodeUtf8(changed);
        size_t next = 0;
        for (size_t i = index; i < std::size(kBoxes) && next < code.size(); ++i) {
            std::u32string part;
            size_t units = 0;
            for (; next < code.size() && units + (code[next] >= 0x10000 ? 2 : 1) <= kBoxLength; ++next) {
                units += code[next] >= 0x10000 ? 2 : 1;
                part += code[next];
            }
            // A missing box still uses up its chunk.
            if (auto* target = outlet<kitui::TextField>(kBoxes[i])) {
                target->setText(kitui::encodeUtf8(part));
                box = target;
                filled = i;
            }
        }
    }
    // The keyboard goes on to the box after the last one filled.
    if (kitui::utf16Length(box->text()) == kBoxLength && filled + 1 < std::size(kBoxes))
        box = outlet<kitui::TextField>(kBoxes[filled + 1]);
    if (box && box != field)
        box->becomeFirstResponder();
    // The text was already set above, so the platform must not apply the edit again.
    return false;
}

void QSDataRestoreViewController::onRestoreByCode()
{
    std::string code;
    for (const char* name : kBoxes)
        code += boxText(*this, name);
    // Any length other than 16 shows CheckCode. This happens before the validating_ guard, so a
    // short code still gets the message while a check is running.
    if (kitui::utf16Length(code) != 16) {
        present(
            QSDataRestoreMessageViewController::initWithDataRestoreMessage(title_, QSDataRestoreMessage::CheckCode));
        return;
    }
    if (validating_)
        return;
    validating_ = true;
    qsui_account()->showLoading();
    auto self = std::static_pointer_cast<QSDataRestoreViewController>(shared_from_this());
    // validating_ is cleared first, so the boxes and the close button work again even when the
    // answer is dropped. The unspaced code goes on to the Confirm message.
    qsui_account()->validateToken(self, title_, code, [self, code](std::shared_ptr<QSResult> result) {
        qsui_account()->hideLoading();
        self->validating_ = false;
        if (!result || !self->flowShown())
            return;
        // Recorded so onCloseBtnClick can report it through failureShown().
        self->noteFailureShown(result);
        if (result->errorCode != 0)
            self->present(QSDataRestoreMessageViewController::initWithDataRestoreMessageErrorMessage(
                self->title_, QSDataRestoreMessage::Failed, result->errorText.value_or("")));
        else
            self->present(QSDataRestoreMessageViewController::initWithDataRestoreMessage(
                self->title_, QSDataRestoreMessage::Confirm, QSDataRestoreType::ByCode, code));
    });
}

void QSDataRestoreViewController::onRestoreByEmail()
{
    auto self = std::static_pointer_cast<QSDataRestoreViewController>(shared_from_this());
    openEmailFlow("dataRestore", [self](const QSResult& result) {
        if (result.errorCode == 0) {
            // Success is expected as a QSGetQssnResult; without one, or without its payload, qssn
            // is 0.
            auto* answer = dynamic_cast<const QSGetQssnResult*>(&result);
            const int64_t qssn = answer && answer->result ? answer->result->qssn : 0;
            self->present(QSDataRestoreMessageViewController::initWithDataRestoreMessage(
                self->title_, QSDataRestoreMessage::Confirm, QSDataRestoreType::ByEmail, qssn));
        } else if (result.errorCode == QSCode::NoSuchEmailAccount) {
            // Other errors present nothing. This one shows NoSuchAccount with the stored e-mail id
            // as login type.
            self->present(QSDataRestoreMessageViewController::initWithDataRestoreMessageLoginType(
                self->title_, QSDataRestoreMessage::NoSuchAccount, QSAPrefCtl::emailId()));
        }
    });
}

void QSDataRestoreViewController::onCloseBtnClick()
{
    // Closing is refused while a code check is running.
    if (validating_)
        return;
    const std::string text = QSResource::textWithID(QSText::Cancel);
    std::shared_ptr<QSResult> result = qs_makeResult<QSResult>(QSCode::RestoreClosed, text, text);
    // A restore the kit could not complete is told as such, as the
    // restore's pages tell their outcomes.
    if (const auto& failure = failureShown())
        result = qs_makeResult<QSResult>(failure->errorCode, failure->errorText, failure->errorDetail,
                                         QSTag::DataRestore);
    dismissViewController(true, [result] { qsui_account()->dataRestoreCompleteBlock(result); });
}

QSDataMessageScreen::QSDataMessageScreen(std::string nibName, std::string title, int messageType)
    : QSDataScreen(std::move(nibName), std::move(title)), messageType_(messageType)
{
    setAction("onBtnClick:", [this](kitui::View*) { onBtnClick(); });
    setAction("onCloseBtnClick:", [this](kitui::View*) { onCloseBtnClick(); });
}

// Replaces every "%s" with the login type, or removes it when there is none. The search resumes
// after the inserted value, so a value containing "%s" is not replaced again. "Logged in as %s."
// with "a@b" gives "Logged in as a@b.".
std::string QSDataMessageScreen::withLoginType(int textID) const
{
    std::string text = QSResource::textWithID(textID);
    const std::string value = loginType.value_or("");
    for (size_t at = text.find("%s"); at != std::string::npos; at = text.find("%s", at + value.size()))
        text.replace(at, 2, value);
    return text;
}

// The one text serves as both message and detail.
std::shared_ptr<QSResult> QSDataMessageScreen::makeResult(int32_t code, const std::string& text, int32_t tag) const
{
    return qs_makeResult<QSResult>(code, text, text, tag);
}

// The stored result is what dismissAndReport reports; null means the dismissal reports nothing.
// The button titles are set whether or not their row is visible.
void QSDataMessageScreen::load(const std::string& message, bool singleButton, bool buttonPair,
                               std::shared_ptr<QSResult> result)
{
    if (auto* label = outlet<kitui::Label>("titleLabel"))
        label->setText(title_);
    setDescription("resultMessage", "textViewHeight", message);
    if (auto* single = outlet("btnView"))
        single->setHidden(!singleButton);
    if (auto* pair = outlet("btnSecondView"))
        pair->setHidden(!buttonPair);
    if (auto* button = outlet<kitui::Button>("btnText"))
        button->setTitle(QSResource::textWithID(QSText::OK));
    if (auto* button = outlet<kitui::Button>("leftBtnText"))
        button->setTitle(QSResource::textWithID(QSText::Cancel));
    if (auto* button = outlet<kitui::Button>("rightBtnText"))
        button->setTitle(QSResource::textWithID(QSText::Restore));
    qsResult_ = std::move(result);
}

// The report waits for this screen's animated dismissal, while the screen `levels` presenters up
// is dismissed at once without animation. With levels 1, that is the screen that presented this
// one.
void QSDataMessageScreen::dismissAndReport(void (*report)(const std::shared_ptr<QSResult>&), int levels)
{
    auto self = std::static_pointer_cast<QSDataMessageScreen>(shared_from_this());
    dismissViewController(true, [self, report] {
        if (self->qsResult_ && report)
            report(self->qsResult_);
    });
    // Closes the screens under this one too; a missing presenter ends the
    // walk.
    kitui::ViewController* up = levels > 0 ? this : nullptr;
    for (int i = 0; i < levels && up; ++i)
        up = presenterOf(up);
    if (up)
        up->dismissViewController(false, nullptr);
}

namespace {

// Adapters with the plain function pointer type that dismissAndReport takes.
void reportBackup(const std::shared_ptr<QSResult>& result)
{
    qsui_account()->dataBackupCompleteBlock(result);
}

void reportRestore(const std::shared_ptr<QSResult>& result)
{
    qsui_account()->dataRestoreCompleteBlock(result);
}

} // namespace

QSDataBackupMessageViewController::QSDataBackupMessageViewController(std::string title, int messageType)
    : QSDataMessageScreen("QSDataBackupMessageViewController", std::move(title), messageType)
{
}

std::shared_ptr<QSDataBackupMessageViewController> QSDataBackupMessageViewController::initWithDataBackupMessage(
    const std::string& title, int messageType)
{
    return std::make_shared<QSDataBackupMessageViewController>(title, messageType);
}

std::shared_ptr<QSDataBackupMessageViewController> QSDataBackupMessageViewController::initWithDataBackupMessage(
    const std::string& title, int messageType, const std::string& loginType)
{
    auto screen = std::make_shared<QSDataBackupMessageViewController>(title, messageType);
    screen->loginType = loginType;
    return screen;
}

// EmailLinked and AlreadyLoggedIn show no button row, so only the close button ends them.
// AlreadyLinked and GuestOnly show the single OK button. An unknown type shows blank text and
// reports nothing.
void QSDataBackupMessageViewController::viewDidLoad()
{
    switch (messageType_) {
    case QSDataBackupMessage::EmailLinked: {
        const std::string message = withLoginType(QSText::AlreadyLoggedInAs);
        load(message, false, false, makeResult(0, message, QSTag::DataBackup));
        break;
    }
    case QSDataBackupMessage::AlreadyLoggedIn: {
        const std::string message = withLoginType(QSText::AlreadyLoggedInElsewhere);
        load(message, false, false, makeResult(QSCode::AlreadyLoggedIn, message, QSTag::DataBackup));
        break;
    }
    case QSDataBackupMessage::AlreadyLinked:
        // The report keeps the text as stored, "%s" and all.
        load(withLoginType(QSText::AlreadyLinkedToGameData), true, false,
             makeResult(QSCode::BackupAlreadyLinked, QSResource::textWithID(QSText::AlreadyLinkedToGameData),
                        QSTag::DataBackup));
        break;
    case QSDataBackupMessage::GuestOnly:
        load(QSResource::textWithID(QSText::GuestOnly), true, false,
             makeResult(QSCode::BackupGuestOnly, QSResource::textWithID(QSText::GuestOnly), QSTag::DataBackup));
        break;
    default:
        load("", true, false, nullptr);
        break;
    }
}

void QSDataBackupMessageViewController::onBtnClick()
{
    // Types numbered above GuestOnly report BackupClosed with the Cancel text in place of whatever
    // load stored.
    if (messageType_ > QSDataBackupMessage::GuestOnly)
        qsResult_ = makeResult(QSCode::BackupClosed, QSResource::textWithID(QSText::Cancel), QSTag::DataBackup);
    dismissAndReport(reportBackup, 0);
}

void QSDataBackupMessageViewController::onCloseBtnClick()
{
    // Backing up to the e-mail account also takes the backup screen away.
    dismissAndReport(reportBackup, messageType_ == QSDataBackupMessage::EmailLinked ? 1 : 0);
}

QSDataRestoreMessageViewController::QSDataRestoreMessageViewController(std::string title, int messageType)
    : QSDataMessageScreen("QSDataRestoreMessageViewController", std::move(title), messageType)
{
    setAction("onLeftBtnClick:", [this](kitui::View*) { onLeftBtnClick(); });
    setAction("onRightBtnClick:", [this](kitui::View*) { onRightBtnClick(); });
}

std::shared_ptr<QSDataRestoreMessageViewController> QSDataRestoreMessageViewController::initWithDataRestoreMessage(
    const std::string& title, int messageType)
{
    return std::make_shared<QSDataRestoreMessageViewController>(title, messageType);
}

std::shared_ptr<QSDataRestoreMessageViewController> QSDataRestoreMessageViewController::
    initWithDataRestoreMessageLoginType(const std::string& title, int messageType, const std::string& loginType)
{
    auto screen = std::make_shared<QSDataRestoreMessageViewController>(title, messageType);
    screen->loginType = loginType;
    return screen;
}

std::shared_ptr<QSDataRestoreMessageViewController> QSDataRestoreMessageViewController::
    initWithDataRestoreMessageErrorMessage(const std::string& title, int messageType, const std::string& errorMessage)
{
    auto screen = std::make_shared<QSDataRestoreMessageViewController>(title, messageType);
    screen->errorMessage = errorMessage;
    return screen;
}

std::shared_ptr<QSDataRestoreMessageViewController> QSDataRestoreMessageViewController::initWithDataRestoreMessage(
    const std::string& title, int messageType, int restoreType, int64_t qssn)
{
    auto screen = std::make_shared<QSDataRestoreMessageViewController>(title, messageType);
    screen->restoreType = restoreType;
    screen->qssn = qssn;
    return screen;
}

std::shared_ptr<QSDataRestoreMessageViewController> QSDataRestoreMessageViewController::initWithDataRestoreMessage(
    const std::string& title, int messageType, int restoreType, const std::string& code)
{
    auto screen = std::make_shared<QSDataRestoreMessageViewController>(title, messageType);
    screen->restoreType = restoreType;
    screen->code = code;
    return screen;
}

// Confirm shows the Cancel and Restore pair and stores nothing, so its close button reports
// nothing. AlreadyLoggedIn shows its text with the login type but reports the plain
// AlreadyLoggedIn text.
void QSDataRestoreMessageViewController::viewDidLoad()
{
    switch (messageType_) {
    case QSDataRestoreMessage::Confirm:
        load(QSResource::textWithID(QSText::RestoreLosesData), false, true, nullptr);
        break;
    case QSDataRestoreMessage::Restored:
        load(QSResource::textWithID(QSText::RestoreFinished), true, false,
             makeResult(0, QSResource::textWithID(QSText::RestoreFinished), QSTag::DataRestore));
        break;
    case QSDataRestoreMessage::CheckCode:
        load(QSResource::textWithID(QSText::CheckCode), true, false, nullptr);
        break;
    case QSDataRestoreMessage::AlreadyLoggedIn:
        load(withLoginType(QSText::AlreadyLoggedInElsewhere), true, false,
             makeResult(QSCode::AlreadyLoggedIn, QSResource::textWithID(QSText::AlreadyLoggedIn), QSTag::DataRestore));
        break;
    case QSDataRestoreMessage::NoSuchAccount:
        load(QSResource::textWithID(QSText::NoSuchAccount), true, false, nullptr);
        break;
    case QSDataRestoreMessage::Failed:
        load(errorMessage.value_or(""), true, false, nullptr);
        break;
    default:
        load("", true, false, nullptr);
        break;
    }
}

void QSDataRestoreMessageViewController::onBtnClick()
{
    // Information and error types dismiss only this screen, without a report, and leave the
    // restore screen to try again.
    switch (messageType_) {
    case QSDataRestoreMessage::Blank:
    case QSDataRestoreMessage::CheckCode:
    case QSDataRestoreMessage::NoSuchAccount:
    case QSDataRestoreMessage::Failed:
        dismissViewController(true, nullptr);
        break;
    case QSDataRestoreMessage::Restored:
        // Three presentations up: what shows the restore screen, so the
        // whole restore flow closes.
        dismissAndReport(reportRestore, 3);
        break;
    case QSDataRestoreMessage::AlreadyLoggedIn:
        dismissAndReport(reportRestore, 0);
        break;
    // Other types, Confirm among them, only store RestoreClosed and stay on screen; a later close
    // reports it.
    default:
        qsResult_ = makeResult(QSCode::RestoreClosed, QSResource::textWithID(QSText::Cancel), QSTag::DataRestore);
        break;
    }
}

void QSDataRestoreMessageViewController::onCloseBtnClick()
{
    // Refused while a restore request is out.
    if (restoring_)
        return;
    dismissAndReport(reportRestore, messageType_ == QSDataRestoreMessage::Restored ? 3 : 0);
}

void QSDataRestoreMessageViewController::onLeftBtnClick()
{
    // Cancel on the confirmation goes back to the screen that presented it.
    if (messageType_ == QSDataRestoreMessage::Confirm && !restoring_)
        dismissViewController(true, nullptr);
}

// Acts only on a Confirm screen with a known restore type and no request already out. E-mail
// restores send qssn, code restores send the code.
void QSDataRestoreMessageViewController::onRightBtnClick()
{
    if (messageType_ != QSDataRestoreMessage::Confirm || restoring_ ||
        (restoreType != QSDataRestoreType::ByCode && restoreType != QSDataRestoreType::ByEmail))
        return;
    restoring_ = true;
    qsui_account()->showLoading();
    auto self = std::static_pointer_cast<QSDataRestoreMessageViewController>(shared_from_this());
    auto answer = [self](std::shared_ptr<QSResult> result) {
        qsui_account()->hideLoading();
        self->restored(result);
    };
    if (restoreType == QSDataRestoreType::ByEmail)
        qsui_account()->dataRestoreByEmail(self, qssn, answer);
    else
        qsui_account()->dataRestoreByCode(self, code, answer);
}

// restoring_ is cleared first so the buttons work again. An answer that is null, or that arrives
// after the flow closed, is dropped.
void QSDataRestoreMessageViewController::restored(const std::shared_ptr<QSResult>& result)
{
    restoring_ = false;
    if (!result || !flowShown())
        return;
    // The restore screen under this one closes the flow.
    kitui::ViewController* under = presenterOf(this);
    if (auto* nav = dynamic_cast<kitui::NavigationController*>(under))
        under = nav->topViewController();
    if (auto* restore = dynamic_cast<QSDataRestoreViewController*>(under))
        restore->noteFailureShown(result);
    // Each next message is presented over this Confirm screen. That is why the Restored message's
    // buttons dismiss three presenters up.
    if (result->errorCode == 0)
        present(initWithDataRestoreMessage(title_, QSDataRestoreMessage::Restored));
    else if (restoreType == QSDataRestoreType::ByEmail && result->errorCode == QSCode::NoSuchEmailAccount)
        present(initWithDataRestoreMessage(title_, QSDataRestoreMessage::NoSuchAccount));
    else
        present(initWithDataRestoreMessageErrorMessage(title_, QSDataRestoreMessage::Failed,
                                                       result->errorText.value_or("")));
}
