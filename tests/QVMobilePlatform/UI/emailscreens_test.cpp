/*
 * Tests the e-mail login screens: the address check, login, sign-up, password reset and reset
 * success screens. The EmailScreens fixture presents a screen as a kit flow whose completion
 * appends the flow's result to outcomes and records whether the stack was already gone; screens
 * given their own complete block append to own. A recording account logs each request by name, and
 * the test answers it later; alerts go to the headless dialog presenter, which cases reset. Tests
 * act on a screen, answer the pending request, then call finish so that dismissals and reports run
 * before checking them.
 */
#include "kittest.h"
#include "screenaccount.h"

#include "qsaprefctl.h"
#include "qsconfig.h"
#include "qsemailloginviewcontroller.h"
#include "qsemailresetpasswordviewcontroller.h"
#include "qslocale.h"
#include "qsnavigationcontroller.h"
#include "qsresource.h"
#include "qsviewcontrolleraddition.h"
#include "uinotification.h"
#include "uitestdriver.h"

namespace {

// Builds an address-check answer with the given code, the text "check says N" and the isRegistered
// flag that decides between the login and sign-up screens.
std::shared_ptr<QSResult> checkAnswer(int32_t code, int registered)
{
    auto result = std::make_shared<QSCheckEmailAccountRegisteredResult>();
    result->errorCode = code;
    result->errorText = "check says " + std::to_string(code);
    result->result = std::make_shared<QSCheckEmailAccountRegisteredResultSet>();
    result->result->isRegistered = registered;
    return result;
}

// Builds a login result with the code, the text "server says N", the detail "detail" and an
// optional request tag.
std::shared_ptr<QSResult> answer(int32_t code, int32_t tag = 0)
{
    return qs_makeResult<QSLoginResult>(code, "server says " + std::to_string(code), "detail", tag);
}

// Five characters long, which the login layout's width check relies on.
const std::string kAddress = "a@b.c";

class EmailScreens : public KitTest
{
protected:
    // Kit presentation with the flow's completion, as the account opens it.
    std::shared_ptr<QSNavigationController> open(const std::shared_ptr<kitui::ViewController>& screen)
    {
        // goneAtReport is true when nothing is presented over the root at the moment of the
        // report, so tests can check that the report comes after the flow is dismissed.
        nav = qsPresentKitFlow(*driver.root(), screen, [this](std::shared_ptr<QSResult> r) {
            outcomes.push_back(r);
            goneAtReport = driver.root()->presentedViewController() == nullptr;
        });
        driver.advance(1);
        return nav;
    }
    // The check screen's own complete block records into own, apart from the flow's outcomes.
    std::shared_ptr<QSEmailLoginCheckViewController> openCheck(std::optional<std::string> mode = std::nullopt)
    {
        auto check = QSEmailLoginCheckViewController::initWithMode(
            mode, [this](std::shared_ptr<QSResult> r) { own.push_back(r); });
        open(check);
        return check;
    }
    // The entry path is set before presenting, so the login screen can read it in its handlers.
    std::shared_ptr<QSEmailLoginViewController> openLogin(std::optional<std::string> mode = std::nullopt,
                                                          const char* entryPath = nullptr)
    {
        auto login = QSEmailLoginViewController::initWithMode(
            mode, kAddress, [this](std::shared_ptr<QSResult> r) { own.push_back(r); });
        login->entryPath = entryPath;
        open(login);
        return login;
    }
    kitui::ViewController* top() const { return nav->topViewController(); }
    // Dereferences the label found by name, so it needs a messageArea label on screen.
    std::string message() const { return driver.find<kitui::Label>("messageArea")->text(); }
    // One driver step, enough for queued dismissals and the reports that follow them.
    void finish() { driver.advance(1); }

