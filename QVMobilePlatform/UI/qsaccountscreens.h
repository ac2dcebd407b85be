#pragma once

#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "qsresult.h"
#include "qsterm.h"

namespace kitui {
class ViewController;
}
class QVJoinScreen;
class QSBanner;

// What the kit's screens call on the account singleton, so that screens
// can be tested without the network or crypto: the account provides the
// real one, tests their own.
class QSAccountScreens
{
public:
    virtual ~QSAccountScreens() = default;
    // Resolves a sign-in the server refused because the credentials belong
    // to another player. Until the account provides its own, the stored
    // record it needs is missing: the completion gets code 99002.
    virtual void resolveAlreadyLoginUserWithParentViewController(const std::shared_ptr<kitui::ViewController>& parent,
                                                                 QSCompleteBlock completeBlock);
    // The orientations the application supports; all (30) by default.
    virtual unsigned supportedOrientationMaskInPlist();
    // The kit's loading view; nothing until the account provides it.
    virtual void showLoading() {}
    virtual void hideLoading() {}
    // A web page screen with a heading, over the parent.
    virtual void showWebWithParentViewController(const std::shared_ptr<kitui::ViewController>& parent,
                                                 const std::string& title, const std::string& url);
    // Sends the player's agreement to the terms. Until the account provides
    // it, the completion gets code 99002.
    virtual void agree(const std::shared_ptr<QSTermArray>& terms, QSCompleteBlock completeBlock);

    // Sign-in flows (login choice, maker-account, e-mail and join screens).
    // Until the account provides them, each completion gets code 99002 and
    // the join pages load nothing.
    virtual void loginWithType(int32_t type, const std::shared_ptr<kitui::ViewController>& parent,
                               QSCompleteBlock completeBlock);
    virtual void QVLoginWithParentViewController(const std::shared_ptr<kitui::ViewController>& parent,
                                                 const std::string& userID, const std::string& pw,
                                                 QSCompleteBlock completeBlock);
    virtual void emailLoginWithParentViewController(const std::shared_ptr<kitui::ViewController>& parent,
                                                    const std::string& userID, const std::string& pw,
                                                    QSCompleteBlock completeBlock);
    virtual void emailSignUpWithParentViewController(const std::shared_ptr<kitui::ViewController>& parent,
                                                     const std::string& userID, const std::string& pw,
                                                     QSCompleteBlock completeBlock);
    virtual void requestQssnWithParentViewController(const std::shared_ptr<kitui::ViewController>& parent,
                                                     const std::string& userID, const std::string& pw,
                                                     int32_t loginType, QSCompleteBlock completeBlock);
    virtual void getQuarnSNWithQuarnID(const std::string& quarnID, const std::string& pw,
                                       QSCompleteBlock completeBlock);
    virtual void goQVAuthWithViewController(const std::shared_ptr<kitui::ViewController>& screen,
                                            const std::shared_ptr<QSResult>& loginResult,
                                            QSCompleteBlock completeBlock);
    // The last maker-account ID that signed in; "" by default.
    virtual std::string lastQuarnComID() { return std::string(); }
    virtual void loadQVJoinWebView(const std::shared_ptr<QVJoinScreen>&) {}
    virtual void closeWebViewController(const QVJoinScreen*) {}

    // The login choice, maker-account login, serial-number and join screens:
    // the service identifier the application information names.
    virtual std::optional<std::string> serviceID();

    // E-mail account, password reset and game-data backup and restore
    // screens (with the e-mail sign-in, sign-up and QSSN query above). Until
    // the account provides them, the operations with a completion answer
    // code 99002 "not available" and the hand-backs do nothing.
    virtual void checkEmailAccountRegistered(const std::string& userID, QSCompleteBlock completeBlock);
    virtual void emailAccountResetPassword(const std::string& userID, QSCompleteBlock completeBlock);
    // A web page screen without a heading, over the parent.
    virtual void showWebNotitleWithParentViewController(const std::shared_ptr<kitui::ViewController>& parent,
                                                        const std::string& url);
    virtual void validateToken(const std::shared_ptr<kitui::ViewController>& parent, const std::string& title,
                               const std::string& mgToken, QSCompleteBlock completeBlock);
    virtual void dataRestoreByCode(const std::shared_ptr<kitui::ViewController>& parent, const std::string& mgToken,
                                   QSCompleteBlock completeBlock);
    virtual void dataRestoreByEmail(const std::shared_ptr<kitui::ViewController>& parent, int64_t qssn,
                                    QSCompleteBlock completeBlock);
    virtual void dataBackupCompleteBlock(const std::shared_ptr<QSResult>&) {}
    virtual void dataRestoreCompleteBlock(const std::shared_ptr<QSResult>&) {}

    // Boards, banners, plate, customer service, game and account
    // information, coupon and share screens. Until the account provides
    // them, operations with a completion answer 99002 "not available", the
    // dismissals only dismiss, and the others do nothing.
    virtual void showNoticeWithParentViewController(const std::shared_ptr<kitui::ViewController>&) {}
    virtual void showFAQWithParentViewController(const std::shared_ptr<kitui::ViewController>&) {}
    // Closes the notice board (and reports its closing: errorCode 0 when the
    // player closed it, else why it closed).
    virtual void dismissBoard(const std::shared_ptr<kitui::ViewController>& board, int32_t errorCode,
                              const std::string& errorText);
    virtual void setNotShowDateForBannerWithBannerSN(int32_t, const std::string&) {}
    virtual void clickBanner(const std::shared_ptr<kitui::ViewController>&, const std::shared_ptr<QSBanner>&, int) {}
    // Closes the banner screen after its last banner.
    virtual void dismissBanner(const std::shared_ptr<kitui::ViewController>& bannerScreen);
    virtual void showTermsListWithParentViewController(const std::shared_ptr<kitui::ViewController>&,
                                                       const std::string&) {}
    virtual void showGameInfoWithParentViewController(const std::shared_ptr<kitui::ViewController>&) {}
    virtual void showMyAccountWithParentViewController(const std::shared_ptr<kitui::ViewController>&,
                                                       const std::string&) {}
    virtual void showHelpCenterWithParentViewController(const std::shared_ptr<kitui::ViewController>&,
                                                        const nlohmann::json&) {}
    virtual void showForumWithParentViewController(const std::shared_ptr<kitui::ViewController>&, int) {}
    virtual void onPlateActionPerformedResultBlock(const std::shared_ptr<kitui::ViewController>&,
                                                   const std::shared_ptr<QSResult>&) {}
    virtual void showDataBackup(const std::shared_ptr<kitui::ViewController>& parent, QSCompleteBlock completeBlock);
    virtual void showDataRestore(const std::shared_ptr<kitui::ViewController>& parent, QSCompleteBlock completeBlock);
    // Sends the request for one term's text; the answer is a QSGetTermResult.
    virtual void getTerm(int termID, QSCompleteBlock completeBlock);
    // Sends a coupon number; the answer is a QSPutCouponResult.
    virtual void putCouponWithPin(const std::string& pin, QSCompleteBlock completeBlock);
};

QSAccountScreens* qsui_account();
// Null restores the default.
void qsui_setAccount(QSAccountScreens* account);
// The default: the account singleton installs its own; null restores the
// one that answers "not available".
void qsui_setDefaultAccount(QSAccountScreens* account);
