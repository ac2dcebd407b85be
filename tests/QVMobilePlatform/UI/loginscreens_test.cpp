/*
 * Tests the kit's login screens: the maker-account form, the serial-number lookup, the join
 * screens, and the list and icon-grid choice screens. A test driver does the presenting, typing,
 * tapping and clock steps. LoginAccount stands in as the account the screens call, and records
 * each operation together with its completion. A test presents a screen, acts on it, and answers a
 * recorded operation with finishCall. Each check then reads the calls and log, the alerts shown,
 * and the outcomes the recorder() completion collected.
 */
#include "kittest.h"

#include "qsaccountscreens.h"
#include "qsemailloginviewcontroller.h"
#include "qsloginselectviewcontroller.h"
#include "qsloginviewcontroller.h"
#include "qsnavigationcontroller.h"
#include "qsresource.h"
#include "qsresultlogin.h"
#include "qsscreenfactory.h"
#include "qsuiutil.h"
#include "qsviewcontrolleraddition.h"
#include "qvjoinwebviewcontroller.h"
#include "uiclock.h"
#include "uitestdriver.h"
#include "uitextinput.h"
#include "userdefaults.h"

namespace {

using kitui::Rect;

// The account operations the screens call, recorded; each completion waits
// for the test to answer it.
struct LoginAccount : QSAccountScreens
{
    // One recorded operation. `what` is its label, and the other fields hold the arguments of that
    // operation. Arguments an operation does not take stay empty, zero or null.
    struct Call
    {
        std::string what;
        std::shared_ptr<kitui::ViewController> parent;
        std::string id, pw;
        // Zero means the operation carries no login type, and whats() then adds no number to the
        // label.
        int32_t type = 0;
        std::shared_ptr<QSResult> held;
        // Left empty for the web operation, which takes no completion. Tests answer the other
        // operations through this completion, and may answer the same one more than once.
        QSCompleteBlock done;
    };

    // Registers this object through qsui_setAccount so the screens call it. The destructor clears
    // the registration, so nothing keeps using it after the fixture is gone.
    LoginAccount() { qsui_setAccount(this); }
    ~LoginAccount() override { qsui_setAccount(nullptr); }

    // Loading show and hide go to `log`, not `calls`, so whats() lists only account operations.
    void showLoading() override { log.push_back("show"); }
    void hideLoading() override { log.push_back("hide"); }
    void showWebWithParentViewController(const std::shared_ptr<kitui::ViewController>& parent,
                                         const std::string& title, const std::string& url) override
    {
        // The title and url are folded into the label so a test can search it.
        // JoinChooserTextsAndEmailJoin checks both the title and the tail of the url.
        calls.push_back({"web " + title + " " + url, parent, "", "", 0, nullptr, nullptr});
    }
    void resolveAlreadyLoginUserWithParentViewController(const std::shared_ptr<kitui::ViewController>& parent,
                                                         QSCompleteBlock done) override
    {
        calls.push_back({"resolve", parent, "", "", 0, nullptr, std::move(done)});
    }
    void loginWithType(int32_t type, const std::shared_ptr<kitui::ViewController>& parent,
                       QSCompleteBlock done) override
    {
        calls.push_back({"loginWithType", parent, "", "", type, nullptr, std::move(done)});
    }
    void QVLoginWithParentViewController(const std::shared_ptr<kitui::ViewController>& parent, const std::string& id,
                                         const std::string& pw, QSCompleteBlock done) override
    {
        calls.push_back({"QVLogin", parent, id, pw, 0, nullptr, std::move(done)});
    }
    void requestQssnWithParentViewController(const std::shared_ptr<kitui::ViewController>& parent,
                                             const std::string& id, const std::string& pw, int32_t type,
                                             QSCompleteBlock done) override
    {
        calls.push_back({"requestQssn", parent, id, pw, type, nullptr, std::move(done)});
    }
    void goQVAuthWithViewController(const std::shared_ptr<kitui::ViewController>& parent,
                                    const std::shared_ptr<QSResult>& held, QSCompleteBlock done) override
    {
        calls.push_back({"goQVAuth", parent, "", "", 0, held, std::move(done)});
    }
    // The serial-number lookup has no parent screen, so it is recorded with null.
    void getQuarnSNWithQuarnID(const std::string& id, const std::string& pw, QSCompleteBlock done) override
    {
        calls.push_back({"getQuarnSN", nullptr, id, pw, 0, nullptr, std::move(done)});
    }
    // Logs "load" and keeps the screen, so a test can compare it with the one actually presented.
    void loadQVJoinWebView(const std::shared_ptr<QVJoinScreen>& screen) override
    {
        log.push_back("load");
        loaded.push_back(screen);
    }
    void closeWebViewController(const QVJoinScreen* screen) override
    {
        // Adds " going" when the screen reports it is still being dismissed at the moment of the
        // call. The tests expect plain "closed", so closing must be reported after the dismissal
        // or pop is over.
        log.push_back(std::string("closed") + (screen->isBeingDismissed() ? " going" : ""));
    }
    // Returns whatever the test stored in lastID. The maker form fills its ID field from this
    // value.
    std::string lastQuarnComID() override { return lastID; }
    std::optional<std::string> serviceID() override { return std::string("0123"); }

    // One label per call, with the type appended when it is nonzero. For example, loginWithType
    // with type 101 gives "loginWithType 101", and requestQssn with type 1 gives "requestQssn 1".
    std::vector<std::string> whats() const
    {
        std::vector<std::string> out;
        for (const auto& c : calls)
            out.push_back(c.what + (c.type ? " " + std::to_string(c.type) : ""));
        return out;
    }

    std::vector<Call> calls;
    std::vector<std::string> log;
    std::vector<std::shared_ptr<QVJoinScreen>> loaded;
    std::string lastID;
};

// Builds a result of type R with error text "text <code>", detail "detail" and the given tag. For
// example, answer(77) makes an alert read "Notice/text 77/OK". The default tag 7 lets tests see
// whether a screen passes the tag on or replaces it.
template <class R = QSLoginResult>
std::shared_ptr<QSResult> answer(int32_t code, int32_t tag = 7)
{
    return qs_makeResult<R>(code, "text " + std::to_string(code), "detail", tag);
}

// The grid's icon of that tag.
kitui::Button* icon(kitui::ViewController* screen, int tag)
{
    // Returns null for any screen that is not the grid, and for a grid whose icon layout does not
    // exist yet.
    auto* grid = dynamic_cast<QSLoginATypeSelectViewController*>(screen);
    if (!grid || !grid->accounTypeIconLayout())
        return nullptr;
    // Depth-first search over the icon layout's subview tree using an explicit stack. The first
    // Button carrying the tag is returned, and null if there is none.
    std::vector<kitui::View*> views = {grid->accounTypeIconLayout()};
    while (!views.empty()) {
        kitui::View* v = views.back();
        views.pop_back();
        if (auto* b = dynamic_cast<kitui::Button*>(v); b && b->tag() == tag)
            return b;
        for (const auto& sub : v->subviews())
            views.push_back(sub.get());
    }
    return nullptr;
}

// The fixture builds the driver before the account, so the account is unregistered before the
// driver goes away.
class LoginScreens : public KitTest
{
protected:
    // The completion a screen reports to, noting whether its flow was
    // still on screen at that moment.
    QSCompleteBlock recorder()
    {
        // Captures `this`, so the completion must not be called after the fixture is destroyed. A
        // false entry in shownAtOutcome means the root had nothing presented at report time, so
        // the flow was already dismissed.
        return [this](std::shared_ptr<QSResult> result) {
            outcomes.push_back(result);
            shownAtOutcome.push_back(driver.root()->presentedViewController() != nullptr);
        };
    }

