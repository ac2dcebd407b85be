/*
 * Forwards each call of the bridge account to the kit's QSAccount singleton and adapts arguments
 * on the way. Absent strings become empty ones, and the banner click and plate callbacks are
 * rewrapped to drop the view controller the kit passes them. qsbridge_account returns the account
 * installed through qsbridge_setAccount, or else a default built on first use and never freed.
 * Other completion blocks are moved straight into the kit.
 */
#include "qsbridgeaccount.h"

#include "qsaccount.h"
#include "qsaprefctl.h"
#include "qsnotification.h"
#include "qsresource.h"
#include "qvudid.h"

namespace {

// Never destroyed: the kit outlives the exit handlers.
QSBridgeAccount* kitAccount()
{
    // The static is initialised once, on the first call, and C++11 makes concurrent first calls
    // safe. It is only reached while no account has been installed.
    static auto* account = new QSBridgeAccount;
    return account;
}

// Null until qsbridge_setAccount installs an account; while it is null, qsbridge_account falls
// back to kitAccount.
QSBridgeAccount* s_account = nullptr; // the kit's

} // namespace

// The default account is never created while an installed one exists, since kitAccount is only
// called when s_account is null.
QSBridgeAccount* qsbridge_account()
{
    return s_account ? s_account : kitAccount();
}

// Stores the raw pointer without taking ownership, so the object must outlive its use through
// qsbridge_account; passing null brings back the default.
void qsbridge_setAccount(QSBridgeAccount* account)
{
    s_account = account;
}

// Each forwarding method fetches QSAccount::getInstance() at call time and uses none of this
// object's own state.
void QSBridgeAccount::login(int32_t type, kitui::ViewController* parent, QSCompleteBlock completeBlock)
{
    QSAccount::getInstance()->loginWithType(type, parent, std::move(completeBlock));
}

void QSBridgeAccount::loginWithKakao(const std::optional<std::string>& kakaoID,
                                     const std::optional<std::string>& accessToken, kitui::ViewController* parent,
                                     QSCompleteBlock completeBlock)
{
    QSAccount::getInstance()->loginWithKakao(kakaoID, accessToken, parent, std::move(completeBlock));
}

void QSBridgeAccount::loginByQueriedQssn(kitui::ViewController* parent, int64_t qssn, QSCompleteBlock completeBlock)
{
    QSAccount::getInstance()->loginByQueriedQssn(parent, qssn, std::move(completeBlock));
}

void QSBridgeAccount::queryQssnByLoginType(int32_t type, kitui::ViewController* parent,
                                           QSCompleteBlock completeBlock)
{
    QSAccount::getInstance()->queryQssnByLoginType(type, parent, std::move(completeBlock));
}

// Absent values go to the kit as empty strings: share(parent, std::nullopt, "hi", std::nullopt)
// passes "", "hi" and "".
void QSBridgeAccount::share(kitui::ViewController* parent, const std::optional<std::string>& title,
                            const std::optional<std::string>& content, const std::optional<std::string>& url)
{
    QSAccount::getInstance()->share(parent, title.value_or(std::string()), content.value_or(std::string()),
                                    url.value_or(std::string()));
}

void QSBridgeAccount::getUserInfo(QSCompleteBlock completeBlock)
{
    QSAccount::getInstance()->getUserInfo(std::move(completeBlock));
}

void QSBridgeAccount::getFriends(bool nextPage, int32_t type, const std::string& filter,
                                 QSCompleteBlock completeBlock)
{
    QSAccount::getInstance()->getFriendsWithNextPage(nextPage, type, filter, std::move(completeBlock));
}

void QSBridgeAccount::logout(QSCompleteBlock completeBlock)
{
    QSAccount::getInstance()->logout(std::move(completeBlock));
}

void QSBridgeAccount::unregisterService(QSCompleteBlock completeBlock)
{
    QSAccount::getInstance()->unregisterService(std::move(completeBlock));
}

void QSBridgeAccount::showBanner(kitui::ViewController* parent, int32_t groupCode, BannerClickBlock click,
                                 QSCompleteBlock failed, DismissBlock dismiss)
{
    // The kit's click block also receives a view controller, which the bridge's block does not
    // take, so the wrapper drops it and forwards only the land info. With no click block the
    // wrapper stays empty, so the kit gets an empty function instead of one that would call an
    // empty target.
    QSAccount::BannerClickBlock clicked;
    if (click)
        clicked = [click](const std::shared_ptr<kitui::ViewController>&,
                          const std::optional<std::string>& landInfo) { click(landInfo); };
    QSAccount::getInstance()->showBanner(parent, groupCode, std::move(clicked), std::move(failed), std::move(dismiss));
}

void QSBridgeAccount::showNotice(kitui::ViewController* parent, QSCompleteBlock dismiss)
{
    QSAccount::getInstance()->showNotice(parent, std::move(dismiss));
}