    kitui::TestDriver driver;
    ScreenAccount account;
    std::shared_ptr<QSNavigationController> nav;
    std::vector<std::shared_ptr<QSResult>> outcomes, own;
    bool goneAtReport = false;
};

TEST_F(EmailScreens, CheckScreenFieldAndButton)
{
    // Nothing stored: an empty field and a disabled button.
    auto check = openCheck();
    auto* field = check->outlet<kitui::TextField>("emailTextView");
    auto* button = check->outlet<kitui::Button>("continueBtn");
    EXPECT_EQ(field->text(), "");
    EXPECT_EQ(field->placeholder(), "E-mail");
    EXPECT_EQ(field->returnKeyType(), kitui::ReturnKeyType::Next);
    EXPECT_EQ(field->leftView()->frame().width, 13);
    EXPECT_FALSE(field->leftView()->hidden());
    EXPECT_FALSE(button->enabled());
    EXPECT_EQ(button->title(), "Continue");
    EXPECT_EQ(check->outlet<kitui::Label>("titleLabel")->text(), "Log in");

    // A shown message goes when the field is emptied.
    ASSERT_TRUE(driver.type("emailTextView", "x"));
    EXPECT_TRUE(button->enabled());
    // Return with "x" shows the address error; deleting the character disables the button again
    // and hides the message.
    driver.pressReturn();
    EXPECT_EQ(message(), "Check out E-mail again");
    field->deleteBackward();
    EXPECT_FALSE(button->enabled());
    EXPECT_TRUE(check->outlet("messageArea")->hidden());
    EXPECT_EQ(message(), "");
    // The flow is cancelled and finished, so the next screen opens on an empty root.
    check->cancelFlow();
    finish();

    // With an address stored, the field opens filled with it.
    QSAPrefCtl::setEmailId(kAddress);
    check = openCheck();
    EXPECT_EQ(check->outlet<kitui::TextField>("emailTextView")->text(), kAddress);
}

TEST_F(EmailScreens, CheckSendsOnlyAcceptableAddresses)
{
    const std::string at = "@b.com";
    struct Case { std::string address; bool sent; };
    // Forty-four letters plus the six of "@b.com" make fifty and are sent; forty-five make
    // fifty-one and are refused, so the limit lies at fifty.
    const Case cases[] = {
        {std::string(45, 'a') + at, false}, // 51 units, well formed
        {std::string(44, 'a') + at, true},
        {"not an address", false},
    };
    for (const Case& c : cases) {
        account.calls.clear();
        auto check = openCheck();
        check->outlet<kitui::TextField>("emailTextView")->setText(c.address);
        // The handler is called directly, so the check also holds when the button would not be
        // pressed.
        check->onContinueBtnClick();
        if (c.sent) {
            EXPECT_EQ(account.names(), (std::vector<std::string>{"showLoading", "check"})) << c.address;
            EXPECT_EQ(account.calls[1].userID, c.address);
            EXPECT_TRUE(check->outlet("messageArea")->hidden());
        } else {
            EXPECT_TRUE(account.calls.empty()) << c.address;
            EXPECT_EQ(message(), "Check out E-mail again");
            // System 13 in the label's 260 points: one line.
            EXPECT_FLOAT_EQ(check->constraint("messageAreaConstraint")->constant(), 16.25f);
            EXPECT_EQ(check->constraint("messageAreaTopConstraint")->constant(), 8);
        }
        check->cancelFlow();
        finish();
    }
}

TEST_F(EmailScreens, CheckAnswers)
{
    struct Case
    {
        std::optional<std::string> mode;
        std::shared_ptr<QSResult> answer;
        const char* expect; // "report", "own", "alert", "login", "signUp"
        int32_t code, tag;
    };
    // Traces: 1301 reports with tag 9993 whether or not the address is registered; 2001 shows an
    // alert; getQssn goes to login when registered and otherwise reports 1203 with tag 6002;
    // dataRestore without registration ends through own with 90102; other unregistered cases push
    // the sign-up screen.
    const Case cases[] = {
        {std::nullopt, checkAnswer(1301, 0), "report", 1301, 9993},
        {std::string("dataBackup"), checkAnswer(1301, 1), "report", 1301, 9993},
        {std::nullopt, checkAnswer(2001, 0), "alert", 0, 0},
        {std::string("getQssn"), checkAnswer(0, 1), "login", 0, 0},
        {std::string("getQssn"), checkAnswer(0, 0), "report", 1203, 6002},
        {std::string("dataRestore"), checkAnswer(0, 0), "own", 90102, 0},
        {std::nullopt, checkAnswer(0, 0), "signUp", 0, 0},
        {std::string("dataBackup"), checkAnswer(0, 0), "signUp", 0, 0},
    };
    for (const Case& c : cases) {
        const std::string expect = c.expect;
        SCOPED_TRACE(c.mode.value_or("-") + " " + std::to_string(c.answer->errorCode) + " " + expect);
        outcomes.clear();
        own.clear();
        account.calls.clear();
        // Alerts from the earlier case are cleared so that the count reflects only this one.
        dialog_headlessPresenter()->reset();
        auto check = openCheck(c.mode);
        // The entry path is passed on to the login screen that a registered address leads to.
        check->entryPath = "loginSelectView";
        check->outlet<kitui::TextField>("emailTextView")->setText(kAddress);
        check->onContinueBtnClick();
        account.answer(c.answer);
        // The answer takes the loading view down at once, before any advance.
        EXPECT_EQ(account.names().back(), "hideLoading");
        finish();

        EXPECT_EQ(outcomes.size(), expect == "report" ? 1u : 0u);
        EXPECT_EQ(own.size(), expect == "own" ? 1u : 0u);
        EXPECT_EQ(driver.alerts().size(), expect == "alert" ? 1u : 0u);
        // Only a report or an own result closes the flow; otherwise the pushed screen is dismissed
        // by hand.
        const bool ends = expect == "report" || expect == "own";
        EXPECT_EQ(driver.root()->presentedViewController() == nullptr, ends);
        if (ends) {
            const auto& r = expect == "report" ? outcomes[0] : own[0];
            EXPECT_EQ(r->errorCode, c.code);
            EXPECT_EQ(r->requestTag, c.tag);
            if (c.code == 1203) {
                // The 1203 report is a QSGetQssnResult that uses the same message for both text
                // and detail.
                EXPECT_NE(std::dynamic_pointer_cast<QSGetQssnResult>(r), nullptr);
                EXPECT_EQ(r->errorText, "Can not find QSSN");
                EXPECT_EQ(r->errorDetail, "Can not find QSSN");
            }
            if (c.code == 90102) {
                EXPECT_EQ(r->errorText, "There is no this account in the game.");
                EXPECT_EQ(r->errorDetail, r->errorText);
            }
        } else {
            const auto* login = dynamic_cast<QSEmailLoginViewController*>(top());
            const auto* signUp = dynamic_cast<QSEmailSignUpViewController*>(top());
            EXPECT_EQ(login != nullptr, expect == "login");
            EXPECT_EQ(signUp != nullptr, expect == "signUp");
            if (login) {
                EXPECT_EQ(login->mode(), c.mode);
                EXPECT_STREQ(login->entryPath, "loginSelectView");
                EXPECT_EQ(login->emailInfo(), kAddress);
            }
            if (signUp) {
                EXPECT_EQ(signUp->emailInfo(), kAddress);
            }
            driver.root()->dismissViewController(false, nullptr);
            finish();
        }
    }
}

TEST_F(EmailScreens, LoginScreenLayout)
{
    auto login = openLogin();
    auto* email = login->outlet<kitui::TextField>("emailTextView");
    auto* password = login->outlet<kitui::TextField>("passwdTextField");
    auto* button = login->outlet<kitui::Button>("loginBtn");
    EXPECT_EQ(email->text(), kAddress);
    // 5 characters of 7.5 points in the field's 15-point font, plus 20.
    EXPECT_FLOAT_EQ(login->constraint("emailWidthConstraint")->constant(), 5 * 7.5f + 20);
    // The field's background image is stretched with these cap insets.
    EXPECT_EQ(email->background(), "email_box_");
    EXPECT_EQ(email->backgroundCapInsets(), (kitui::EdgeInsets{14, 11, 14, 11}));
    EXPECT_EQ(password->placeholder(), "password");
    EXPECT_EQ(password->returnKeyType(), kitui::ReturnKeyType::Done);
    EXPECT_EQ(password->leftView()->frame().size(), (kitui::Size{13, 20}));

    // "Forgot?": 7 characters of 5.5 points, plus 10, by 46.
    auto* forgot = login->forgotButton();
    ASSERT_EQ(password->rightView(), forgot);
    EXPECT_EQ(password->rightViewMode(), kitui::TextFieldViewMode::UnlessEditing);
    EXPECT_EQ(forgot->frame(), (kitui::Rect{0, 0, 7 * 5.5f + 10, 46}));
    EXPECT_EQ(forgot->title(), "Forgot?");
    EXPECT_EQ(forgot->titleColor(), (kitui::Color{54 / 255.0f, 185 / 255.0f, 182 / 255.0f, 1}));
    EXPECT_EQ(forgot->titleLabel()->font(), kitui::Font::system(11));
    // The password field has had the keyboard since the screen showed: the
    // button shows once it is let go.
    EXPECT_TRUE(password->isFirstResponder());
    EXPECT_TRUE(forgot->hidden());
    login->view()->endEditing(true);
    EXPECT_FALSE(forgot->hidden());

    EXPECT_EQ(button->title(), "Log in");
    EXPECT_FALSE(button->enabled());
    ASSERT_TRUE(driver.type("passwdTextField", "p"));
    EXPECT_TRUE(button->enabled());
    EXPECT_TRUE(forgot->hidden()); // while the password is edited
    // The keyboard lifts the screen; the return key signs in.
    EXPECT_EQ(login->view()->frame().y, -50);
    driver.pressReturn();
    // The login is sent straight away, without the loading call the check screen makes first.
    EXPECT_EQ(account.names(), std::vector<std::string>{"emailLogin"});
    login->touchesBegan({});
    EXPECT_EQ(login->view()->frame().y, 0);
    EXPECT_FALSE(forgot->hidden());

    // "Forgot?" opens the reset screen with the address.
    EXPECT_TRUE(driver.tap(forgot));
    finish();
    auto* reset = dynamic_cast<QSEmailResetPasswordViewController*>(top());
    ASSERT_NE(reset, nullptr);
    EXPECT_EQ(reset->emailInfo(), kAddress);
}

// Tab from the password field reaches "Forgot?", which shows once the
// field is left; Return there opens the reset screen. Tab stops only at
// controls one sees: each button has its title.
TEST_F(EmailScreens, TabReachesForgotAndOnlyControlsOneSees)
{
    auto login = openLogin();
    ASSERT_TRUE(driver.type("passwdTextField", "p"));
    ASSERT_EQ(kitui::keyFocus(), login->outlet("passwdTextField"));
    std::vector<std::string> order;
    // Six tabs visit the five stops in the listed order and come back to the password field; a
    // seventh lands on Forgot? again, where Return opens the reset screen.
    for (int i = 0; i < 6; ++i) {
        kitui::sendKeyPress({kitui::Key::Tab});
        const kitui::View* at = kitui::keyFocus();
        ASSERT_NE(at, nullptr);
        const auto* button = dynamic_cast<const kitui::Button*>(at);
        order.push_back(button ? button->title() : at->name());
    }
    EXPECT_EQ(order, (std::vector<std::string>{"Forgot?", "Log in", "Go Back", "<", "X", "passwdTextField"}));
    kitui::sendKeyPress({kitui::Key::Tab});
    EXPECT_EQ(kitui::keyFocus(), login->forgotButton());
    kitui::sendKeyPress({kitui::Key::Return});
    finish();
    EXPECT_NE(dynamic_cast<QSEmailResetPasswordViewController*>(top()), nullptr);
}

TEST_F(EmailScreens, LoginCallsByMode)
{
    // Each case gives a mode and the account call that the login button must make.
    struct Case { std::optional<std::string> mode; const char* call; };
    // getQssn and dataRestore both ask for a qssn with the number 4; no mode and dataBackup log
    // in. Every call carries the address, the password and the login screen as its parent.
    const Case cases[] = {
        {std::nullopt, "emailLogin"},
        {std::string("getQssn"), "requestQssn"},
        {std::string("dataRestore"), "requestQssn"},
        {std::string("dataBackup"), "emailLogin"},
    };
    for (const Case& c : cases) {
        account.calls.clear();
        auto login = openLogin(c.mode);
        login->outlet<kitui::TextField>("passwdTextField")->setText("secret");
        login->onLoginBtnClick();
        ASSERT_EQ(account.names(), std::vector<std::string>{c.call});
        const auto& call = account.calls[0];
        EXPECT_EQ(call.userID, kAddress);
        EXPECT_EQ(call.pw, "secret");
        EXPECT_EQ(call.parent, login.get());
        if (std::string(c.call) == "requestQssn") {
            EXPECT_EQ(call.number, 4);
        }
        login->cancelFlow();
        finish();
    }
}

TEST_F(EmailScreens, LoginAnswers)
{
    struct Case
    {
        std::optional<std::string> mode;
        const char* entryPath;
        int32_t code;
        const char* expect; // "report", "own", "message", "alert"
        int32_t tag;
        bool addressAsDetail;
    };
    const std::string backup = "dataBackup";
    // Traces: 1202, and 1201 or 3001 in backup mode, report with the address as their detail; 1201
    // from loginSelectView with no mode ends through own; 1405 shows "Check out password"; 1203
    // reports with tag 6002; 3001 with no mode shows an alert.
    const Case cases[] = {
        {std::nullopt, nullptr, 1301, "report", 9993, false},
        {backup, "loginSelectView", 1202, "report", 0, true},
        {backup, nullptr, 1201, "report", 0, true},
        {std::nullopt, "loginSelectView", 1201, "own", 0, false},
        {std::nullopt, nullptr, 1202, "report", 0, true},
        {std::nullopt, nullptr, 1405, "message", 0, false},
        {backup, nullptr, 1405, "message", 0, false},
        {std::nullopt, nullptr, 1203, "report", 6002, false},
        {backup, nullptr, 3001, "report", 0, true},
        {std::nullopt, nullptr, 3001, "alert", 0, false},
        {std::nullopt, nullptr, 0, "report", 0, false},
    };
    for (const Case& c : cases) {
        const std::string expect = c.expect;
        SCOPED_TRACE(c.mode.value_or("-") + " " + std::to_string(c.code));
        outcomes.clear();
        own.clear();
        dialog_headlessPresenter()->reset();
        // The grid at the root, as the account-type screen pushes the flow.
        auto grid = std::make_shared<kitui::ViewController>();
        open(grid);
        auto login = QSEmailLoginViewController::initWithMode(
            c.mode, kAddress, [this](std::shared_ptr<QSResult> r) { own.push_back(r); });
        login->entryPath = c.entryPath;
        nav->pushViewController(login, false);
        finish();
        // The handler that the login request would call is taken from the screen and run directly,
        // with no account request.
        QSCompleteBlock block = login->doLoginCompleteBlock();
        block(answer(c.code));
        if (expect == "own") {
            // At once, the grid on top.
            ASSERT_EQ(own.size(), 1u);
            EXPECT_EQ(top(), grid.get());
        }
        EXPECT_TRUE(outcomes.empty()); // only after the dismissal
        finish();
        EXPECT_EQ(outcomes.size(), expect == "report" ? 1u : 0u);
        EXPECT_EQ(own.size(), expect == "own" ? 1u : 0u);
        EXPECT_EQ(driver.alerts().size(), expect == "alert" ? 1u : 0u);
        if (expect == "report") {
            EXPECT_TRUE(goneAtReport);
            EXPECT_EQ(outcomes[0]->errorCode, c.code);
            EXPECT_EQ(outcomes[0]->requestTag, c.tag);
            EXPECT_EQ(outcomes[0]->errorDetail, c.addressAsDetail ? kAddress : "detail");
        } else {
            EXPECT_NE(driver.root()->presentedViewController(), nullptr);
        }
        if (expect == "message") {
            EXPECT_EQ(top(), login.get());
            EXPECT_EQ(login->outlet<kitui::Label>("messageArea")->text(), "Check out password");
            EXPECT_FALSE(login->outlet("messageArea")->hidden());
        }
        driver.root()->dismissViewController(false, nullptr);
        finish();
    }
}

TEST_F(EmailScreens, SignUp)
{
    auto check = openCheck();
    auto signUp = QSEmailSignUpViewController::initWithEmailString(kAddress);
    nav->pushViewController(signUp, false);
    finish();
    EXPECT_EQ(signUp->outlet<kitui::Label>("titleLabel")->text(), "Sign up");
    auto* terms = signUp->outlet<kitui::Button>("termsButton");
    EXPECT_EQ(terms->title(kitui::StateNormal), "Terms & Policy");
    EXPECT_EQ(terms->title(kitui::StateHighlighted), "Terms & Policy");
    auto* button = signUp->outlet<kitui::Button>("signUpBtn");
    EXPECT_EQ(button->title(), "Sign up");
    EXPECT_FALSE(button->enabled());

    // Five characters are refused, six are sent.
    ASSERT_TRUE(driver.type("passwdTextField", "12345"));
    EXPECT_TRUE(button->enabled());
    driver.pressReturn();
    EXPECT_TRUE(account.calls.empty());
    EXPECT_EQ(message(), "Your password must be at least 6 characters long.");
    EXPECT_EQ(signUp->constraint("messageAreaTopConstraint")->constant(), 15);
    // The typed 6 is appended, making "123456", which is sent.
    ASSERT_TRUE(driver.type("passwdTextField", "6"));
    driver.pressReturn();
    ASSERT_EQ(account.names(), std::vector<std::string>{"emailSignUp"});
    EXPECT_EQ(account.calls[0].userID, kAddress);
    EXPECT_EQ(account.calls[0].pw, "123456");
    EXPECT_TRUE(signUp->outlet("messageArea")->hidden());

    // 10006: an alert whose OK steps back.
    account.answer(answer(10006));
    ASSERT_EQ(driver.alerts().size(), 1u);
    EXPECT_EQ(driver.alerts()[0].content.title, "Notice");
    EXPECT_EQ(driver.alerts()[0].content.message, "server says 10006");
    EXPECT_EQ(top(), signUp.get());
    // The alert's OK pops the sign-up screen back to the check screen.
    driver.pressAlertButton(0);
    EXPECT_EQ(top(), check.get());

    // 1202 asks the account to resolve, through the same handler.
    nav->pushViewController(signUp, false);
    finish();
    signUp->onSignUpBtnClick();
    // 1202 makes the screen call the account's resolve with itself as parent; the resolve answer
    // then closes the flow, which reports after the dismissal.
    account.answer(answer(1202));
    ASSERT_EQ(account.names().back(), "resolve");
    EXPECT_EQ(account.calls.back().parent, signUp.get());
    account.answer(answer(0));
    finish();
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0]->errorCode, 0);
    EXPECT_TRUE(goneAtReport);
}

