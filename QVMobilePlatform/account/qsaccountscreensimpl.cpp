// The account's side of the screens' interface: each virtual of
// QSAccountScreens whose operation the account has, passed on to it.
#include "qsaccount.h"

#include "qsaccountscreens.h"
#include "qsaprefctl.h"
#include "qsrequestcontent.h"
#include "qsrequestlogin.h"
#include "qsresultcontent.h"
#include "qvjoinscreen.h"

namespace {

// Adapter that meets the screens' interface by forwarding each call to one QSAccount held by
// reference. Every method here is a one-line pass-through, except the request-building ones, which
// build and send a request themselves.
class AccountScreens : public QSAccountScreens
{
public:
    // Stores a reference, not a copy, so every forwarded call reaches the same account object that
    // built the adapter.
    explicit AccountScreens(QSAccount& account) : account_(account) {}

    void resolveAlreadyLoginUserWithParentViewController(const std::shared_ptr<kitui::ViewController>& parent,
                                                         QSCompleteBlock completeBlock) override
    {
        // Only the raw view controller is handed on. The shared ownership stays with the caller,
        // and the completion is moved, so it is empty here after the call.
        account_.resolveAlreadyLoginUser(parent.get(), std::move(completeBlock));
    }
    // The account derives this mask from the configured interface orientations, falling back to
    // all orientations when none are listed.
    unsigned supportedOrientationMaskInPlist() override { return account_.supportedOrientationMaskInPlist(); }
    void showLoading() override { account_.showLoading(); }
    void hideLoading() override { account_.hideLoading(); }
    void showWebWithParentViewController(const std::shared_ptr<kitui::ViewController>& parent,
                                         const std::string& title, const std::string& url) override
    {
        account_.showWeb(parent.get(), title, url);
    }
    // The term list is passed on as the same shared pointer, together with the moved completion.
    void agree(const std::shared_ptr<QSTermArray>& terms, QSCompleteBlock completeBlock) override
    {
        account_.agree(terms, std::move(completeBlock));
    }
    // The login type arrives as a plain integer and is not checked here; the account decides what
    // each value means.
    void loginWithType(int32_t type, const std::shared_ptr<kitui::ViewController>& parent,
                       QSCompleteBlock completeBlock) override
    {
        account_.loginWithType(type, parent.get(), std::move(completeBlock));
    }
    void QVLoginWithParentViewController(const std::shared_ptr<kitui::ViewController>& parent,
                                         const std::string& userID, const std::string& pw,
                                         QSCompleteBlock completeBlock) override
    {
        account_.QVLogin(parent.get(), userID, pw, std::move(completeBlock));
    }
    void emailLoginWithParentViewController(const std::shared_ptr<kitui::ViewController>& parent,
                                            const std::string& userID, const std::string& pw,
                                            QSCompleteBlock completeBlock) override
    {
        account_.emailLogin(parent.get(), userID, pw, std::move(completeBlock));
    }
    void emailSignUpWithParentViewController(const std::shared_ptr<kitui::ViewController>& parent,
                                             const std::string& userID, const std::string& pw,
                                             QSCompleteBlock completeBlock) override
    {
        account_.emailSignUp(parent.get(), userID, pw, std::move(completeBlock));
    }
    // Unlike the other login calls, this one also carries an explicit login type through to the
    // account.
    void requestQssnWithParentViewController(const std::shared_ptr<kitui::ViewController>& parent,
                                             const std::string& userID, const std::string& pw, int32_t loginType,
                                             QSCompleteBlock completeBlock) override
    {
        account_.requestQssn(parent.get(), userID, pw, loginType, std::move(completeBlock));
    }
    void getQuarnSNWithQuarnID(const std::string& quarnID, const std::string& pw,
                               QSCompleteBlock completeBlock) override
    {
        account_.getQuarnSN(quarnID, pw, std::move(completeBlock));
    }
    // The view controller here is the screen itself rather than a parent; it is passed on as a raw
    // pointer like the others.
    void goQVAuthWithViewController(const std::shared_ptr<kitui::ViewController>& screen,
                                    const std::shared_ptr<QSResult>& loginResult,
                                    QSCompleteBlock completeBlock) override
    {
        account_.goQVAuth(screen.get(), loginResult, std::move(completeBlock));
    }
    // Read straight from the preferences, the same source QSAccount::lastQuarnComID returns, so
    // both give the same value.
    std::string lastQuarnComID() override { return QSAPrefCtl::lastQuarnComID(); }
    // The join screen keeps its shared pointer here, unlike the parent view controllers, which are
    // passed raw.
    void loadQVJoinWebView(const std::shared_ptr<QVJoinScreen>& screen) override
    {
        account_.loadQVJoinWebView(screen);
    }
    // Only a const raw pointer reaches the account, enough to identify which join screen to close.
    void closeWebViewController(const QVJoinScreen* screen) override { account_.closeWebViewController(screen); }
    void checkEmailAccountRegistered(const std::string& userID, QSCompleteBlock completeBlock) override
    {
        // Built here rather than in the account. The completion moves into the request, and the
        // user id must be set before sendRequest, which sends whatever the request holds at that
        // point.
        auto request = std::make_shared<QSCheckEmailAccountRegisteredRequest>(std::move(completeBlock));
        request->setUserID(userID);
        account_.sendRequest(request);
    }
    void emailAccountResetPassword(const std::string& userID, QSCompleteBlock completeBlock) override
    {
        // Same build, fill, then send order as the registration check above, with its own request
        // type.
        auto request = std::make_shared<QSEmailAccountResetPasswordRequest>(std::move(completeBlock));
        request->setUserID(userID);
        account_.sendRequest(request);
    }
    // Customer service: one term's text.
    void getTerm(int termID, QSCompleteBlock completeBlock) override
    {
        // The term id is set on the request before it is sent; the answer goes straight to the
        // moved completion.
        auto request = std::make_shared<QSGetTermsRequest>(std::move(completeBlock));
        request->setTermID(termID);
        account_.sendRequest(request);
    }
    void showWebNotitleWithParentViewController(const std::shared_ptr<kitui::ViewController>& parent,
                                                const std::string& url) override
    {
        account_.showWebNotitle(parent.get(), url);
    }
    // The view controller and the second string are unnamed and dropped. Only the token and the
    // completion reach the account.
    void validateToken(const std::shared_ptr<kitui::ViewController>&, const std::string&, const std::string& mgToken,
                       QSCompleteBlock completeBlock) override
    {
        account_.validateToken(mgToken, std::move(completeBlock));
    }
    // As with token validation, the view controller is ignored and only the token is forwarded.
    void dataRestoreByCode(const std::shared_ptr<kitui::ViewController>&, const std::string& mgToken,
                           QSCompleteBlock completeBlock) override
    {
        account_.dataRestoreByCode(mgToken, std::move(completeBlock));
    }
    // The player serial is a 64-bit value passed on unchanged alongside the raw parent.
    void dataRestoreByEmail(const std::shared_ptr<kitui::ViewController>& parent, int64_t qssn,
                            QSCompleteBlock completeBlock) override
    {
        account_.dataRestoreByEmail(parent.get(), qssn, std::move(completeBlock));
    }
    // Hands the screen's backup result to the account as is.
    void dataBackupCompleteBlock(const std::shared_ptr<QSResult>& result) override
    {
        account_.dataBackupCompleteBlock(result);
    }
    // Hands the screen's restore result to the account as is.
    void dataRestoreCompleteBlock(const std::shared_ptr<QSResult>& result) override
    {
        account_.dataRestoreCompleteBlock(result);
    }