    template <class Screen>
    std::shared_ptr<Screen> present(std::shared_ptr<Screen> screen, QSCompleteBlock flowCompletion = {})
    {
        // Presents through the kit's flow on the root, with an optional completion for the flow
        // itself. It then advances one step so the presentation has finished before the test acts,
        // and returns the screen for chaining.
        qsPresentKitFlow(*driver.root(), screen, std::move(flowCompletion));
        driver.advance(1);
        return screen;
    }

    std::vector<std::string> alertTexts() const
    {
        std::vector<std::string> out;
        for (const auto& a : driver.alerts()) {
            std::string buttons;
            for (const auto& b : a.content.buttons)
                buttons += "/" + b;
            out.push_back(a.content.title + "/" + a.content.message + buttons);
        }
        return out;
    }

    // A choice screen offering the maker account: the grid, or the list.
    std::shared_ptr<QSLoginChoiceScreen> presentChoice(bool grid)
    {
        // The grid offers only QuarnCom, so its icon has tag 0. The list offers Guest first, so
        // QuarnCom is row 1, which chooseMakerAccount relies on.
        if (grid)
            return present(QSLoginATypeSelectViewController::initWithNibName("QSLoginATypeSelectViewController",
                                                                             {"QuarnCom"}, recorder()));
        return present(QSLoginSelectViewController::initWithNibName("QSLoginSelectViewController",
                                                                    {"Guest", "QuarnCom"}, recorder()));
    }
    // Its maker account chosen: the form opens over it.
    bool chooseMakerAccount(QSLoginChoiceScreen& screen, bool grid)
    {
        // Taps icon 0 or row 1 to match presentChoice. The step that follows lets the form's
        // presentation finish before the test types into it.
        const bool tapped = grid ? driver.tap(icon(&screen, 0))
                                 : driver.tap(screen.outlet<kitui::TableView>("loginSelectTable")->cellForRow(1));
        driver.advance(1);
        return tapped;
    }

    void finishCall(size_t index, std::shared_ptr<QSResult> result)
    {
        // Fails the test if that call was never recorded. Otherwise it answers the stored
        // completion and advances one step, so any dismissal, alert or report the screen schedules
        // takes place.
        ASSERT_LT(index, account.calls.size());
        account.calls[index].done(std::move(result));
        driver.advance(1);
    }

