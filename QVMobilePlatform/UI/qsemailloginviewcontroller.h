#pragma once

#include <memory>
#include <optional>
#include <string>

#include "qskitscreen.h"
#include "uitextinput.h"

// The e-mail flow: the address check, then the password of a known account
// or the sign-up of a new one, all on one navigation controller whose
// completion gets the outcome (except where a screen hands it to its own).
//
// Modes: none (sign-in), "getQssn", "dataRestore", "dataBackup".
// entryPath: none, or "loginSelectView" when the account-type grid pushed
// the flow.

// Shared by the three: the message area, the keyboard shift, the close
// button's cancellation and the left padding of the text fields.
class QSEmailScreen : public QSKitScreen
{
public:
    static constexpr int kMaxEmailLength = 50;

    QSEmailScreen(std::string nibName, std::optional<std::string> mode, QSCompleteBlock completeBlock);

    const std::optional<std::string>& mode() const { return mode_; }
    // The screen's own completion.
    const QSCompleteBlock& completeBlock() const { return ownCompleteBlock_; }
    const char* entryPath = nullptr;

    // The address rule of the check and reset screens: at most 50 UTF-16
    // units and well formed.
    static bool isAcceptableEmail(const std::string& address);
    // An empty 13 x 20 view, shown always.
    static void padLeft(kitui::TextField& field);

protected:
    // The text in the message area, shown animated.
    void showMessage(int textID);
    // The field's address when acceptable, with the message gone, editing
    // ended and the loading view shown; else "Check out E-mail again".
    std::optional<std::string> takeAcceptableAddress(const char* fieldName);
    // Disabled until its field has text, with its title.
    void setUpMainButton(const char* name, int titleID);

    // The check screen's own completion, passed along the flow.
    QSCompleteBlock ownCompleteBlock_;
    std::optional<std::string> mode_;
};

// Interface file "QSEmailLoginCheckViewController"; outlets "titleLabel",
// "emailTextView", "continueBtn" ("onContinueBtnClick:"), "messageArea",
// "midUIContainer"; constraints "messageAreaConstraint",
// "messageAreaTopConstraint", "midConstraint"; "onCloseBtnClick:".
class QSEmailLoginCheckViewController : public QSEmailScreen
{
public:
    QSEmailLoginCheckViewController(std::optional<std::string> mode, QSCompleteBlock completeBlock);
    static std::shared_ptr<QSEmailLoginCheckViewController> initWithCompleteBlock(QSCompleteBlock completeBlock);
    static std::shared_ptr<QSEmailLoginCheckViewController> initWithMode(const std::optional<std::string>& mode,
                                                                         QSCompleteBlock completeBlock);

    void onContinueBtnClick();
    void mainAction() override { onContinueBtnClick(); }

protected:
    void viewDidLoad() override;

private:
    void checked(const std::string& address, const std::shared_ptr<QSResult>& result);
};

// Interface file "QSEmailLoginViewController"; outlets "titleLabel",
// "emailTextView", "passwdTextField", "loginBtn" ("onLoginBtnClick:"),
// "messageArea"; constraints "messageAreaConstraint",
// "messageAreaTopConstraint", "emailWidthConstraint"; "onCloseBtnClick:".
class QSEmailLoginViewController : public QSEmailScreen
{
public:
    QSEmailLoginViewController(std::optional<std::string> mode, std::string email, QSCompleteBlock completeBlock);
    static std::shared_ptr<QSEmailLoginViewController> initWithEmailString(const std::string& email,
                                                                           QSCompleteBlock completeBlock);
    static std::shared_ptr<QSEmailLoginViewController> initWithMode(const std::optional<std::string>& mode,
                                                                    const std::string& email,
                                                                    QSCompleteBlock completeBlock);

    void onLoginBtnClick();
    void onForgotBtnClick();
    void mainAction() override { onLoginBtnClick(); }
    void doLoginComplete(const std::shared_ptr<QSResult>& result) override;

    const std::string& emailInfo() const { return emailInfo_; }
    kitui::Button* forgotButton() const { return forgotButton_.get(); }

protected:
    void viewDidLoad() override;

private:
    std::string emailInfo_;
    std::shared_ptr<kitui::Button> forgotButton_;
};

// Interface file "QSEmailSignUpViewController"; outlets "titleLabel",
// "emailTextView", "passwdTextField", "signUpBtn" ("onSignUpBtnClick:"),
// "termsButton" ("onTermsBtnClick:"), "messageArea"; constraints
// "messageAreaConstraint", "messageAreaTopConstraint",
// "emailWidthConstraint"; "onCloseBtnClick:".
class QSEmailSignUpViewController : public QSEmailScreen
{
public:
    explicit QSEmailSignUpViewController(std::string email);
    static std::shared_ptr<QSEmailSignUpViewController> initWithEmailString(const std::string& email);

    void onSignUpBtnClick();
    void onTermsBtnClick();
    void mainAction() override { onSignUpBtnClick(); }
    void doLoginComplete(const std::shared_ptr<QSResult>& result) override;

    const std::string& emailInfo() const { return emailInfo_; }
    // The terms page: "term/2" in Japanese, else "term/3".
    static std::string termsAddress();

protected:
    void viewDidLoad() override;

private:
    std::string emailInfo_;
    std::shared_ptr<QSAlertView> alert_;
};