void QSBridgeAccount::showFAQ(kitui::ViewController* parent)
{
    QSAccount::getInstance()->showFAQ(parent);
}

void QSBridgeAccount::showWeb(kitui::ViewController* parent, const std::optional<std::string>& title,
                              const std::optional<std::string>& url)
{
    // As in share, a missing title or url becomes an empty string.
    QSAccount::getInstance()->showWeb(parent, title.value_or(std::string()), url.value_or(std::string()));
}

void QSBridgeAccount::showCustomerService(kitui::ViewController* parent, const std::optional<nlohmann::json>& params)
{
    // The optional parameters are passed as they are, absent or not.
    QSAccount::getInstance()->showCustomerService(parent, params);
}

void QSBridgeAccount::showInputCoupon(kitui::ViewController* parent, QSCompleteBlock completeBlock)
{
    QSAccount::getInstance()->showInputCoupon(parent, std::move(completeBlock));
}

void QSBridgeAccount::showPlate(kitui::ViewController* parent, int32_t group, const nlohmann::json& params,
                                QSCompleteBlock completeBlock)
{
    // Adapts the kit's two-argument plate action to the one-argument completion block by dropping
    // the view controller. It stays empty when no completion block is given.
    QSAccount::PlateActionBlock acted;
    if (completeBlock)
        acted = [completeBlock](const std::shared_ptr<kitui::ViewController>&,
                                const std::shared_ptr<QSResult>& result) { completeBlock(result); };
    QSAccount::getInstance()->showPlate(parent, group, params, std::move(acted));
}

void QSBridgeAccount::showHelpCenter(kitui::ViewController* parent, const nlohmann::json& params)
{
    QSAccount::getInstance()->showHelpCenter(parent, params);
}

void QSBridgeAccount::showDataBackup(kitui::ViewController* parent, const std::optional<std::string>& title,
                                     QSCompleteBlock completeBlock)
{
    QSAccount::getInstance()->showDataBackup(parent, title, std::move(completeBlock));
}

void QSBridgeAccount::showDataRestore(kitui::ViewController* parent, const std::optional<std::string>& title,
                                      QSCompleteBlock completeBlock)
{
    QSAccount::getInstance()->showDataRestore(parent, title, std::move(completeBlock));
}

void QSBridgeAccount::dispatchLocalPush(const nlohmann::json& notification)
{
    // The JSON is converted to a QSNotificationData through qsobjectFromDictionary before it
    // reaches the kit.
    QSAccount::getInstance()->dispatchLocalPushWithData(
        QSObject::qsobjectFromDictionary<QSNotificationData>(notification));
}

void QSBridgeAccount::cancelLocalPush(int32_t identifier)
{
    QSAccount::getInstance()->cancelLocalPush(identifier);
}

void QSBridgeAccount::cancelAllLocalPush()
{
    QSAccount::getInstance()->cancelAllLocalPush();
}

void QSBridgeAccount::getSnsTokenList(QSCompleteBlock completeBlock)
{
    QSAccount::getInstance()->getSnsTokenListWithCompleteBlock(std::move(completeBlock));
}

void QSBridgeAccount::snsConnect(kitui::ViewController* parent, int32_t type, QSCompleteBlock completeBlock)
{
    QSAccount::getInstance()->snsConnectWithParentViewController(parent, type, std::move(completeBlock));
}

void QSBridgeAccount::snsDisconnect(int32_t type, QSCompleteBlock completeBlock)
{
    QSAccount::getInstance()->snsDisconnectWithType(type, std::move(completeBlock));
}

void QSBridgeAccount::getSnsConnectionStatus(QSCompleteBlock completeBlock)
{
    QSAccount::getInstance()->getSnsConnectionStatusWithCompleteBlock(std::move(completeBlock));
}

void QSBridgeAccount::getSnsUserInfo(int32_t type, QSCompleteBlock completeBlock)
{
    QSAccount::getInstance()->getSnsUserInfoWithType(type, std::move(completeBlock));
}

void QSBridgeAccount::countryFromServer(QSCompleteBlock completeBlock)
{
    QSAccount::getInstance()->countryWithCompleteBlock(std::move(completeBlock));
}

// registerPush is called with no new token (nullopt) only when a key is stored; with an empty
// stored key the call does nothing.
void QSBridgeAccount::pushInit()
{
    // Nothing on this system hands out push tokens; a stored key is sent
    // again.
    if (!QSAPrefCtl::pushKey().empty())
        QSAccount::getInstance()->registerPush(std::nullopt);
}

// The identifier comes from QVUDID, not from the account.
std::string QSBridgeAccount::uuid()
{
    return QVUDID::value();
}

// Read from the kit singleton on every call; nothing is cached here.
int32_t QSBridgeAccount::loginType()
{
    return QSAccount::getInstance()->playerLoginType();
}

bool QSBridgeAccount::accountChangeRunning()
{
    return QSAccount::getInstance()->accountChangeRunning();
}