    kitui::TestDriver driver;
    LoginAccount account;
    std::vector<std::shared_ptr<QSResult>> outcomes;
    std::vector<bool> shownAtOutcome;
};

// ---- maker-account login form

TEST_F(LoginScreens, MakerFormSetUp)
{
    // Set before presenting, because the form reads lastQuarnComID when it builds its ID field.
    account.lastID = "maker7";
    auto screen = present(QSLoginViewController::initWithCompleteBlock(recorder()));
    EXPECT_EQ(screen->outlet<kitui::Label>("lblHeaderText")->text(), "Login");
    EXPECT_EQ(screen->outlet<kitui::Button>("btnLogin")->title(), "Login");
    auto* id = screen->tfID();
    auto* pw = screen->tfPW();
    EXPECT_EQ(id->placeholder(), "Existing ID or Email ID");
    EXPECT_EQ(pw->placeholder(), "Please enter password.");
    EXPECT_EQ(id->text(), "maker7");
    EXPECT_FALSE(id->secureTextEntry());
    EXPECT_TRUE(pw->secureTextEntry());
    // Both fields get a 5×20 padding view that is always shown, and the screen as their delegate.
    for (auto* field : {id, pw}) {
        ASSERT_NE(field->leftView(), nullptr);
        EXPECT_EQ(field->leftView()->frame(), (Rect{0, 0, 5, 20}));
        EXPECT_EQ(field->leftViewMode(), kitui::TextFieldViewMode::Always);
        EXPECT_EQ(field->delegate(), screen.get());
    }
    // The notice takes the height of its wrapped text in the 10-point
    // system font (5 points a character, 12.5 a line).
    auto* desc = screen->outlet<kitui::Label>("lbDesc");
    EXPECT_EQ(desc->text(), QSResource::textWithID(166));
    // Line count is the measured wrapped height divided by the 12.5-point line height. For
    // example, a measured height of 25 gives 2 lines, and the label must then be exactly 25 high.
    const float lines = kitui::measureText(desc->text(), kitui::Font::system(10), {desc->frame().width, 9999},
                                           kitui::LineBreakMode::WordWrap)
                            .height /
                        12.5f;
    EXPECT_GE(lines, 2);
    EXPECT_EQ(desc->frame().height, 12.5f * lines);
    EXPECT_EQ(desc->frame().width, 260);
}

TEST_F(LoginScreens, MakerFormChecksOnlyForEmptyFields)
{
    // The ID is checked before the password, so two empty fields show the ID alert.
    // Whitespace-only "   " counts as filled and is sent as typed, untrimmed.
    const struct
    {
        const char* id;
        const char* pw;
        const char* alert; // null: sent
    } cases[] = {
        {"", "secret", "Notice/Please enter ID/OK"},
        {"", "", "Notice/Please enter ID/OK"},
        {"me", "", "Notice/Please enter password/OK"},
        {"   ", "x", nullptr},
    };
    for (const auto& c : cases) {
        // A fresh form for each case, dismissed at the end so the next case presents on a bare
        // root again.
        auto screen = present(QSLoginViewController::initWithCompleteBlock(recorder()));
        driver.type("tfID", c.id);
        driver.type("tfPW", c.pw);
        // Cleared after typing, so only the tap's effect is counted.
        account.calls.clear();
        EXPECT_TRUE(driver.tap("btnLogin"));
        if (c.alert) {
            EXPECT_EQ(alertTexts(), std::vector<std::string>{c.alert}) << c.id << "|" << c.pw;
            EXPECT_TRUE(account.calls.empty());
            // Closes the alert before the form is dismissed.
            driver.pressAlertButton(0);
        } else {
            ASSERT_EQ(account.whats(), std::vector<std::string>{"QVLogin"});
            EXPECT_EQ(account.calls[0].id, c.id);
            EXPECT_EQ(account.calls[0].pw, c.pw);
            EXPECT_EQ(account.calls[0].parent, screen);
        }
        screen->dismissViewController(false, nullptr);
        driver.advance(1);
    }
}

TEST_F(LoginScreens, ReturnMovesToThePasswordThenSends)
{
    auto screen = present(QSLoginViewController::initWithCompleteBlock(recorder()));
    driver.type("tfID", "me");
    // Return in the ID field only moves focus to the password. Return in the password field drops
    // focus and sends the typed values.
    driver.pressReturn();
    EXPECT_EQ(kitui::firstResponder(), screen->tfPW());
    EXPECT_TRUE(account.calls.empty());
    driver.type("tfPW", "pw");
    driver.pressReturn();
    EXPECT_EQ(kitui::firstResponder(), nullptr);
    ASSERT_EQ(account.whats(), std::vector<std::string>{"QVLogin"});
    EXPECT_EQ(account.calls[0].id, "me");
    EXPECT_EQ(account.calls[0].pw, "pw");
}

TEST_F(LoginScreens, MakerSignInAnswers)
{
    const struct
    {
        int32_t code;
        bool ends;
        int32_t tag;
    } cases[] = {{0, true, 7}, {1301, true, 0}, {1201, true, 7}, {1202, true, 7}, {5555, false, 0}};
    for (const auto& c : cases) {
        outcomes.clear();
        shownAtOutcome.clear();
        account.calls.clear();
        auto screen = present(QSLoginViewController::initWithCompleteBlock(recorder()));
        driver.type("tfID", "me");
        driver.type("tfPW", "pw");
        // Calls login() directly instead of tapping the button.
        screen->login();
        finishCall(0, answer(c.code));
        EXPECT_EQ(account.whats(), std::vector<std::string>{"QVLogin"}) << c.code << ": no resolution step";
        if (c.ends) {
            ASSERT_EQ(outcomes.size(), 1u) << c.code;
            EXPECT_EQ(outcomes[0]->errorCode, c.code);
            EXPECT_EQ(outcomes[0]->requestTag, c.tag);
            EXPECT_FALSE(shownAtOutcome[0]) << c.code << ": reported after the dismissal";
            EXPECT_TRUE(driver.alerts().empty());
        } else {
            EXPECT_TRUE(outcomes.empty());
            EXPECT_EQ(alertTexts(), std::vector<std::string>{"Notice/text 5555/OK"});
            EXPECT_NE(driver.root()->presentedViewController(), nullptr);
            // Tears down the still-open form so the next case starts clean.
            driver.pressAlertButton(0);
            screen->dismissViewController(false, nullptr);
            driver.advance(1);
        }
    }
}

TEST_F(LoginScreens, UserConfirmation)
{
    auto screen = present(QSLoginViewController::initWithCompleteBlock(recorder()));
    driver.type("tfID", "me");
    driver.type("tfPW", "pw");
    // Each round sends again and answers 2012, which brings up the No/Yes confirmation.
    auto confirm = [&] {
        account.calls.clear();
        screen->login();
        finishCall(0, answer(2012));
        EXPECT_EQ(alertTexts(),
                  std::vector<std::string>{"Notice/Need to confirm user. Would you like to proceed?/No/Yes"});
    };
    // "No" leaves the form as it was.
    confirm();
    // Button 0 is "No". No operation follows and the form stays presented.
    driver.pressAlertButton(0);
    EXPECT_EQ(account.whats(), std::vector<std::string>{"QVLogin"});
    EXPECT_NE(driver.root()->presentedViewController(), nullptr);
    // "Yes" starts the verification with the held result; its error shows.
    confirm();
    // The form keeps the 2012 answer. "Yes" hands that same object to goQVAuth, with the form as
    // parent.
    const auto held = screen->tmpLoginResult;
    ASSERT_NE(held, nullptr);
    driver.pressAlertButton(1);
    ASSERT_EQ(account.whats(), (std::vector<std::string>{"QVLogin", "goQVAuth"}));
    EXPECT_EQ(account.calls[1].held, held);
    EXPECT_EQ(account.calls[1].parent, screen);
    // The same verification completion is answered twice: 0 shows nothing, and 90001 shows its
    // text. Neither answer ends the flow.
    finishCall(1, answer<QSResult>(0));
    EXPECT_TRUE(driver.alerts().empty());
    finishCall(1, answer<QSResult>(90001));
    EXPECT_EQ(alertTexts(), std::vector<std::string>{"Notice/text 90001/OK"});
    EXPECT_TRUE(outcomes.empty());
}

TEST_F(LoginScreens, QssnQueryMode)
{
    const struct
    {
        int32_t code;
        // In "getQssn" mode the button sends requestQssn with type 1 instead of QVLogin. Codes 0
        // and 1203 report a QSGetQssnResult after dismissal. Code 1301 alerts and leaves the form.
        bool ends;
    } cases[] = {{0, true}, {1203, true}, {1301, false}};
    for (const auto& c : cases) {
        outcomes.clear();
        shownAtOutcome.clear();
        account.calls.clear();
        auto screen = present(QSLoginViewController::initWithMode("getQssn", recorder()));
        driver.type("tfPW", "pw");
        driver.type("tfID", "me");
        driver.tap("btnLogin");
        ASSERT_EQ(account.whats(), std::vector<std::string>{"requestQssn 1"});
        finishCall(0, answer<QSGetQssnResult>(c.code));
        if (c.ends) {
            ASSERT_EQ(outcomes.size(), 1u);
            EXPECT_NE(std::dynamic_pointer_cast<QSGetQssnResult>(outcomes[0]), nullptr);
            EXPECT_FALSE(shownAtOutcome[0]);
        } else {
            EXPECT_TRUE(outcomes.empty());
            EXPECT_EQ(alertTexts(), std::vector<std::string>{"Notice/text 1301/OK"});
            driver.pressAlertButton(0);
            screen->dismissViewController(false, nullptr);
            driver.advance(1);
        }
    }
}

TEST_F(LoginScreens, MakerFormCloseCancelsWithTagZero)
{
    present(QSLoginViewController::initWithCompleteBlock(recorder()));
    // Close reports nothing at once. After one step the form is gone, and it reports 10006 "Login
    // cancel" with tag 0.
    EXPECT_TRUE(driver.tap("btnClose"));
    EXPECT_TRUE(outcomes.empty());
    driver.advance(1);
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0]->errorCode, 10006);
    EXPECT_EQ(outcomes[0]->errorText, "Login cancel");
    EXPECT_EQ(outcomes[0]->errorDetail, "Login cancel");
    EXPECT_EQ(outcomes[0]->requestTag, 0);
    EXPECT_FALSE(shownAtOutcome[0]);
}

// ---- serial-number screen