TEST_F(EmailScreens, SignUpAnswers)
{
    struct Case { int32_t code; bool ends; int32_t tag; bool alert; };
    // 1301 and 0 end the flow, with tags 9993 and 0; 4001 shows an alert and keeps the screen.
    const Case cases[] = {{1301, true, 9993, false}, {0, true, 0, false}, {4001, false, 0, true}};
    for (const Case& c : cases) {
        outcomes.clear();
        dialog_headlessPresenter()->reset();
        auto signUp = QSEmailSignUpViewController::initWithEmailString(kAddress);
        open(signUp);
        QSCompleteBlock block = signUp->doLoginCompleteBlock();
        block(answer(c.code));
        finish();
        ASSERT_EQ(outcomes.size(), c.ends ? 1u : 0u) << c.code;
        if (c.ends) {
            EXPECT_EQ(outcomes[0]->requestTag, c.tag);
        }
        EXPECT_EQ(driver.alerts().size(), c.alert ? 1u : 0u) << c.code;
        driver.root()->dismissViewController(false, nullptr);
        finish();
    }
}

TEST_F(EmailScreens, TermsPageByLocale)
{
    // The terms link is built from mobileWebBase followed by term/ and a number that depends on
    // the locale.
    QSConfigValues config;
    config.mobileWebBase = "https://m.test/";
    QSConfig::set(config);
    auto signUp = QSEmailSignUpViewController::initWithEmailString(kAddress);
    open(signUp);
    signUp->onTermsBtnClick();
    QSAPrefCtl::setLocale(QSLocale::stringToLocale("ja_JP"));
    signUp->onTermsBtnClick();
    ASSERT_EQ(account.names(), (std::vector<std::string>{"web", "web"}));
    // The default locale leads to term/3 and ja_JP to term/2; the account's web call carries the
    // address in userID and the sign-up screen as its parent.
    EXPECT_EQ(account.calls[0].userID, "https://m.test/term/3");
    EXPECT_EQ(account.calls[1].userID, "https://m.test/term/2");
    EXPECT_EQ(account.calls[1].parent, signUp.get());
}

