#include "qsbridgeaccount.h"

#include "qsaccount.h"
#include "qsaprefctl.h"
#include "qsloginresult.h"
#include "qsnotification.h"
#include "qsresource.h"
#include "qvudid.h"

// The operations below whose screens and requests are not part of the kit
// yet: a screen answers as its close button does, the rest do nothing and
// report nothing.

namespace {

QSBridgeAccount s_kitAccount;
QSBridgeAccount* s_account = &s_kitAccount;

template <class R>
void cancelled(const QSCompleteBlock& completeBlock, int32_t code, int textID, int32_t tag)
{
    if (completeBlock)
        completeBlock(qs_makeResult<R>(code, QSResource::textWithID(textID), QSResource::textWithID(textID), tag));
}

} // namespace

QSBridgeAccount* qsbridge_account()
{
    return s_account;
}

void qsbridge_setAccount(QSBridgeAccount* account)
{
    s_account = account ? account : &s_kitAccount;
}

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

void QSBridgeAccount::share(kitui::ViewController*, const std::optional<std::string>&,
                            const std::optional<std::string>&, const std::optional<std::string>&)
{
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

void QSBridgeAccount::showBanner(kitui::ViewController*, int32_t, BannerClickBlock, QSCompleteBlock, DismissBlock) {}
void QSBridgeAccount::showNotice(kitui::ViewController*, DismissBlock) {}
void QSBridgeAccount::showFAQ(kitui::ViewController*) {}
void QSBridgeAccount::showWeb(kitui::ViewController*, const std::optional<std::string>&,
                              const std::optional<std::string>&)
{
}
void QSBridgeAccount::showCustomerService(kitui::ViewController*, const std::optional<nlohmann::json>&) {}
void QSBridgeAccount::showInputCoupon(kitui::ViewController*, QSCompleteBlock) {}
void QSBridgeAccount::showPlate(kitui::ViewController*, int32_t, const nlohmann::json&, QSCompleteBlock) {}
void QSBridgeAccount::showHelpCenter(kitui::ViewController*, const nlohmann::json&) {}

void QSBridgeAccount::showDataBackup(kitui::ViewController*, const std::optional<std::string>&,
                                     QSCompleteBlock completeBlock)
{
    cancelled<QSResult>(completeBlock, 90104, 122, 0);
}

void QSBridgeAccount::showDataRestore(kitui::ViewController*, const std::optional<std::string>&,
                                      QSCompleteBlock completeBlock)
{
    cancelled<QSResult>(completeBlock, 90105, 122, 0);
}

void QSBridgeAccount::dispatchLocalPush(const nlohmann::json& notification)
{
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

void QSBridgeAccount::pushInit()
{
    // Nothing on this system hands out push tokens; a stored key is sent
    // again.
    if (!QSAPrefCtl::pushKey().empty())
        QSAccount::getInstance()->registerPush(std::nullopt);
}

std::string QSBridgeAccount::uuid()
{
    return QVUDID::value();
}