TEST_F(LoginScreens, SerialNumberLookup)
{
    auto screen = QSGetQuarnSNViewController::initWithCompleteBlock(recorder());
    // Presented directly rather than through the kit flow. advance(0) runs only work already due.
    // The screen neither prefills the ID nor sets itself as the ID field's delegate.
    driver.root()->presentViewController(screen, false, nullptr);
    driver.advance(0);
    EXPECT_EQ(screen->outlet<kitui::Button>("btnSearchIDPW")->title(), "Find ID/PW");
    EXPECT_EQ(screen->tfID()->text(), "");
    EXPECT_EQ(screen->tfID()->delegate(), nullptr);
    // With only the ID typed, the password alert shows and no lookup is sent.
    driver.type("tfID", "me");
    driver.tap("btnLogin");
    EXPECT_EQ(alertTexts(), std::vector<std::string>{"Notice/Please enter password/OK"});
    driver.pressAlertButton(0);
    driver.type("tfPW", "pw");
    driver.tap("btnLogin");
    ASSERT_EQ(account.whats(), std::vector<std::string>{"getQuarnSN"});
    EXPECT_EQ(account.calls[0].id + account.calls[0].pw, "mepw");
    // A nonzero answer alerts and keeps the screen. The same completion answered 0 then reports
    // once, after the dismissal.
    finishCall(0, answer<QSGetQuarnSNResult>(3));
    EXPECT_EQ(alertTexts(), std::vector<std::string>{"Notice/text 3/OK"});
    driver.pressAlertButton(0);
    finishCall(0, answer<QSGetQuarnSNResult>(0));
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0]->errorCode, 0);
    EXPECT_FALSE(shownAtOutcome[0]);

    // Without a completion a lookup just closes; closing reports nothing.
    for (bool viaClose : {false, true}) {
        auto bare = QSGetQuarnSNViewController::initWithCompleteBlock(nullptr);
        driver.root()->presentViewController(bare, false, nullptr);
        driver.advance(0);
        if (viaClose) {
            auto closing = QSGetQuarnSNViewController::initWithCompleteBlock(recorder());
            // The bare screen is removed first, so the closing screen is presented on the root and
            // its Close button is the one tapped.
            driver.root()->dismissViewController(false, nullptr);
            driver.advance(0);
            driver.root()->presentViewController(closing, false, nullptr);
            driver.advance(0);
            driver.tap("btnClose");
        } else {
            driver.type("tfID", "a");
            driver.type("tfPW", "b");
            driver.tap("btnLogin");
            // back() is the lookup the tap just sent.
            account.calls.back().done(answer<QSGetQuarnSNResult>(0));
        }
        driver.advance(1);
        EXPECT_EQ(driver.root()->presentedViewController(), nullptr);
        EXPECT_EQ(outcomes.size(), 1u);
    }
}

TEST_F(LoginScreens, FindAccountSheet)
{
    auto screen = QSGetQuarnSNViewController::initWithCompleteBlock(recorder());
    driver.root()->presentViewController(screen, false, nullptr);
    driver.advance(0);
    const struct
    {
        int index;
        const char* path; // null: nothing opens
    } cases[] = {{0, nullptr}, {1, "/mobile/find/findid.aspx?pagetype=2"}, {2, "/mobile/find/findpwd.aspx?pagetype=2"}};
    for (const auto& c : cases) {
        account.loaded.clear();
        // Captures stderr around the choice, because the pressed index is expected to be logged.
        testing::internal::CaptureStderr();
        driver.tap("btnSearchIDPW");
        EXPECT_EQ(alertTexts(), std::vector<std::string>{"Find your Account//Cancel/Find ID/Find Password"});
        driver.pressAlertButton(c.index);
        driver.advance(1);
        EXPECT_NE(testing::internal::GetCapturedStderr().find(std::to_string(c.index)), std::string::npos);
        auto* shown = dynamic_cast<QVJoinWebViewController*>(screen->presentedViewController());
        if (!c.path) {
            EXPECT_EQ(shown, nullptr);
            continue;
        }
        ASSERT_NE(shown, nullptr) << c.index;
        // The web screen is presented bare, without a navigation controller, and is loaded exactly
        // once through loadQVJoinWebView.
        EXPECT_EQ(shown->navigationController(), nullptr);
        ASSERT_EQ(account.loaded.size(), 1u);
        EXPECT_EQ(account.loaded[0].get(), shown);
        const std::optional<std::string>& url = c.index == 1 ? shown->searchIDURL : shown->searchPWURL;
        ASSERT_TRUE(url);
        EXPECT_EQ(*url, QSConfig::get().memberSiteBase + c.path);
        EXPECT_EQ(url->rfind("https://", 0), 0u);
        // Closed and advanced so the next round taps on the serial screen with nothing over it.
        shown->close();
        driver.advance(1);
    }
    EXPECT_TRUE(outcomes.empty());
}

// ---- join screens

TEST_F(LoginScreens, JoinScreenCloses)
{
    // In a navigation controller over another screen: popped, then reported.
    auto chooser = present(QVJoinSelectViewController::initWithNibName("QVJoinSelectViewController"));
    // Pushing loads the page at once, with no clock step. Closing a pushed screen logs "closed"
    // immediately and pops it, leaving only the chooser.
    auto join = QVJoinWebViewController::initWithAppCrypt("c");
    chooser->navigationController()->pushViewController(join, false);
    EXPECT_EQ(account.log, std::vector<std::string>{"load"});
    join->close();
    EXPECT_EQ(account.log, (std::vector<std::string>{"load", "closed"}));
    EXPECT_EQ(chooser->navigationController()->viewControllers().size(), 1u);

    // Alone: dismissed, and reported once the dismissal is over.
    account.log.clear();
    // Presented alone through the flow, close only starts a dismissal. "closed" appears after the
    // next step, once nothing is presented on the chooser.
    auto alone = QVJoinWebViewController::initWithSearchPW();
    qsPresentKitFlow(*chooser, alone);
    driver.advance(1);
    alone->close();
    EXPECT_EQ(account.log, std::vector<std::string>{"load"});
    driver.advance(1);
    EXPECT_EQ(account.log, (std::vector<std::string>{"load", "closed"}));
    EXPECT_EQ(chooser->presentedViewController(), nullptr);
}

TEST_F(LoginScreens, JoinChooserTextsAndEmailJoin)
{
    auto chooser = present(QVJoinSelectViewController::initWithNibName("QVJoinSelectViewController"));
    EXPECT_EQ(chooser->outlet<kitui::Label>("lblQVJoinText")->text(), "Sign Up");
    auto* info = chooser->outlet<kitui::Label>("lblGPlusInfoText");
    EXPECT_EQ(info->text(), "You can join quickly without email confirmation when using G+.");
    // The info label is sized to its text measured in bold 15 at its own width, and it must be
    // taller than 18.75.
    EXPECT_EQ(info->frame().height,
              QSUIUtil::sizeWithText(info->text(), kitui::Font::boldSystem(15), {info->frame().width, 9999}).height);
    EXPECT_GT(info->frame().height, 18.75f) << "wraps";
    EXPECT_EQ(chooser->outlet<kitui::Button>("btnGPlus")->title(), "Google Account Sign Up");
    EXPECT_EQ(chooser->outlet<kitui::Button>("btnEmail")->title(), "Standard Sign Up");
    EXPECT_EQ(chooser->outlet<kitui::Button>("btnEmail")->titleLabel()->numberOfLines(), 0);
    // Standard sign-up opens a web page through the account with the chooser as parent. The label
    // is "web <title> <url>", and the url's last 22 characters must be the join path.
    driver.tap("btnEmail");
    ASSERT_EQ(account.calls.size(), 1u);
    EXPECT_EQ(account.calls[0].parent, chooser);
    const std::string what = account.calls[0].what;
    EXPECT_NE(what.find("회원가입 "), std::string::npos) << what;
    EXPECT_EQ(what.substr(what.size() - 22), "/mobile/join/join.aspx") << what;
}

TEST_F(LoginScreens, UnconfiguredGoogleJoinFailsAtOnce)
{
    auto chooser = present(QVJoinSelectViewController::initWithNibName("QVJoinSelectViewController"));
    // No sign-in maker is set here, so the tap alerts failure at once, with no clock step and no
    // push.
    driver.tap("btnGPlus");
    EXPECT_EQ(alertTexts(), std::vector<std::string>{"Notice/Login failed/OK"});
    EXPECT_EQ(chooser->navigationController()->viewControllers().size(), 1u);
    EXPECT_NE(driver.root()->presentedViewController(), nullptr);
}