TEST_F(EmailScreens, CloseOnAnyScreenCancelsOnce)
{
    using Make = std::function<std::shared_ptr<QSKitScreen>()>;
    // Each of the five screens is pushed over a check screen in turn.
    const Make screens[] = {
        [] { return QSEmailLoginCheckViewController::initWithCompleteBlock(nullptr); },
        [] { return QSEmailLoginViewController::initWithEmailString(kAddress, nullptr); },
        [] { return QSEmailSignUpViewController::initWithEmailString(kAddress); },
        [] { return QSEmailResetPasswordViewController::initWithEmailString(kAddress); },
        [] { return QSEmailResetPasswordSuccessViewController::initWithEmailString(kAddress); },
    };
    for (const Make& make : screens) {
        outcomes.clear();
        auto first = QSEmailLoginCheckViewController::initWithCompleteBlock(nullptr);
        open(first);
        auto screen = make();
        nav->pushViewController(screen, false);
        finish();
        // The tap and a second close sent through performAction still give one report: 10006,
        // Login cancel as both text and detail, and tag 9000, made after the dismissal.
        ASSERT_TRUE(driver.tap(screen->outlet("closeBtn"))) << screen->nibName();
        screen->performAction("onCloseBtnClick:", nullptr);
        finish();
        ASSERT_EQ(outcomes.size(), 1u) << screen->nibName();
        EXPECT_EQ(outcomes[0]->errorCode, 10006);
        EXPECT_EQ(outcomes[0]->errorText, "Login cancel");
        EXPECT_EQ(outcomes[0]->errorDetail, "Login cancel");
        EXPECT_EQ(outcomes[0]->requestTag, 9000);
        EXPECT_TRUE(goneAtReport);
    }
}