    // Boards, banners, plate, customer service, information and coupons.
    void showNoticeWithParentViewController(const std::shared_ptr<kitui::ViewController>& parent) override
    {
        account_.showNotice(parent.get());
    }
    void showFAQWithParentViewController(const std::shared_ptr<kitui::ViewController>& parent) override
    {
        account_.showFAQ(parent.get());
    }
    void dismissBoard(const std::shared_ptr<kitui::ViewController>& board, int32_t errorCode,
                      const std::string& errorText) override
    {
        // The board keeps its shared pointer, so the account receives the exact controller to
        // dismiss, along with the error code and text it should report.
        account_.dismissBoard(board, errorCode, errorText);
    }
    void setNotShowDateForBannerWithBannerSN(int32_t bannerSN, const std::string& notShowDate) override
    {
        account_.setNotShowDateForBanner(bannerSN, notShowDate);
    }
    void clickBanner(const std::shared_ptr<kitui::ViewController>& bannerScreen,
                     const std::shared_ptr<QSBanner>& banner, int clickType) override
    {
        // The click type is forwarded as an int; its meaning is left to the account.
        account_.clickBanner(bannerScreen, banner, clickType);
    }
    void dismissBanner(const std::shared_ptr<kitui::ViewController>& bannerScreen) override
    {
        account_.dismissBanner(bannerScreen);
    }
    void showTermsListWithParentViewController(const std::shared_ptr<kitui::ViewController>& parent,
                                               const std::string& title) override
    {
        account_.showTermsList(parent.get(), title);
    }
    void showGameInfoWithParentViewController(const std::shared_ptr<kitui::ViewController>& parent) override
    {
        account_.showGameInfo(parent.get());
    }
    void showMyAccountWithParentViewController(const std::shared_ptr<kitui::ViewController>& parent,
                                               const std::string& title) override
    {
        account_.showMyAccount(parent.get(), title);
    }
    // The JSON parameters are passed by const reference without inspection.
    void showHelpCenterWithParentViewController(const std::shared_ptr<kitui::ViewController>& parent,
                                                const nlohmann::json& params) override
    {
        account_.showHelpCenter(parent.get(), params);
    }
    void showForumWithParentViewController(const std::shared_ptr<kitui::ViewController>& parent, int forumId) override
    {
        account_.showForum(parent.get(), forumId);
    }
    void onPlateActionPerformedResultBlock(const std::shared_ptr<kitui::ViewController>& plateScreen,
                                           const std::shared_ptr<QSResult>& result) override
    {
        account_.onPlateActionPerformed(plateScreen, result);
    }
    void showDataBackup(const std::shared_ptr<kitui::ViewController>& parent, QSCompleteBlock completeBlock) override
    {
        // The screen entry gives no value for the account's optional second argument; std::nullopt
        // is passed explicitly.
        account_.showDataBackup(parent.get(), std::nullopt, std::move(completeBlock));
    }
    void showDataRestore(const std::shared_ptr<kitui::ViewController>& parent, QSCompleteBlock completeBlock) override
    {
        // Same as backup: no optional value is supplied from the screen side.
        account_.showDataRestore(parent.get(), std::nullopt, std::move(completeBlock));
    }
    void putCouponWithPin(const std::string& pin, QSCompleteBlock completeBlock) override
    {
        account_.putCouponWithPin(pin, std::move(completeBlock));
    }

private:
    // A reference member: the adapter cannot be reseated to another account and holds no ownership
    // of this one.
    QSAccount& account_;
};

} // namespace

// The static local is initialised only on the first call. A later call, even on another QSAccount,
// reuses the adapter bound to the first account, but still registers it again.
void QSAccount::installScreens()
{
    // Never destroyed, as the account itself.
    static auto* screens = new AccountScreens(*this);
    // Makes the adapter the default account for the screens layer; this runs on every call, not
    // only the first.
    qsui_setDefaultAccount(screens);
}
