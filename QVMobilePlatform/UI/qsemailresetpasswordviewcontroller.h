#pragma once

#include <memory>
#include <string>

#include "qsemailloginviewcontroller.h"

// Asks the server to send a password-reset link to the address. Interface
// file "QSEmailResetPasswordViewController"; outlets "titleLabel",
// "emailTextView", "resetPasswdBtn" ("onResetPasswdBtnClick:"),
// "messageArea"; constraint "messageAreaConstraint"; "onCloseBtnClick:".
class QSEmailResetPasswordViewController : public QSEmailScreen
{
public:
    explicit QSEmailResetPasswordViewController(std::string email);
    static std::shared_ptr<QSEmailResetPasswordViewController> initWithEmailString(const std::string& email);

    void onResetPasswdBtnClick();
    void mainAction() override { onResetPasswdBtnClick(); }

    const std::string& emailInfo() const { return emailInfo_; }

protected:
    void viewDidLoad() override;

private:
    std::string emailInfo_;
};

// The link was sent. Interface file
// "QSEmailResetPasswordSuccessViewController"; outlets "titleLabel",
// "successLabel", "messageArea", "goBackBtn" ("onGoBackBtnClick:");
// constraints "successLabelConstraint", "messageAreaConstraint";
// "onCloseBtnClick:".
class QSEmailResetPasswordSuccessViewController : public QSEmailScreen
{
public:
    explicit QSEmailResetPasswordSuccessViewController(std::string email);
    static std::shared_ptr<QSEmailResetPasswordSuccessViewController> initWithEmailString(const std::string& email);

    // Back to the flow's password screen; nothing when there is none.
    void onGoBackBtnClick();

    const std::string& emailInfo() const { return emailInfo_; }

protected:
    void viewDidLoad() override;

private:
    std::string emailInfo_;
};