TEST_F(EmailScreens, ResetPassword)
{
    // Opened with no address: disabled until something is typed.
    auto reset = QSEmailResetPasswordViewController::initWithEmailString("");
    open(reset);
    auto* button = reset->outlet<kitui::Button>("resetPasswdBtn");
    EXPECT_EQ(reset->outlet<kitui::Label>("titleLabel")->text(), "Reset Password");
    EXPECT_EQ(button->title(), "Reset Password");
    EXPECT_FALSE(button->enabled());
    ASSERT_TRUE(driver.type("emailTextView", "x"));
    EXPECT_TRUE(button->enabled());

    auto* field = reset->outlet<kitui::TextField>("emailTextView");
    // A bare x and a fifty-one-character address are both refused with the same one-line message
    // used on the check screen.
    for (const std::string& bad : {std::string("x"), std::string(45, 'a') + "@b.com"}) {
        field->setText(bad);
        driver.pressReturn();
        EXPECT_TRUE(account.calls.empty()) << bad;
        EXPECT_EQ(message(), "Check out E-mail again");
        EXPECT_EQ(reset->constraint("messageAreaConstraint")->constant(), 16.25f);
    }
    // A server error: the alert, the screen and its address stay.
    field->setText(kAddress);
    driver.pressReturn();
    // A valid address shows the loading view and then sends the reset.
    EXPECT_EQ(account.names(), (std::vector<std::string>{"showLoading", "reset"}));
    EXPECT_EQ(account.calls[1].userID, kAddress);
    EXPECT_TRUE(reset->outlet("messageArea")->hidden());
    // A 5001 answer shows its text in an alert, while the reset screen and its address stay.
    account.answer(answer(5001));
    EXPECT_EQ(account.names().back(), "hideLoading");
    ASSERT_EQ(driver.alerts().size(), 1u);
    EXPECT_EQ(driver.alerts()[0].content.message, "server says 5001");
    EXPECT_EQ(top(), reset.get());
    EXPECT_EQ(field->text(), kAddress);

    // A successful retry pushes the success screen, whose message puts the address in parentheses.
    reset->onResetPasswdBtnClick();
    account.answer(answer(0));
    finish();
    auto* success = dynamic_cast<QSEmailResetPasswordSuccessViewController*>(top());
    ASSERT_NE(success, nullptr);
    EXPECT_EQ(success->outlet<kitui::Label>("successLabel")->text(), "Success !");
    EXPECT_EQ(success->outlet<kitui::Label>("successLabel")->numberOfLines(), 0);
    const std::string text = "Thanks! Please check (a@b.c) for a link to reset your password.";
    EXPECT_EQ(success->outlet<kitui::Label>("messageArea")->text(), text);
    EXPECT_EQ(success->outlet<kitui::Button>("goBackBtn")->title(), "Go Back");
    // Bold 16 is 9.6 a character in 260 points: one line of 20; the message
    // in system 11 (5.5 a character) takes two lines of 13.75.
    EXPECT_FLOAT_EQ(success->constraint("successLabelConstraint")->constant(), 20);
    EXPECT_FLOAT_EQ(success->constraint("messageAreaConstraint")->constant(), 27.5f);
}

