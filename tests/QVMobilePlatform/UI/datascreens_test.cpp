/*
 * Tests the data backup and restore screens on a headless test driver, with a recording account
 * standing in for the server. The DataScreens fixture presents each screen as a kit flow over the
 * driver's root and advances the driver one step so that presentations and dismissals settle. The
 * ScreenAccount records each request by name in calls, holds it until the test calls answer, and
 * collects the reports that close a flow in backups and restores. The shown and depth helpers read
 * the stack of presented controllers. RestoreScreen opens a restore screen before each test and
 * exposes its four code boxes. Reports show up only after an advance, so most tests act, answer,
 * advance, then check.
 */
#include "kittest.h"
#include "screenaccount.h"

#include "qsaprefctl.h"
#include "qsdatabackupviewcontroller.h"
#include "qsemailloginviewcontroller.h"
#include "qsnavigationcontroller.h"
#include "qsviewcontrolleraddition.h"
#include "uitestdriver.h"

namespace {

// Fixture shared by the backup tests and by RestoreScreen; it holds the driver the screens are
// presented on and the account that records their requests and reports.
class DataScreens : public KitTest
{
protected:
    void SetUp() override
    {
        KitTest::SetUp();
        QSAPrefCtl::setEmailId("a@b.c");
    }

    // Presents the screen as a kit flow over the root and advances one step so it is on screen
    // before any outlet is read; returns the same pointer so the test keeps its own reference.
    template <class T>
    std::shared_ptr<T> open(const std::shared_ptr<T>& screen)
    {
        qsPresentKitFlow(*driver.root(), screen);
        driver.advance(1);
        return screen;
    }
    // The screen shown over the others, inside its navigation controller.
    template <class T>
    T* shown() const
    {
        // Walks the presentedViewController chain from the root to the topmost controller; if that
        // is a navigation controller its top screen is used, and a type mismatch yields nullptr,
        // which the callers check with ASSERT_NE.
        kitui::ViewController* c = driver.root().get();
        while (c->presentedViewController())
            c = c->presentedViewController();
        auto* nav = dynamic_cast<kitui::NavigationController*>(c);
        return dynamic_cast<T*>(nav ? nav->topViewController() : c);
    }
    // Counts the controllers presented above the root, so 0 means every flow is gone; for example,
    // a backup screen with its message page over it gives 2.
    int depth() const
    {
        int n = 0;
        for (auto* c = driver.root()->presentedViewController(); c; c = c->presentedViewController())
            ++n;
        return n;
    }
    // The e-mail flow the screen opened, ended with the result.
    void endEmailFlow(const std::shared_ptr<QSResult>& result)
    {
        // Expects the e-mail check screen on top inside a QSNavigationController; an ASSERT
        // failure here returns only from this helper, and the test then goes on with its own
        // checks.
        auto* check = shown<QSEmailLoginCheckViewController>();
        ASSERT_NE(check, nullptr);
        auto* nav = dynamic_cast<QSNavigationController*>(check->navigationController());
        ASSERT_NE(nav, nullptr);
        check->dismissFlowAndReport(result);
        driver.advance(1);
    }
    // Reads the text view named resultMessage; when the view is absent it returns "(none)", so a
    // comparison fails with a readable value and nothing is dereferenced.
    std::string message() const
    {
        auto* text = driver.find<kitui::TextView>("resultMessage");
        return text ? text->text() : "(none)";
    }

