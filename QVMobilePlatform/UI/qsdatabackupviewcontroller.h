#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "qscodes.h"
#include "qsdatamessage.h"
#include "qskitscreen.h"

// The screens that move a guest's game data to another device: by a backup
// code of 16 characters, or through an e-mail account. The account opens
// the first screen of each flow and gets the flow's one outcome back
// through dataBackupCompleteBlock / dataRestoreCompleteBlock.

// What the four share: a heading and the platform's own rotation rules.
class QSDataScreen : public QSKitScreen
{
public:

    QSDataScreen(std::string nibName, std::string title);

    unsigned supportedInterfaceOrientations() override { return kInterfaceOrientationMaskAll; }
    const std::string& title() const { return title_; }

    // The controller presenting this screen's container, or null.
    static kitui::ViewController* presenterOf(kitui::ViewController* controller);
    // Whether the flow still shows this screen: presented, as the screens
    // under it, over the game's root, none of them going. An answer that
    // comes after the flow ended shows nothing.
    bool flowShown();

protected:
    // The description's text and its height constraint: the text's height
    // in bold 15 within the view's width, plus 10.
    void setDescription(const char* textOutlet, const char* heightConstraint, const std::string& text);
    // Kit presentation of another screen over this one.
    void present(const std::shared_ptr<kitui::ViewController>& screen);
    // The e-mail check flow in that mode over this screen; its outcome, when
    // there is one, goes to the handler.
    void openEmailFlow(const char* mode, std::function<void(const QSResult& result)> handler);
    // The descriptions again, for their widths now.
    void measureTexts() override;

    std::string title_;

private:
    // Each description set: its text's outlet and its height constraint.
    std::vector<std::pair<std::string, std::string>> descriptions_;
};

// Shows the backup code and offers the e-mail way. Interface file
// "QSDataBackupViewController"; outlets "titleLabel", "mgTokenTextField",
// "backupCodeDesc", "backupEmailDesc", "emailBackup" ("onBackupByEmail:");
// constraints "backupCodeDescHeight", "backupEmailDescHeight";
// "onCloseBtnClick:".
class QSDataBackupViewController : public QSDataScreen
{
public:
    QSDataBackupViewController(const std::string& code, std::string title);
    static std::shared_ptr<QSDataBackupViewController> initWithDataBackup(const std::string& code,
                                                                          const std::string& title);

    // A space before the 5th, 9th and 13th character, where there is one.
    static std::string spacedCode(const std::string& code);

    void onCloseBtnClick();
    void onBackupByEmail();
    const std::string& mgToken() const { return mgToken_; }

protected:
    void viewDidLoad() override;

private:
    std::string mgToken_;
};

// Takes the code in four boxes of four, or starts the e-mail sign-in.
// Interface file "QSDataRestoreViewController"; outlets "titleLabel",
// "backupCodeA" to "backupCodeD", "emailRestore" ("onRestoreByEmail:"),
// "restoreCodeDesc", "restoreEmailDesc"; constraints
// "restoreCodeDescHeight", "restoreEmailDescHeight"; "onRestoreByCode:",
// "onCloseBtnClick:".
class QSDataRestoreViewController : public QSDataScreen
{
public:
    explicit QSDataRestoreViewController(std::string title);
    static std::shared_ptr<QSDataRestoreViewController> initWithDataRestore(const std::string& title);

    void onRestoreByCode();
    void onRestoreByEmail();
    void onCloseBtnClick();
    void mainAction() override { onRestoreByCode(); }
    // Upper-cases what is typed, at most 4 characters a box, moving on to
    // the next box when one fills, in whatever case it was typed. A paste
    // (more than one character) drops its spaces (the backup screen's groups)
    // and goes on into the boxes after, four characters each; what is left
    // after box D is cut.
    bool textFieldShouldChange(kitui::TextField* field, size_t location, size_t length,
                               const std::string& replacement) override;

protected:
    void viewDidLoad() override;

private:
    // The code is with the server, under the loading view: the boxes keep
    // the code checked, and a second restore waits for the answer.
    bool validating_ = false;
};