// A sign-in that answers as the test says, at the next clock step.
struct ScriptedGoogle : QVJoinGoogleAuth
{
    // A null value means success. Each case sets all three fields before tapping.
    std::optional<std::string> signInError;
    std::string body;
    std::optional<std::string> fetchError;
    void signIn(SignInDone done) override
    {
        // Both answers are scheduled with delay 0, so they arrive on the next clock step and not
        // inside the call. Capturing `this` requires the test to hold the object until those steps
        // have run.
        kitui::clock().schedule(0, [this, done] { done(signInError); });
    }
    void fetchProfile(ProfileDone done) override
    {
        kitui::clock().schedule(0, [this, done] { done(body, fetchError); });
    }
};

TEST_F(LoginScreens, GoogleJoinProfile)
{
    auto google = std::make_shared<ScriptedGoogle>();
    // The maker always returns this one object, so the chooser's auth() can be compared with it.
    QVJoinGoogleAuth::setMaker([google] { return google; });
    const struct
    {
        const char* signInError;
        const char* body;
        const char* fetchError;
        const char* email; // null: "Login failed"
        const char* name;
    } cases[] = {
        {nullptr, R"({"emails":[{"value":"e@x"}],"displayName":"N"})", nullptr, "e@x", "N"},
        {nullptr, R"({"emails":[{"value":"e@x"},{"value":"f@x"}]})", nullptr, "e@x", ""},
        {nullptr, R"({"emails":"e@x","displayName":"N"})", nullptr, "", "N"},
        {nullptr, R"({"emails":[],"displayName":7})", nullptr, "", ""},
        {nullptr, R"({"emails":[null,{"value":"f@x"}],"id":"1"})", nullptr, "", ""},
        {nullptr, R"({"emails":[{"value":4}],"id":"1"})", nullptr, "", ""},
        {nullptr, "{}", nullptr, nullptr, nullptr},
        {nullptr, "[1]", nullptr, nullptr, nullptr},
        {nullptr, "not json", nullptr, nullptr, nullptr},
        {nullptr, R"({"id":"1"})", "HTTP 500", nullptr, nullptr},
        {"denied", R"({"id":"1"})", nullptr, nullptr, nullptr},
    };
    // The email is taken from the first "emails" entry only, and only when that entry is an object
    // whose "value" is a string. The name comes from a string "displayName". Missing or
    // wrong-typed values give "". "{}", a non-object body, unparsable text, a fetch error or a
    // sign-in error each end in "Login failed" with nothing pushed.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        google->signInError = c.signInError ? std::optional<std::string>(c.signInError) : std::nullopt;
        google->body = c.body;
        google->fetchError = c.fetchError ? std::optional<std::string>(c.fetchError) : std::nullopt;
        account.log.clear();
        auto chooser = present(QVJoinSelectViewController::initWithNibName("QVJoinSelectViewController"));
        // The profile's email must never appear in what the flow logs.
        testing::internal::CaptureStderr();
        driver.tap("btnGPlus");
        driver.advance(1);
        const std::string logged = testing::internal::GetCapturedStderr();
        EXPECT_EQ(logged.find("e@x"), std::string::npos) << logged;
        EXPECT_EQ(chooser->auth(), google);
        const auto& stack = chooser->navigationController()->viewControllers();
        if (!c.email) {
            EXPECT_EQ(alertTexts(), std::vector<std::string>{"Notice/Login failed/OK"});
            EXPECT_EQ(stack.size(), 1u);
            driver.pressAlertButton(0);
        } else {
            EXPECT_TRUE(driver.alerts().empty());
            ASSERT_EQ(stack.size(), 2u);
            auto* join = dynamic_cast<QVJoinWebViewController*>(stack[1].get());
            ASSERT_NE(join, nullptr);
            EXPECT_EQ(join->email, c.email);
            EXPECT_EQ(join->nickname, c.name);
            EXPECT_EQ(join->birtyday, "");
            EXPECT_FALSE(join->appCrypt || join->searchIDURL || join->authURL);
        }
        // The loading view shows from the sign-in's end to the profile's.
        EXPECT_EQ(account.log.front(), "hide");
        // Exactly one "show" appears. The log ends with "load" once the join page is pushed, or
        // with "hide" on failure.
        EXPECT_EQ(std::count(account.log.begin(), account.log.end(), "show"), 1);
        EXPECT_EQ(account.log.back(), c.email ? "load" : "hide");
        chooser->dismissViewController(false, nullptr);
        driver.advance(1);
    }
    // Cleared so no maker stays set after this test.
    QVJoinGoogleAuth::setMaker(nullptr);
}

// ---- list form

TEST_F(LoginScreens, ListLayout)
{
    const struct
    {
        size_t n;
        bool centred; // 194 high and centred; else as loaded
        float headerY;
        float tableHeight;
    } cases[] = {{2, true, 30, 108}, {3, false, 50, 162}, {5, false, 30, 270}, {6, false, 30, 270}};
    const std::vector<std::string> all = {"QuarnCom", "FaceBook", "GooglePlus", "NaverCh", "Guest", "Guest"};
    for (const auto& c : cases) {
        // Built without presenting; the layout is read straight from its view.
        auto screen = QSLoginSelectViewController::initWithNibName(
            "QSLoginSelectViewController", std::vector<std::string>(all.begin(), all.begin() + c.n), recorder());
        auto* content = screen->view()->viewWithName("contentView");
        auto* header = screen->outlet<kitui::Label>("lblHeaderText");
        auto* table = screen->outlet<kitui::TableView>("loginSelectTable");
        EXPECT_EQ(header->text(), "Start with");
        if (c.centred)
            EXPECT_EQ(content->frame(), (Rect{20, 143, 280, 194}));
        else
            EXPECT_EQ(content->frame(), (Rect{20, 60, 280, 360})) << c.n;
        EXPECT_EQ(header->frame().y, c.headerY) << c.n;
        EXPECT_EQ(table->frame().height, c.tableHeight) << c.n;
        // The table starts 5 points below the header.
        EXPECT_EQ(table->frame().y, c.headerY + header->frame().height + 5) << c.n;
        ASSERT_EQ(table->numberOfRows(), static_cast<int>(c.n));
        EXPECT_EQ(table->cellForRow(1)->frame(), (Rect{0, 54, table->frame().width, 54}));
    }
}

TEST_F(LoginScreens, ListCells)
{
    const struct
    {
        const char* item;
        const char* title;
        const char* normal;
        const char* selected;
    } cases[] = {
        {"QuarnCom", "Quarn", "btn_log01_n", "btn_log01_t"}, {"FaceBook", "Facebook", "btn_log02_n", "btn_log02_t"},
        {"GooglePlus", "Google+", "btn_log04_n", "btn_log04_t"}, {"Guest", "Start as Guest", "btn_log03_n", "btn_log03_t"},
        {"NaverCh", "Naver", "btn_naver_n", "btn_naver_t"},     {"Twitter", "", "", ""},
    };
    // Each name sets the title and the normal and selected images. An unknown name such as
    // "Twitter" leaves all three empty, and the frames do not depend on the name.
    for (const auto& c : cases) {
        QSLoginItemCell cell("LoginSelectCell");
        cell.setName(c.item);
        EXPECT_EQ(cell.name(), c.item);
        EXPECT_EQ(cell.lblTitle->text(), c.title);
        EXPECT_EQ(cell.bgImgView->image(), c.normal);
        EXPECT_EQ(cell.bgSelImgView->image(), c.selected);
        EXPECT_EQ(cell.lblTitle->frame(), (Rect{60, 0, 208, 44}));
        EXPECT_EQ(cell.bgImgView->frame(), (Rect{0, 0, 248, 44}));
    }
}