    kitui::TestDriver driver;
    // Records requests and reports for the whole test; each loop that checks report counts clears
    // the list it reads first.
    ScreenAccount account;
};

// The code is shown in groups of four separated by single spaces, with no trailing space; for
// example, "ABCDE" becomes "ABCD E", a four-letter code stays as it is and an empty code stays
// empty.
TEST(DataBackupCode, Spacing)
{
    struct Case { const char* code; const char* shown; };
    const Case cases[] = {
        {"ABCDEFGHIJKLMNOP", "ABCD EFGH IJKL MNOP"},
        {"ABC", "ABC"},
        {"ABCD", "ABCD"},
        {"ABCDE", "ABCD E"},
        {"ABCDEFGHIJ", "ABCD EFGH IJ"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(QSDataBackupViewController::spacedCode(c.code), c.shown) << c.code;
}

TEST_F(DataScreens, BackupScreenAndClose)
{
    // Opens a backup screen with a sixteen-character code and the title Backup; the text field
    // shows the code spaced as in the test above.
    auto backup = open(QSDataBackupViewController::initWithDataBackup("ABCDEFGHIJKLMNOP", "Backup"));
    EXPECT_EQ(backup->outlet<kitui::Label>("titleLabel")->text(), "Backup");
    EXPECT_EQ(backup->outlet<kitui::TextField>("mgTokenTextField")->text(), "ABCD EFGH IJKL MNOP");
    EXPECT_EQ(backup->outlet<kitui::Button>("emailBackup")->title(), "Login as Email Account");
    const std::string codeText = "You can continue to play to input linking code on new device.";
    EXPECT_EQ(backup->outlet<kitui::TextView>("backupCodeDesc")->text(), codeText);
    // Bold 15 is 9 a character in 260 points (28 a line): 3 lines of 18.75,
    // plus 10.
    EXPECT_FLOAT_EQ(backup->constraint("backupCodeDescHeight")->constant(), 3 * 18.75f + 10);
    EXPECT_EQ(backup->supportedInterfaceOrientations(), kInterfaceOrientationMaskAll);

    // The report waits for the dismissal: backups is still empty after the tap and holds one
    // report with code 90104 and text Cancel after the advance, by which point depth is 0.
    EXPECT_TRUE(driver.tap("closeBtn"));
    EXPECT_TRUE(account.backups.empty());
    driver.advance(1);
    ASSERT_EQ(account.backups.size(), 1u);
    EXPECT_EQ(account.backups[0]->errorCode, 90104);
    EXPECT_EQ(account.backups[0]->errorText, "Cancel");
    EXPECT_EQ(depth(), 0);
}

TEST_F(DataScreens, BackupByEmail)
{
    // Each case gives the login result code, the type of backup message page expected (-1 for
    // none), the start of its text, the code reported on close and, when it is not empty, the
    // exact text reported.
    struct Case { int32_t code; int type; const char* shown; int32_t reported; std::string text; };
    const Case cases[] = {
        {0, 0, "Logging-in has already done as a@b.c Account.", 0, ""},
        {1202, 2, "x@y.z account have already been linked to a game data.", 90107,
         "%s account have already been linked to a game data."},
        {1201, 2, "x@y.z account have", 90107, ""},
        {3001, -1, nullptr, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        // Cleared per case so that the single-report check sees only this case's report.
        account.backups.clear();
        auto backup = open(QSDataBackupViewController::initWithDataBackup("ABCDEFGHIJKLMNOP", "Backup"));
        EXPECT_TRUE(driver.tap("emailBackup"));
        driver.advance(1);
        auto* check = shown<QSEmailLoginCheckViewController>();
        ASSERT_NE(check, nullptr);
        // The check screen opened from backup runs in dataBackup mode.
        EXPECT_EQ(check->mode(), "dataBackup");
        endEmailFlow(qs_makeResult<QSLoginResult>(c.code, "e", "x@y.z"));
        // No page expected: the backup screen must still be on top, and the whole stack is
        // dismissed without a report so the next case starts from an empty root.
        if (!c.shown) {
            EXPECT_EQ(shown<QSDataBackupViewController>(), backup.get());
            driver.root()->dismissViewController(false, nullptr);
            driver.advance(1);
            continue;
        }
        auto* page = shown<QSDataBackupMessageViewController>();
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(page->messageType(), c.type);
        EXPECT_EQ(page->title(), "Backup");
        // rfind with position 0 is a starts-with test, because the 1201 case gives only the start
        // of its text.
        EXPECT_EQ(message().rfind(c.shown, 0), 0u) << message();
        // Only the type 0 page hides btnView; the second button row is hidden on every page type
        // here.
        EXPECT_EQ(page->outlet("btnView")->hidden(), c.type == 0);
        EXPECT_TRUE(page->outlet("btnSecondView")->hidden());
        // Two presented controllers: the flow that holds the backup screen, and the message page
        // over it.
        EXPECT_EQ(depth(), 2);
        const std::string shownText = message();
        // The close button twice: one report, after the screens are gone.
        EXPECT_TRUE(driver.tap("closeBtn"));
        // Calling the close handler straight after the tap checks that a second close still yields
        // only one report.
        page->onCloseBtnClick();
        EXPECT_TRUE(account.backups.empty());
        driver.advance(1);
        ASSERT_EQ(account.backups.size(), 1u);
        EXPECT_EQ(account.backups[0]->errorCode, c.reported);
        EXPECT_EQ(account.backups[0]->requestTag, 7500);
        // The report repeats its text as its detail.
        EXPECT_EQ(account.backups[0]->errorDetail, account.backups[0]->errorText);
        // For 1202 the reported text keeps %s literally, while the page shows the address put in
        // its place.
        if (!c.text.empty()) {
            EXPECT_EQ(account.backups[0]->errorText, c.text);
        }
        // A type 0 page closes the backup screen with it and reports the text it showed; other
        // types leave the backup screen (depth 1), which the test dismisses by hand.
        if (c.type == 0) {
            // The backup screen went with the message.
            EXPECT_EQ(account.backups[0]->errorText, shownText);
            EXPECT_EQ(depth(), 0);
        } else {
            EXPECT_EQ(depth(), 1);
            driver.root()->dismissViewController(false, nullptr);
            driver.advance(1);
        }
    }
}

TEST_F(DataScreens, BackupMessagePages)
{
    // Each case gives a page type, and the code and text that its button reports; the pages are
    // built directly, with Facebook as the login type.
    struct Case { int type; int32_t code; const char* text; };
    const Case cases[] = {
        {1, 10011, "Facebook account have already been logged in. \n\n If you login on the other device, you can "
                   "continue to play the game."},
        {3, 90101, "Only guest user can use."},
        {7, 90104, "Cancel"},
    };
    for (const Case& c : cases) {
        account.backups.clear();
        auto page = open(QSDataBackupMessageViewController::initWithDataBackupMessage("B", c.type, "Facebook"));
        // Type 1 hides btnView, yet calling onBtnClick directly still reports for it.
        EXPECT_EQ(page->outlet("btnView")->hidden(), c.type == 1) << c.type;
        page->onBtnClick();
        driver.advance(1);
        ASSERT_EQ(account.backups.size(), 1u) << c.type;
        EXPECT_EQ(account.backups[0]->errorCode, c.code);
        EXPECT_EQ(account.backups[0]->errorText, c.text);
        EXPECT_EQ(depth(), 0);
    }
    // A page with no result reports nothing on closing.
    auto page = open(QSDataBackupMessageViewController::initWithDataBackupMessage("B", 9));
    page->onCloseBtnClick();
    driver.advance(1);
    // backups is not cleared after the loop, so the count stays at the one report from the last
    // case, which shows that the type 9 page added none.
    EXPECT_EQ(account.backups.size(), 1u);
}

// Fixture that starts every test with a restore screen titled Restore already on top, at depth 1.
class RestoreScreen : public DataScreens
{
protected:
    void SetUp() override
    {
        DataScreens::SetUp();
        // The restore screen is stored so that tests can compare it with shown and call its
        // handlers directly.
        restore = open(QSDataRestoreViewController::initWithDataRestore("Restore"));
    }
    // Builds the outlet names backupCodeA to backupCodeD from the letter.
    kitui::TextField* box(char which) const
    {
        return restore->outlet<kitui::TextField>(std::string("backupCode") + which);
    }
    // Sets the four boxes in order A to D through setText.
    void fill(const char* a, const char* b, const char* c, const char* d)
    {
        box('A')->setText(a);
        box('B')->setText(b);
        box('C')->setText(c);
        box('D')->setText(d);
    }

    std::shared_ptr<QSDataRestoreViewController> restore;
};

TEST_F(RestoreScreen, Layout)
{
    EXPECT_EQ(restore->outlet<kitui::Label>("titleLabel")->text(), "Restore");
    EXPECT_EQ(restore->outlet<kitui::Button>("emailRestore")->title(), "Login as Email Account");
    EXPECT_EQ(restore->outlet<kitui::TextView>("restoreEmailDesc")->text(),
              "If you login as Email Account, you can continue the game easily.");
    // Each box sends the keyboard on with Next, capitalises everything, and has the restore screen
    // as its delegate, which is where the edits below are filtered.
    for (char which : {'A', 'B', 'C', 'D'}) {
        EXPECT_EQ(box(which)->returnKeyType(), kitui::ReturnKeyType::Next);
        EXPECT_EQ(box(which)->autocapitalizationType(), kitui::AutocapitalizationType::AllCharacters);
        EXPECT_EQ(box(which)->delegate(), restore.get());
    }
    // Typing into a box lifts the view by 50 points; a touch on the screen puts it back at 0.
    ASSERT_TRUE(driver.type("backupCodeA", "A"));
    EXPECT_EQ(restore->view()->frame().y, -50);
    restore->touchesBegan({});
    EXPECT_EQ(restore->view()->frame().y, 0);
}

TEST_F(RestoreScreen, CodeBoxEdits)
{
    // Each case gives the box, its old text, the typed text, the text after the edit, what
    // insertText returns, and the box expected to hold the keyboard.
    struct Case { char which; const char* old; const char* typed; const char* result; bool accepted; char focus; };
    // insertText returns true only when the typed text can go in unchanged: it is already in
    // capitals and does not fill box A, B or C; otherwise the screen writes the text itself and
    // returns false. For example, "12C"+"4" fills A, returns false and moves to B, while the same
    // edit in D returns true and stays in D.
    const Case cases[] = {
        {'A', "", "abcd", "ABCD", false, 'B'},
        {'B', "", "abcd", "ABCD", false, 'C'},
        {'C', "AB", "cd", "ABCD", false, 'D'},
        {'D', "", "abcd", "ABCD", false, 'D'},
        {'A', "", "ab", "AB", false, 'A'},
        // A full box moves on whatever case it was typed in.
        {'A', "", "ABCD", "ABCD", false, 'B'},
        {'A', "12C", "4", "12C4", false, 'B'},
        {'D', "12C", "4", "12C4", true, 'D'},
        {'A', "", "AB", "AB", true, 'A'},
        {'A', "ABCD", "E", "ABCD", false, 'A'},
        {'A', "ABCD", "e", "ABCD", false, 'A'},
        // A one-line box drops the line break: one character left, refused.
        {'A', "ABCD", "E\n", "ABCD", false, 'A'},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(1, c.which) + " " + c.old + " + " + c.typed);
        kitui::TextField* field = box(c.which);
        field->setText(c.old);
        // The box must take the keyboard first so that a move of focus to the next box can be
        // seen.
        ASSERT_TRUE(field->becomeFirstResponder());
        EXPECT_EQ(field->insertText(c.typed), c.accepted);
        EXPECT_EQ(field->text(), c.result);
        EXPECT_EQ(kitui::firstResponder(), box(c.focus));
    }
}

// A code pasted whole goes on into the boxes after the one with the
// keyboard, without its spaces and line breaks, in capitals; what is left
// after box D is cut. The keyboard goes to the box after the last one filled.
TEST_F(RestoreScreen, PastedCodeFillsTheBoxes)
{
    // Each case gives the box holding the keyboard, the pasted text, the four boxes joined by
    // spaces with "-" for an empty box, and the box expected to get the keyboard.
    struct Case { char which; const char* pasted; const char* boxes; char focus; };
    // Trace of "ABCDEFGHI" into A: A and B take four letters each, C gets "I", and since C is not
    // full it keeps the keyboard; when D fills, the keyboard stays in D because no box follows it.
    const Case cases[] = {
        {'A', "abcd efgh ijkl mnop\n", "ABCD EFGH IJKL MNOP", 'D'},
        {'A', "AB12\nCD34", "AB12 CD34 - -", 'C'},
        {'B', "abcdefghijklmnop", "- ABCD EFGH IJKL", 'D'},
        {'A', "ABCDEFGHI", "ABCD EFGH I -", 'C'},
        {'C', "ab", "- - AB -", 'C'},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(1, c.which) + " + " + c.pasted);
        // All four boxes are emptied per case, so text left by one paste cannot change the next.
        fill("", "", "", "");
        ASSERT_TRUE(box(c.which)->becomeFirstResponder());
        box(c.which)->insertText(c.pasted);
        std::string shown;
        for (char which : {'A', 'B', 'C', 'D'})
            shown += (shown.empty() ? "" : " ") + (box(which)->text().empty() ? "-" : box(which)->text());
        EXPECT_EQ(shown, c.boxes);
        EXPECT_EQ(kitui::firstResponder(), box(c.focus));
    }
}

// Shown while the window turns, the restore panel is laid out again for
// the new size, its code and keyboard kept: in 480x320 as wide as the
// landscape panel and inside the window, the keyboard's shift included;
// back in 320x480 as it was.
TEST_F(RestoreScreen, LaidOutAgainForANewWindowSize)
{
    ASSERT_TRUE(driver.type("backupCodeA", "AB"));
    // The panel is the view that holds the code boxes; its portrait frame is kept to compare after
    // the window turns back.
    kitui::View* panel = box('A')->superview();
    const kitui::Rect portrait = panel->frame();
    driver.window().resize({480, 320});
    EXPECT_EQ(panel->frame().width, 440);
    // The panel's origin in window coordinates, checked to lie with the panel's full height inside
    // the 320-point-high landscape window.
    const kitui::Point at = panel->convertToWindow({0, 0});
    EXPECT_GE(at.y, 0);
    EXPECT_LE(at.y + panel->frame().height, 320);
    EXPECT_EQ(box('A')->text(), "AB");
    EXPECT_EQ(kitui::firstResponder(), box('A'));
    driver.window().resize({320, 480});
    EXPECT_EQ(panel->frame(), portrait);
}

TEST_F(RestoreScreen, ShortCodeShowsTheCheckPage)
{
    // Fifteen characters, one short, so the check stops before any request is sent.
    fill("ABCD", "EFGH", "IJKL", "MNO");
    ASSERT_TRUE(box('D')->becomeFirstResponder());
    driver.pressReturn();
    driver.advance(1);
    EXPECT_TRUE(account.calls.empty());
    auto* page = shown<QSDataRestoreMessageViewController>();
    ASSERT_NE(page, nullptr);
    // A type 3 page asks the player to check the code, and its OK (btnText) goes back to the
    // restore screen without any report.
    EXPECT_EQ(page->messageType(), 3);
    EXPECT_EQ(message(), "Please check your code.");
    EXPECT_TRUE(driver.tap("btnText"));
    driver.advance(1);
    EXPECT_EQ(shown<QSDataRestoreViewController>(), restore.get());
    EXPECT_TRUE(account.restores.empty());
}

TEST_F(RestoreScreen, ByCode)
{
    fill("ABCD", "EFGH", "IJKL", "MNOP");
    // Refused by the server: its text on a page of type 6.
    restore->onRestoreByCode();
    ASSERT_EQ(account.names(), (std::vector<std::string>{"showLoading", "validateToken"}));
    EXPECT_EQ(account.calls[1].userID, "ABCDEFGHIJKLMNOP");
    EXPECT_EQ(account.calls[1].pw, "Restore");
    // A refusal from the server shows its own text on a type 6 page; its OK returns to the restore
    // screen.
    account.answer(qs_makeResult<QSResult>(90103, "No such code", "No such code"));
    driver.advance(1);
    EXPECT_EQ(shown<QSDataRestoreMessageViewController>()->messageType(), 6);
    EXPECT_EQ(message(), "No such code");
    driver.tap("btnText");
    driver.advance(1);

    // Accepted: the confirmation; Cancel keeps the boxes.
    restore->onRestoreByCode();
    // An accepted code brings the confirmation, which shows only the second button row, with
    // Cancel on the left and Restore on the right.
    account.answer(qs_makeResult<QSResult>(0, std::nullopt, std::nullopt));
    driver.advance(1);
    auto* confirm = shown<QSDataRestoreMessageViewController>();
    ASSERT_NE(confirm, nullptr);
    EXPECT_EQ(confirm->messageType(), 0);
    EXPECT_EQ(message(), "If you restore, You lost game data on this device. Are you sure to restore ?");
    EXPECT_TRUE(confirm->outlet("btnView")->hidden());
    EXPECT_FALSE(confirm->outlet("btnSecondView")->hidden());
    EXPECT_EQ(confirm->outlet<kitui::Button>("leftBtnText")->title(), "Cancel");
    EXPECT_EQ(confirm->outlet<kitui::Button>("rightBtnText")->title(), "Restore");
    EXPECT_TRUE(driver.tap("leftBtnText"));
    driver.advance(1);
    EXPECT_EQ(shown<QSDataRestoreViewController>(), restore.get());
    EXPECT_EQ(box('D')->text(), "MNOP");

    // Restore: the success page, whose OK reports once and closes the flow.
    restore->onRestoreByCode();
    account.answer(qs_makeResult<QSResult>(0, std::nullopt, std::nullopt));
    driver.advance(1);
    // The right button sends restoreByCode with the same joined code.
    EXPECT_TRUE(driver.tap("rightBtnText"));
    ASSERT_EQ(account.names().back(), "restoreByCode");
    EXPECT_EQ(account.calls.back().userID, "ABCDEFGHIJKLMNOP");
    account.answer(qs_makeResult<QSResult>(0, std::nullopt, std::nullopt));
    driver.advance(1);
    auto* success = shown<QSDataRestoreMessageViewController>();
    ASSERT_EQ(success->messageType(), 2);
    // Three presented controllers: the restore flow, the confirmation, and the success page over
    // them.
    EXPECT_EQ(depth(), 3);
    EXPECT_EQ(message(), "Restoring is successfully finished. \n Now restarting..");
    // The tap and the direct close together still give one report, and only after the advance; it
    // carries code 0, tag 7501 and the page's text.
    EXPECT_TRUE(driver.tap("btnText"));
    success->onCloseBtnClick();
    EXPECT_TRUE(account.restores.empty());
    driver.advance(1);
    ASSERT_EQ(account.restores.size(), 1u);
    EXPECT_EQ(account.restores[0]->errorCode, 0);
    EXPECT_EQ(account.restores[0]->requestTag, 7501);
    EXPECT_EQ(account.restores[0]->errorText, "Restoring is successfully finished. \n Now restarting..");
    EXPECT_EQ(depth(), 0);
}

// The check and the restore run under the loading view: the boxes keep the
// code checked, the pages stay until the answer, and an answer that comes
// after the flow ended shows nothing.
TEST_F(RestoreScreen, RequestsRunUnderTheLoadingView)
{
    fill("ABCD", "EFGH", "IJKL", "MNOP");
    ASSERT_TRUE(box('D')->becomeFirstResponder());
    // A second Return while the check is pending sends no second request, as the call names show.
    driver.pressReturn();
    driver.pressReturn();
    EXPECT_EQ(account.names(), (std::vector<std::string>{"showLoading", "validateToken"}));
    // The boxes refuse edits while the check is pending, so the code that was sent stays in them.
    EXPECT_FALSE(box('D')->insertText("X"));
    EXPECT_EQ(box('D')->text(), "MNOP");
    // Closing while the request is pending reports nothing.
    restore->onCloseBtnClick();
    driver.advance(1);
    EXPECT_TRUE(account.restores.empty());
    // The answer takes the loading view down at once, before any advance.
    account.answer(qs_makeResult<QSResult>(0, std::nullopt, std::nullopt));
    EXPECT_EQ(account.names().back(), "hideLoading");
    driver.advance(1);
    auto* confirm = shown<QSDataRestoreMessageViewController>();
    ASSERT_NE(confirm, nullptr);
    // Both buttons and the close are pressed while the restore is pending; only one restoreByCode
    // goes out and the confirmation stays on top.
    confirm->onRightBtnClick();
    confirm->onRightBtnClick();
    confirm->onLeftBtnClick();
    confirm->onCloseBtnClick();
    driver.advance(1);
    EXPECT_EQ(shown<QSDataRestoreMessageViewController>(), confirm);
    const std::vector<std::string> names = account.names();
    EXPECT_EQ(std::vector<std::string>(names.end() - 2, names.end()),
              (std::vector<std::string>{"showLoading", "restoreByCode"}));
    account.answer(qs_makeResult<QSResult>(0, std::nullopt, std::nullopt));
    EXPECT_EQ(account.names().back(), "hideLoading");
    driver.advance(1);
    EXPECT_EQ(shown<QSDataRestoreMessageViewController>()->messageType(), 2);
    // The success page's stack is dismissed without a report, so a fresh restore screen can be
    // opened.
    driver.root()->dismissViewController(false, nullptr);
    driver.advance(1);

    // Answers after the flow was taken away.
    restore = open(QSDataRestoreViewController::initWithDataRestore("Restore"));
    fill("ABCD", "EFGH", "IJKL", "MNOP");
    restore->onRestoreByCode();
    driver.root()->dismissViewController(false, nullptr);
    driver.advance(1);
    account.answer(qs_makeResult<QSResult>(0, std::nullopt, std::nullopt));
    driver.advance(1);
    // Nothing over the screen, nor over its navigation controller while it
    // lives.
    auto presentsNothing = [](kitui::ViewController* screen) {
        auto* nav = screen->navigationController();
        return !screen->presentedViewController() && !(nav && nav->presentedViewController());
    };
    // After the flow is dismissed, the late answer presents nothing over the restore screen or
    // over its navigation controller.
    EXPECT_TRUE(presentsNothing(restore.get()));
    // Going: the answer comes while the page slides away.
    auto page = open(QSDataRestoreMessageViewController::initWithDataRestoreMessage("R", 0, 0, "CODE"));
    page->onRightBtnClick();
    driver.root()->dismissViewController(true, nullptr);
    account.answer(qs_makeResult<QSResult>(0, std::nullopt, std::nullopt));
    driver.advance(1);
    EXPECT_TRUE(presentsNothing(page.get()));
    EXPECT_EQ(depth(), 0);
    EXPECT_TRUE(account.restores.empty());
}

TEST_F(RestoreScreen, SuccessPageCloseButtonAndRestoreFailure)
{
    fill("ABCD", "EFGH", "IJKL", "MNOP");
    restore->onRestoreByCode();
    account.answer(qs_makeResult<QSResult>(0, std::nullopt, std::nullopt));
    driver.advance(1);
    shown<QSDataRestoreMessageViewController>()->onRightBtnClick();
    // A failed restore shows the result's text on a type 6 page; closing that page reports nothing
    // and leaves two controllers, the restore flow and the confirmation.
    account.answer(qs_makeResult<QSResult>(4004, "Restore failed here", ""));
    driver.advance(1);
    EXPECT_EQ(shown<QSDataRestoreMessageViewController>()->messageType(), 6);
    EXPECT_EQ(message(), "Restore failed here");
    driver.tap("closeBtn");
    driver.advance(1);
    EXPECT_TRUE(account.restores.empty());
    EXPECT_EQ(depth(), 2);

    // Retrying from the confirmation and succeeding, the success page's close reports code 0 once
    // and removes everything.
    shown<QSDataRestoreMessageViewController>()->onRightBtnClick();
    account.answer(qs_makeResult<QSResult>(0, std::nullopt, std::nullopt));
    driver.advance(1);
    EXPECT_TRUE(driver.tap("closeBtn"));
    driver.advance(1);
    ASSERT_EQ(account.restores.size(), 1u);
    EXPECT_EQ(account.restores[0]->errorCode, 0);
    EXPECT_EQ(depth(), 0);
}

// A restore the kit could not complete (the session it takes not stored, a
// check answered without its result) shows why, and the restore screen's
// close reports that failure, not the player's cancel; a refusal by the
// server shown since is the last word.
TEST_F(RestoreScreen, CloseAfterTheKitsOwnFailureReportsIt)
{
    const std::string stored = "The session could not be saved: Read-only file system";
    // Each case names a path, the answers given to successive restore attempts, and the code and
    // text that the restore screen's close must report.
    const struct
    {
        const char* name;
        std::vector<std::shared_ptr<QSResult>> restored; // none: the check itself fails
        int32_t reported;
        std::string text;
    } cases[] = {
        {"store", {qs_makeResult<QSResult>(10013, stored, stored)}, 10013, stored},
        {"check", {}, 10003, "unreadable"},
        {"store, then refused",
         {qs_makeResult<QSResult>(10013, stored, stored), qs_makeResult<QSResult>(4004, "refused", "")},
         90105,
         "Cancel"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        account.restores.clear();
        // Reopened only when the last case left nothing on screen; the first case uses the screen
        // opened in SetUp.
        if (depth() == 0)
            restore = open(QSDataRestoreViewController::initWithDataRestore("Restore"));
        fill("ABCD", "EFGH", "IJKL", "MNOP");
        restore->onRestoreByCode();
        if (c.restored.empty()) {
            // The check itself fails with 10003: its text is shown and OK goes back to the restore
            // screen.
            account.answer(qs_makeResult<QSResult>(10003, "unreadable", "unreadable"));
            driver.advance(1);
            EXPECT_EQ(message(), "unreadable");
            EXPECT_TRUE(driver.tap("btnText"));
            driver.advance(1);
        } else {
            account.answer(qs_makeResult<QSResult>(0, std::nullopt, std::nullopt));
            driver.advance(1);
            // Each answer follows its own press of the confirmation's Restore; the page shows the
            // answer's text, or nothing when it has none, and OK returns to the confirmation.
            for (const auto& answer : c.restored) {
                shown<QSDataRestoreMessageViewController>()->onRightBtnClick();
                account.answer(answer);
                driver.advance(1);
                EXPECT_EQ(message(), answer->errorText.value_or(""));
                EXPECT_TRUE(driver.tap("btnText")); // OK: back to the confirmation
                driver.advance(1);
            }
            EXPECT_TRUE(driver.tap("leftBtnText")); // Cancel: back to the restore screen
            driver.advance(1);
        }
        ASSERT_EQ(shown<QSDataRestoreViewController>(), restore.get());
        EXPECT_TRUE(account.restores.empty());
        EXPECT_TRUE(driver.tap("closeBtn"));
        driver.advance(1);
        ASSERT_EQ(account.restores.size(), 1u);
        // Traces: a storing failure alone reports 10013 with its text; a failed check reports
        // 10003; a storing failure followed by a refusal reports 90105 with Cancel, the same as a
        // plain close.
        EXPECT_EQ(account.restores[0]->errorCode, c.reported);
        EXPECT_EQ(account.restores[0]->errorText, c.text);
        // The 7501 tag is checked only for the kit's own failures.
        if (c.reported != 90105) {
            EXPECT_EQ(account.restores[0]->requestTag, 7501);
        }
        EXPECT_EQ(depth(), 0);
    }
}

TEST_F(RestoreScreen, ByEmail)
{
    EXPECT_TRUE(driver.tap("emailRestore"));
    driver.advance(1);
    // The check screen opened from restore runs in dataRestore mode.
    EXPECT_EQ(shown<QSEmailLoginCheckViewController>()->mode(), "dataRestore");
    // Not known to the game: type 5, nothing reported.
    endEmailFlow(qs_makeResult<QSResult>(90102, "x", "x"));
    EXPECT_EQ(shown<QSDataRestoreMessageViewController>()->messageType(), 5);
    EXPECT_EQ(message(), "There is no this account in the game.");
    driver.tap("btnText");
    driver.advance(1);
    // Other failures show nothing.
    driver.tap("emailRestore");
    driver.advance(1);
    // Code 1405 leaves the restore screen on top with no page.
    endEmailFlow(qs_makeResult<QSResult>(1405, "x", "x"));
    EXPECT_EQ(shown<QSDataRestoreViewController>(), restore.get());

    // Found: the confirmation restores by e-mail with the QSSN.
    driver.tap("emailRestore");
    driver.advance(1);
    // A QSGetQssnResult whose result set holds a qssn makes the confirmation restore by e-mail
    // (restoreType 1).
    auto found = std::make_shared<QSGetQssnResult>();
    found->result = std::make_shared<QSGetQssnResultSet>();
    found->result->qssn = 1234567890123LL;
    endEmailFlow(found);
    auto* confirm = shown<QSDataRestoreMessageViewController>();
    EXPECT_EQ(confirm->restoreType, 1);
    confirm->onRightBtnClick();
    // The request carries the qssn as its number and the confirmation as its parent; a 90102
    // answer brings the type 5 page again and reports nothing.
    ASSERT_EQ(account.names().back(), "restoreByEmail");
    EXPECT_EQ(account.calls.back().number, 1234567890123LL);
    EXPECT_EQ(account.calls.back().parent, confirm);
    account.answer(qs_makeResult<QSResult>(90102, "x", "x"));
    driver.advance(1);
    EXPECT_EQ(shown<QSDataRestoreMessageViewController>()->messageType(), 5);
    EXPECT_TRUE(account.restores.empty());
}

TEST_F(RestoreScreen, CloseAndSignedInPage)
{
    // A plain close of the restore screen reports 90105 with Cancel.
    EXPECT_TRUE(driver.tap("closeBtn"));
    driver.advance(1);
    ASSERT_EQ(account.restores.size(), 1u);
    EXPECT_EQ(account.restores[0]->errorCode, 90105);
    EXPECT_EQ(account.restores[0]->errorText, "Cancel");

    // A login-type page of type 4: its OK reports 10011 with "User already logged in." and tag
    // 7501.
    auto page = open(QSDataRestoreMessageViewController::initWithDataRestoreMessageLoginType("R", 4, "Facebook"));
    EXPECT_EQ(message().rfind("Facebook account have already been logged in.", 0), 0u);
    EXPECT_TRUE(driver.tap("btnText"));
    driver.advance(1);
    ASSERT_EQ(account.restores.size(), 2u);
    EXPECT_EQ(account.restores[1]->errorCode, 10011);
    EXPECT_EQ(account.restores[1]->errorText, "User already logged in.");
    EXPECT_EQ(account.restores[1]->requestTag, 7501);
    // The confirmation's OK (hidden there) only sets the cancel result.
    auto confirm = open(QSDataRestoreMessageViewController::initWithDataRestoreMessage("R", 0, 0, "X"));
    confirm->onBtnClick();
    driver.advance(1);
    // The confirmation stays presented; it keeps a result with code 90105 but sends no report.
    EXPECT_EQ(depth(), 1);
    ASSERT_NE(confirm->qsResult(), nullptr);
    EXPECT_EQ(confirm->qsResult()->errorCode, 90105);
}

TEST_F(DataScreens, PercentSInTheLoginTypeIsPlainText)
{
    // Printf-style markers in the login type appear verbatim in the page text.
    auto page = open(QSDataBackupMessageViewController::initWithDataBackupMessage("B", 2, "%s%d@x.y"));
    EXPECT_EQ(message(), "%s%d@x.y account have already been linked to a game data.");
}

} // namespace