TEST_F(EmailScreens, GoBackReturnsToThePasswordScreen)
{
    auto check = openCheck();
    auto login = QSEmailLoginViewController::initWithEmailString(kAddress, nullptr);
    auto reset = QSEmailResetPasswordViewController::initWithEmailString(kAddress);
    auto success = QSEmailResetPasswordSuccessViewController::initWithEmailString(kAddress);
    // The stack becomes check, login, reset and success; Go Back pops to the login screen, leaving
    // two controllers.
    for (const auto& screen : std::vector<std::shared_ptr<kitui::ViewController>>{login, reset, success})
        nav->pushViewController(screen, false);
    finish();
    EXPECT_TRUE(driver.tap("goBackBtn"));
    finish();
    EXPECT_EQ(top(), login.get());
    EXPECT_EQ(nav->viewControllers().size(), 2u);
    // Without a password screen in the flow nothing happens.
    auto lone = QSEmailResetPasswordSuccessViewController::initWithEmailString(kAddress);
    // Pushing, popping to root and pushing again leaves only check and success, with no login
    // screen for Go Back to find.
    nav->pushViewController(lone, false);
    nav->popToRootViewController(false);
    nav->pushViewController(lone, false);
    lone->onGoBackBtnClick();
    EXPECT_EQ(top(), lone.get());
}

} // namespace