TEST_F(LoginScreens, ListActions)
{
    // FaceBook, GooglePlus, NaverCh and Guest send types 101, 103, 3 and 9999. The "Bogus" row
    // takes the tap but sends nothing, so only four calls are recorded.
    auto screen = present(QSLoginSelectViewController::initWithNibName(
        "QSLoginSelectViewController", {"FaceBook", "GooglePlus", "NaverCh", "Guest", "Bogus"}, recorder()));
    auto* table = screen->outlet<kitui::TableView>("loginSelectTable");
    for (int row = 0; row < 5; ++row)
        EXPECT_TRUE(driver.tap(table->cellForRow(row)));
    EXPECT_EQ(account.whats(), (std::vector<std::string>{"loginWithType 101", "loginWithType 103",
                                                         "loginWithType 3", "loginWithType 9999"}));
    EXPECT_EQ(account.log, std::vector<std::string>{"show"});
    EXPECT_EQ(account.calls[0].parent, screen);
    // The standard handler: 1202 resolves, other errors alert, 0 ends.
    finishCall(3, answer(1202));
    EXPECT_EQ(account.calls.back().what, "resolve");
    finishCall(1, answer(77));
    EXPECT_EQ(alertTexts(), std::vector<std::string>{"Notice/text 77/OK"});
    driver.pressAlertButton(0);
    EXPECT_TRUE(outcomes.empty());
    finishCall(4, answer(0));
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0]->errorCode, 0);
    EXPECT_FALSE(shownAtOutcome[0]);
}

TEST_F(LoginScreens, ChoiceScreensOpenTheMakerLoginOverThemselves)
{
    for (bool grid : {false, true}) {
        SCOPED_TRACE(grid ? "grid" : "list");
        outcomes.clear();
        shownAtOutcome.clear();
        account.calls.clear();
        const std::shared_ptr<QSLoginChoiceScreen> screen = presentChoice(grid);
        EXPECT_TRUE(chooseMakerAccount(*screen, grid));
        // The choice screen presents over its current context. The form arrives inside a
        // QSNavigationController presented from the choice's navigation controller, and that flow
        // holds no completion of its own.
        EXPECT_EQ(screen->modalPresentationStyle(), kitui::ModalPresentationStyle::CurrentContext);
        auto* flow = dynamic_cast<QSNavigationController*>(screen->navigationController()->presentedViewController());
        ASSERT_NE(flow, nullptr);
        EXPECT_FALSE(flow->hasCompleteBlock());
        EXPECT_NE(dynamic_cast<QSLoginViewController*>(flow->topViewController()), nullptr);

        // Closed: the choice screen's result alert; it stays.
        driver.tap("btnClose");
        driver.advance(1);
        EXPECT_EQ(alertTexts(), std::vector<std::string>{"Notice/Login cancel/OK"});
        driver.pressAlertButton(0);
        EXPECT_EQ(screen->navigationController()->presentedViewController(), nullptr);
        EXPECT_TRUE(outcomes.empty());

        // Signed in: both flows go, then the choice screen's caller hears.
        EXPECT_TRUE(chooseMakerAccount(*screen, grid));
        driver.type("tfID", "me");
        driver.type("tfPW", "pw");
        driver.tap("btnLogin");
        ASSERT_EQ(account.whats(), std::vector<std::string>{"QVLogin"});
        // Tag 3 travels through to the choice's caller. The extra step lets both dismissals finish
        // before the report arrives.
        finishCall(0, answer(0, 3));
        driver.advance(1);
        ASSERT_EQ(outcomes.size(), 1u);
        EXPECT_EQ(outcomes[0]->requestTag, 3);
        EXPECT_FALSE(shownAtOutcome[0]);
    }
}

// A sign-in through the choice screens that the kit could not complete
// (the session not stored, the verification's value missing from its
// answer) shows why, and the game hears that failure when the player closes
// the screens, not a cancel: from the maker form over either choice screen
// (closing the form, then the choice), the form's verification step, and the
// grid's guest.
TEST_F(LoginScreens, ClosingAfterTheKitsOwnFailureReportsIt)
{
    const std::string stored = "The session could not be saved: No space left on device";
    for (bool grid : {false, true}) {
        SCOPED_TRACE(grid ? "grid" : "list");
        outcomes.clear();
        account.calls.clear();
        const std::shared_ptr<QSLoginChoiceScreen> screen = presentChoice(grid);
        ASSERT_TRUE(chooseMakerAccount(*screen, grid));
        driver.type("tfID", "me");
        driver.type("tfPW", "pw");
        driver.tap("btnLogin");
        // Code 10013 carries its own text. The form shows it, closing the form shows it again on
        // the choice screen, and only closing the choice reports 10013 in place of a cancel.
        finishCall(0, qs_makeResult<QSLoginResult>(10013, stored, stored, 0));
        EXPECT_EQ(alertTexts(), std::vector<std::string>{"Notice/" + stored + "/OK"});
        driver.pressAlertButton(0);
        driver.tap("btnClose"); // the form's
        driver.advance(1);
        EXPECT_EQ(alertTexts(), std::vector<std::string>{"Notice/" + stored + "/OK"});
        driver.pressAlertButton(0);
        EXPECT_TRUE(outcomes.empty());
        driver.tap("btnClose"); // the choice's
        driver.advance(1);
        ASSERT_EQ(outcomes.size(), 1u);
        EXPECT_EQ(outcomes[0]->errorCode, 10013);
        EXPECT_EQ(outcomes[0]->errorText, stored);
    }

    // The verification step's value missing from its answer.
    outcomes.clear();
    account.calls.clear();
    auto form = present(QSLoginViewController::initWithCompleteBlock(recorder()));
    driver.type("tfID", "me");
    driver.type("tfPW", "pw");
    form->login();
    finishCall(0, answer(2012));
    driver.pressAlertButton(1);
    finishCall(1, answer<QSResult>(10003));
    driver.pressAlertButton(0);
    driver.tap("btnClose");
    driver.advance(1);
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0]->errorCode, 10003);
    EXPECT_EQ(outcomes[0]->errorText, "text 10003");

    // The grid's guest.
    outcomes.clear();
    account.calls.clear();
    // Guest is the grid's only icon, tag 0. The failure's tag 9999 is kept in the report made on
    // close.
    auto guests = present(QSLoginATypeSelectViewController::initWithNibName("QSLoginATypeSelectViewController",
                                                                             {"Guest"}, recorder()));
    driver.tap(icon(guests.get(), 0));
    finishCall(0, qs_makeResult<QSLoginResult>(10013, stored, stored, 9999));
    driver.pressAlertButton(0);
    driver.tap("btnClose");
    driver.advance(1);
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0]->errorCode, 10013);
    EXPECT_EQ(outcomes[0]->requestTag, 9999);
}

