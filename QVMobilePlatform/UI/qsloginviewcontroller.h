#pragma once

#include <memory>
#include <optional>
#include <string>

#include "qskitscreen.h"
#include "qsresultlogin.h"
#include "uialert.h"

// What the two maker-account forms share: the heading, the ID and
// password fields with their insets and placeholders, the login button, and
// the check that both fields hold something (nothing more is checked).
// Outlets "lblHeaderText", "tfID", "tfPW", "btnLogin" ("login:"), close
// button "close:".
class QSMakerAccountForm : public QSKitScreen
{
public:
    kitui::TextField* tfID() const { return outlet<kitui::TextField>("tfID"); }
    kitui::TextField* tfPW() const { return outlet<kitui::TextField>("tfPW"); }

protected:
    QSMakerAccountForm(std::string nibName, QSCompleteBlock completeBlock);
    void setUpForm();
    // Both texts, or the "Notice" alert naming the empty one and false.
    bool validate(std::string& id, std::string& pw);
};

// Signs the player in with a maker account, or in the "getQssn" mode only
// asks which QSSN the account has. Interface file "QSLoginViewController";
// its notice under the form is the outlet "lbDesc".
class QSLoginViewController : public QSMakerAccountForm
{
public:
    QSLoginViewController(std::optional<std::string> mode, QSCompleteBlock completeBlock);
    static std::shared_ptr<QSLoginViewController> initWithCompleteBlock(QSCompleteBlock completeBlock);
    static std::shared_ptr<QSLoginViewController> initWithMode(const std::string& mode, QSCompleteBlock completeBlock);

    void login();
    // Cancels with a plain result, request tag QSTag::SignInQuarnCom.
    void close();
    bool textFieldShouldReturn(kitui::TextField* field) override;
    // The sign-in outcome, with the form's own differences.
    void doLoginComplete(const std::shared_ptr<QSResult>& result) override;
    void doGetQssnComplete(const std::shared_ptr<QSResult>& result);
    // The answer to the user-confirmation question: 1 goes on.
    void alertViewDidDismissWithButtonIndex(int index);

    const std::optional<std::string>& mode() const { return mode_; }
    std::shared_ptr<QSLoginResult> tmpLoginResult;

    static constexpr const char* kModeGetQssn = "getQssn";

protected:
    void viewDidLoad() override;
    // The notice's height for its width.
    void measureTexts() override;

private:
    std::optional<std::string> mode_;
    std::shared_ptr<QSAlertView> confirmAlert_;
};

// Looks up the maker serial number of an account and offers the member
// site's find-ID and find-password pages. Interface file
// "QSGetQuarnSNViewController"; find button "btnSearchIDPW" ("searchidpw:").
class QSGetQuarnSNViewController : public QSMakerAccountForm
{
public:
    explicit QSGetQuarnSNViewController(QSCompleteBlock getQuarnSNCompleteBlock);
    static std::shared_ptr<QSGetQuarnSNViewController> initWithCompleteBlock(QSCompleteBlock completeBlock);

    void login();
    void searchidpw();
    // Closes and reports nothing.
    void close();
    void actionSheetDidDismissWithButtonIndex(int index);

protected:
    void viewDidLoad() override;

private:
    QSCompleteBlock getQuarnSNCompleteBlock_;
    std::shared_ptr<kitui::AlertView> sheet_;
};