// The shared part of the two message screens. Interface files
// "QSDataBackupMessageViewController" and
// "QSDataRestoreMessageViewController"; outlets "titleLabel",
// "resultMessage", "btnView" holding "btnText" ("onBtnClick:"),
// "btnSecondView" (restore: "leftBtnText" ("onLeftBtnClick:") and
// "rightBtnText" ("onRightBtnClick:")); constraints "btnViewHeight",
// "btnSecondViewHeight", "textViewHeight"; "onCloseBtnClick:".
class QSDataMessageScreen : public QSDataScreen
{
public:
    QSDataMessageScreen(std::string nibName, std::string title, int messageType);

    int messageType() const { return messageType_; }
    const std::shared_ptr<QSResult>& qsResult() const { return qsResult_; }
    // The text put in place of "%s".
    std::optional<std::string> loginType;

    virtual void onBtnClick() = 0;
    virtual void onCloseBtnClick() = 0;

    // "%s" replaced, as plain text, by the login type.
    std::string withLoginType(int textID) const;

protected:
    // The message, which buttons show, and the result the page reports.
    void load(const std::string& message, bool singleButton, bool buttonPair, std::shared_ptr<QSResult> result);
    // Dismisses, animated, then reports the result through report (when
    // there is one); then asks the controller `levels` presentations up to
    // dismiss without animation (0: none).
    void dismissAndReport(void (*report)(const std::shared_ptr<QSResult>&), int levels);
    std::shared_ptr<QSResult> makeResult(int32_t code, const std::string& text, int32_t tag) const;

    int messageType_;
    std::shared_ptr<QSResult> qsResult_;
};

class QSDataBackupMessageViewController : public QSDataMessageScreen
{
public:
    QSDataBackupMessageViewController(std::string title, int messageType);
    static std::shared_ptr<QSDataBackupMessageViewController> initWithDataBackupMessage(const std::string& title,
                                                                                        int messageType);
    static std::shared_ptr<QSDataBackupMessageViewController> initWithDataBackupMessage(
        const std::string& title, int messageType, const std::string& loginType);

    void onBtnClick() override;
    void onCloseBtnClick() override;

protected:
    void viewDidLoad() override;
};

class QSDataRestoreMessageViewController : public QSDataMessageScreen
{
public:
    QSDataRestoreMessageViewController(std::string title, int messageType);
    static std::shared_ptr<QSDataRestoreMessageViewController> initWithDataRestoreMessage(const std::string& title,
                                                                                          int messageType);
    static std::shared_ptr<QSDataRestoreMessageViewController> initWithDataRestoreMessageLoginType(
        const std::string& title, int messageType, const std::string& loginType);
    static std::shared_ptr<QSDataRestoreMessageViewController> initWithDataRestoreMessageErrorMessage(
        const std::string& title, int messageType, const std::string& errorMessage);
    static std::shared_ptr<QSDataRestoreMessageViewController> initWithDataRestoreMessage(const std::string& title,
                                                                                          int messageType,
                                                                                          int restoreType,
                                                                                          int64_t qssn);
    static std::shared_ptr<QSDataRestoreMessageViewController> initWithDataRestoreMessage(const std::string& title,
                                                                                          int messageType,
                                                                                          int restoreType,
                                                                                          const std::string& code);

    void onBtnClick() override;
    void onCloseBtnClick() override;
    void onLeftBtnClick();
    void onRightBtnClick();

    // QSDataRestoreType.
    int restoreType = QSDataRestoreType::None;
    std::string code;
    int64_t qssn = 0;
    std::optional<std::string> errorMessage;

protected:
    void viewDidLoad() override;

private:
    void restored(const std::shared_ptr<QSResult>& result);

    // The restore asked, under the loading view: a second one waits for its
    // answer, and the page stays until it comes.
    bool restoring_ = false;
};