TEST_F(LoginScreens, ListCloseCancelsWithALoginResult)
{
    // The list's cancel is a QSLoginResult with tag 9000. The maker form reports tag 0, and the
    // grid reports a plain QSResult.
    present(QSLoginSelectViewController::initWithNibName("QSLoginSelectViewController", {"Guest", "FaceBook"},
                                                         recorder()));
    driver.tap("btnClose");
    driver.advance(1);
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_NE(std::dynamic_pointer_cast<QSLoginResult>(outcomes[0]), nullptr);
    EXPECT_EQ(outcomes[0]->errorCode, 10006);
    EXPECT_EQ(outcomes[0]->errorText, "Login cancel");
    EXPECT_EQ(outcomes[0]->requestTag, 9000);
    EXPECT_FALSE(shownAtOutcome[0]);
}

// ---- icon form

const std::vector<std::string> kSeven = {"FaceBook", "GooglePlus", "Twitter", "QuarnCom", "Naver", "Email", "Guest"};

class IconGrid : public LoginScreens
{
protected:
    // Presents the first `count` entries of kSeven, with recorder() as both the screen's
    // completion and the flow's. CloseCancelsWithAPlainResult checks that the two together still
    // report only once.
    std::shared_ptr<QSLoginATypeSelectViewController> grid(size_t count)
    {
        return present(QSLoginATypeSelectViewController::initWithNibName(
                           "QSLoginATypeSelectViewController",
                           std::vector<std::string>(kSeven.begin(), kSeven.begin() + count), recorder()),
                       recorder());
    }

    static std::vector<Rect> rowFrames(kitui::View* container)
    {
        std::vector<Rect> out;
        for (const auto& row : container->subviews())
            out.push_back(row->frame());
        return out;
    }

    static std::vector<int> tags(kitui::View* view)
    {
        std::vector<int> out;
        for (const auto& sub : view->subviews()) {
            if (dynamic_cast<kitui::Button*>(sub.get()))
                out.push_back(sub->tag());
            for (int t : tags(sub.get()))
                out.push_back(t);
        }
        return out;
    }

    static std::vector<kitui::View*> captions(kitui::ViewController& screen)
    {
        std::vector<kitui::View*> out;
        for (const auto& sub : screen.view()->subviews())
            if (sub->tag() == 1001)
                out.push_back(sub.get());
        return out;
    }
};

TEST_F(IconGrid, PortraitLayout)
{
    // Icons are 70 wide with 12 between them, so three make 234, and rows sit 82 apart. Four icons
    // use two per line: 152 = 2·70 + 12, and x = (320 − 152) / 2 = 84. Five icons take two rows,
    // 152 high, so y = (480 − 152) / 2 = 164, and the short second row sits at (234 − 152) / 2 =
    // 41.
    const struct
    {
        size_t count;
        Rect container;
        std::vector<Rect> rows;
    } cases[] = {
        {5, {43, 164, 234, 152}, {{0, 0, 234, 70}, {41, 82, 152, 70}}},
        {4, {84, 164, 152, 152}, {{0, 0, 152, 70}, {0, 82, 152, 70}}},
        {7, {43, 123, 234, 234}, {{0, 0, 234, 70}, {0, 82, 234, 70}, {0, 164, 70, 70}}},
        {3, {43, 205, 234, 70}, {{0, 0, 234, 70}}},
        {1, {125, 205, 70, 70}, {{0, 0, 70, 70}}},
        {0, {160, 205, 0, 70}, {{0, 0, 0, 70}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.count);
        auto screen = grid(c.count);
        EXPECT_EQ(screen->outlet<kitui::Label>("titleLabel")->text(), "Log in");
        EXPECT_FALSE(screen->isCurrentLandScape());
        EXPECT_EQ(screen->defaultImageCountPerLine(), c.count == 4 ? 2 : 3);
        auto* container = screen->accounTypeIconLayout();
        EXPECT_EQ(container->frame(), c.container);
        EXPECT_EQ(rowFrames(container), c.rows);
        std::vector<int> want;
        for (int i = 0; i < static_cast<int>(c.count); ++i)
            want.push_back(i);
        EXPECT_EQ(tags(container), want);
        const auto caption = captions(*screen);
        ASSERT_EQ(caption.size(), 1u);
        auto* label = dynamic_cast<kitui::Label*>(caption[0]);
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->text(), "Select the way to start");
        const float h = QSUIUtil::sizeWithText(label->text(), kitui::Font::boldSystem(15), {300, 9999}).height;
        // The caption sits 31 below the container, 10 in from the left and 300 wide, as high as
        // its measured text.
        EXPECT_EQ(label->frame(), (Rect{10, c.container.y + c.container.height + 31, 300, h}));
        EXPECT_EQ(label->font(), kitui::Font::boldSystem(15));
        EXPECT_EQ(label->alignment(), kitui::TextAlignment::Center);
        EXPECT_EQ(label->numberOfLines(), 0);
        EXPECT_EQ(label->textColor(), (kitui::Color{161 / 255.0f, 161 / 255.0f, 161 / 255.0f, 1}));
        screen->dismissViewController(false, nullptr);
        driver.advance(1);
    }
    // The caption of five icons sits at y 347.
    EXPECT_EQ(164 + 152 + 31, 347);
}

TEST_F(IconGrid, IconsCarryTheirImages)
{
    auto screen = grid(7);
    // Images follow kSeven's order. The normal and highlighted states use the same image, and each
    // icon is 70 wide.
    const std::vector<std::string> images = {"btn_account_facebook", "btn_account_google", "btn_account_twitter",
                                             "btn_account_quarn",    "btn_account_naver",  "btn_account_email",
                                             "btn_account_guest"};
    EXPECT_EQ(screen->accountTypeImgList(), images);
    for (int i = 0; i < 7; ++i) {
        auto* button = icon(screen.get(), i);
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->backgroundImage(kitui::StateNormal), images[static_cast<size_t>(i)]);
        EXPECT_EQ(button->backgroundImage(kitui::StateHighlighted), images[static_cast<size_t>(i)]);
        EXPECT_EQ(button->frame().width, 70);
    }
}

TEST_F(IconGrid, RotationRedrawsOncePerFamily)
{
    // Portrait 320 x 480: each change of family redraws once.
    auto screen = grid(5);
    // A redrawn caption is a new label, without the old one's mark.
    captions(*screen)[0]->setName("drawn");
    const struct
    {
        InterfaceOrientation to;
        bool redraws;
        // Upside-down stays in the portrait family and right stays in the landscape one, so
        // neither redraws. Landscape puts five icons in one row: 5·70 + 4·15 = 410, x = (480 −
        // 410) / 2 = 35, and y = (320 − 70) / 2 = 125.
        Rect container;
    } steps[] = {
        {eInterfacePortraitUpsideDown, false, {43, 164, 234, 152}},
        {eInterfaceLandscapeLeft, true, {35, 125, 410, 70}},
        {eInterfaceLandscapeRight, false, {35, 125, 410, 70}},
        {eInterfacePortrait, true, {43, 164, 234, 152}},
    };
    for (const auto& s : steps) {
        screen->willRotateToInterfaceOrientation(s.to);
        ASSERT_EQ(captions(*screen).size(), 1u);
        EXPECT_EQ(captions(*screen)[0]->name() != "drawn", s.redraws) << s.to;
        // Re-marked after every step, so each step is compared with the label that is current.
        captions(*screen)[0]->setName("drawn");
        EXPECT_EQ(screen->accounTypeIconLayout()->frame(), s.container);
        EXPECT_EQ(tags(screen->accounTypeIconLayout()), (std::vector<int>{0, 1, 2, 3, 4}));
    }
    // Appearing again does not redraw the caption.
    screen->viewWillAppear();
    EXPECT_EQ(captions(*screen)[0]->name(), "drawn");
}

// Landscape 480 x 320: one row, centred.
class LandscapeGrid : public KitTest
{
protected:
    // A driver sized for landscape. No recorder is present, so the grid is built without a
    // completion.
    kitui::TestDriver driver{{480, 320}};
    LoginAccount account;
};

TEST_F(LandscapeGrid, OneRow)
{
    auto screen = QSLoginATypeSelectViewController::initWithNibName(
        "QSLoginATypeSelectViewController", std::vector<std::string>(kSeven.begin(), kSeven.begin() + 5), nullptr);
    qsPresentKitFlow(*driver.root(), screen);
    driver.advance(1);
    EXPECT_TRUE(screen->isCurrentLandScape());
    EXPECT_EQ(screen->accounTypeIconLayout()->frame(), (Rect{35, 125, 410, 70}));
    std::vector<Rect> icons;
    std::vector<int> tags;
    for (const auto& icon : screen->accounTypeIconLayout()->subviews()) {
        icons.push_back(icon->frame());
        tags.push_back(icon->tag());
    }
    // Icons sit 85 apart, which is 70 plus a 15 gap, and keep tags 0 to 4 in order.
    EXPECT_EQ(icons, (std::vector<Rect>{{0, 0, 70, 70}, {85, 0, 70, 70}, {170, 0, 70, 70}, {255, 0, 70, 70},
                                        {340, 0, 70, 70}}));
    EXPECT_EQ(tags, (std::vector<int>{0, 1, 2, 3, 4}));
    auto* caption = screen->view()->viewWithTag(1001);
    ASSERT_NE(caption, nullptr);
    EXPECT_EQ(caption->frame().y, 221);
    EXPECT_EQ(caption->frame().x, 10);
    // The caption spans the screen less 10 on each side: 480 − 20 = 460.
    EXPECT_EQ(caption->frame().width, 460);
}

TEST_F(IconGrid, DisabledLoginTypes)
{
    const struct
    {
        nlohmann::json stored;
        std::vector<std::string> removed;
    } cases[] = {
        {"[]", {}},
        {"x", {}},
        {"not json", {}},
        {"{\"a\":4}", {}},
        {"{\"4\":4}", {}},
        {"[4]", {"Email"}},
        {"[1,101]", {"QuarnCom", "FaceBook"}},
        {"[104]", {}},
        {"[\"4\"]", {"Email"}},
        {"[null,4]", {"Email"}},
        {"[[4],{\"b\":4},null]", {}},
        {"[\" 102x\", 103.9, 9999]", {"Twitter", "GooglePlus", "Guest"}},
        {"[1e300, -5, \"\"]", {}},
        {nlohmann::json::array({4}), {}},
        {std::string(100000, '[') + std::string(100000, ']'), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored.dump().substr(0, 40));
        UserDefaults::standardUserDefaults().setObject("disableLoginTypes", c.stored);
        // Built without presenting. loginItems keeps the surviving names in kSeven order.
        auto screen = QSLoginATypeSelectViewController::initWithNibName("QSLoginATypeSelectViewController", kSeven,
                                                                         recorder());
        std::vector<std::string> want;
        for (const auto& item : kSeven)
            if (std::find(c.removed.begin(), c.removed.end(), item) == c.removed.end())
                want.push_back(item);
        EXPECT_EQ(screen->loginItems(), want);
    }
}

TEST_F(IconGrid, Actions)
{
    auto screen = grid(7);
    // Icons 0, 1, 2 and 4 send FaceBook 101, GooglePlus 103, Twitter 102 and Naver 104, with no
    // loading view.
    for (int tag : {0, 1, 2, 4})
        EXPECT_TRUE(driver.tap(icon(screen.get(), tag)));
    EXPECT_EQ(account.whats(), (std::vector<std::string>{"loginWithType 101", "loginWithType 103",
                                                         "loginWithType 102", "loginWithType 104"}));
    EXPECT_EQ(account.calls[0].parent, screen);
    EXPECT_TRUE(account.log.empty());
    // Only buttons in range act.
    kitui::View plain;
    // A view that is not a button, and a button tagged 7 (one past the seventh icon), are both
    // ignored.
    screen->onAccountTypeClick(&plain);
    kitui::Button stray;
    stray.setTag(7);
    screen->onAccountTypeClick(&stray);
    EXPECT_EQ(account.calls.size(), 4u);

    // The e-mail check screen is pushed with the handler and entry path.
    driver.tap(icon(screen.get(), 5));
    driver.advance(1);
    auto* check = dynamic_cast<QSEmailLoginCheckViewController*>(screen->navigationController()->topViewController());
    ASSERT_NE(check, nullptr);
    EXPECT_STREQ(check->entryPath, "loginSelectView");
    // The check screen's completion is the grid's own handler. It is still called after the screen
    // is popped, and 1202 then adds "resolve".
    const QSCompleteBlock handler = check->completeBlock();
    screen->navigationController()->popViewController(false);
    // Its outcome is the grid's standard handling: 1202 resolves.
    handler(answer(1202));
    EXPECT_EQ(account.calls.back().what, "resolve");

    // Guest: the loading view, then any error alerts; 0 ends the flow.
    driver.tap(icon(screen.get(), 6));
    EXPECT_EQ(account.log, std::vector<std::string>{"show"});
    const size_t guest = account.calls.size() - 1;
    EXPECT_EQ(account.calls[guest].type, 9999);
    // On the guest path 1301, 1202 and 5 each only alert, with no resolve added. Answering 0 then
    // ends the flow after dismissal.
    for (int32_t code : {1301, 1202, 5}) {
        finishCall(guest, answer(code));
        EXPECT_EQ(alertTexts(), std::vector<std::string>{"Notice/text " + std::to_string(code) + "/OK"});
        driver.pressAlertButton(0);
    }
    EXPECT_EQ(account.calls.size(), guest + 1) << "no resolution step";
    EXPECT_TRUE(outcomes.empty());
    finishCall(guest, answer(0));
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0]->errorCode, 0);
    EXPECT_FALSE(shownAtOutcome[0]);
}

TEST_F(IconGrid, CloseCancelsWithAPlainResult)
{
    grid(2);
    driver.tap("btnClose");
    driver.advance(1);
    ASSERT_EQ(outcomes.size(), 1u) << "reported once, though the flow holds the completion too";
    // The grid's cancel is a plain QSResult, not a QSLoginResult: code 10006 with tag 9000.
    EXPECT_EQ(std::dynamic_pointer_cast<QSLoginResult>(outcomes[0]), nullptr);
    EXPECT_EQ(outcomes[0]->errorCode, 10006);
    EXPECT_EQ(outcomes[0]->errorDetail, "Login cancel");
    EXPECT_EQ(outcomes[0]->requestTag, 9000);
    EXPECT_FALSE(shownAtOutcome[0]);
}

} // namespace
