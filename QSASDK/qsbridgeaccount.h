#pragma once

#include "qsresult.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace kitui {
class ViewController;
}

// The account operations the script bridge drives. The kit's own forwards
// to the account singleton; tests put a scripted one in its place.
// "parent" is the root view controller the kit presents its screens over.
class QSBridgeAccount
{
public:
    using BannerClickBlock = std::function<void(const std::optional<std::string>& landInfo)>;
    using DismissBlock = std::function<void()>;

    virtual ~QSBridgeAccount() = default;

    virtual void login(int32_t type, kitui::ViewController* parent, QSCompleteBlock completeBlock);
    virtual void loginWithKakao(const std::optional<std::string>& kakaoID,
                                const std::optional<std::string>& accessToken, kitui::ViewController* parent,
                                QSCompleteBlock completeBlock);
    virtual void loginByQueriedQssn(kitui::ViewController* parent, int64_t qssn, QSCompleteBlock completeBlock);
    virtual void queryQssnByLoginType(int32_t type, kitui::ViewController* parent, QSCompleteBlock completeBlock);
    virtual void share(kitui::ViewController* parent, const std::optional<std::string>& title,
                       const std::optional<std::string>& content, const std::optional<std::string>& url);
    virtual void getUserInfo(QSCompleteBlock completeBlock);
    virtual void getFriends(bool nextPage, int32_t type, const std::string& filter, QSCompleteBlock completeBlock);
    virtual void logout(QSCompleteBlock completeBlock);
    virtual void unregisterService(QSCompleteBlock completeBlock);
    virtual void showBanner(kitui::ViewController* parent, int32_t groupCode, BannerClickBlock click,
                            QSCompleteBlock failed, DismissBlock dismiss);
    // dismiss gets the board's close result.
    virtual void showNotice(kitui::ViewController* parent, QSCompleteBlock dismiss);
    virtual void showFAQ(kitui::ViewController* parent);
    virtual void showWeb(kitui::ViewController* parent, const std::optional<std::string>& title,
                         const std::optional<std::string>& url);
    // params none: the plain customer service screen.
    virtual void showCustomerService(kitui::ViewController* parent, const std::optional<nlohmann::json>& params);
    virtual void showInputCoupon(kitui::ViewController* parent, QSCompleteBlock completeBlock);
    virtual void showPlate(kitui::ViewController* parent, int32_t group, const nlohmann::json& params,
                           QSCompleteBlock completeBlock);
    virtual void showHelpCenter(kitui::ViewController* parent, const nlohmann::json& params);
    virtual void showDataBackup(kitui::ViewController* parent, const std::optional<std::string>& title,
                                QSCompleteBlock completeBlock);
    virtual void showDataRestore(kitui::ViewController* parent, const std::optional<std::string>& title,
                                 QSCompleteBlock completeBlock);
    virtual void dispatchLocalPush(const nlohmann::json& notification);
    virtual void cancelLocalPush(int32_t identifier);
    virtual void cancelAllLocalPush();
    virtual void getSnsTokenList(QSCompleteBlock completeBlock);
    virtual void snsConnect(kitui::ViewController* parent, int32_t type, QSCompleteBlock completeBlock);
    virtual void snsDisconnect(int32_t type, QSCompleteBlock completeBlock);
    virtual void getSnsConnectionStatus(QSCompleteBlock completeBlock);
    virtual void getSnsUserInfo(int32_t type, QSCompleteBlock completeBlock);
    virtual void countryFromServer(QSCompleteBlock completeBlock);
    // Asks the system for push notifications when no key is stored, else
    // registers the stored key again.
    virtual void pushInit();
    virtual std::string uuid();
    // The current login type, read once the account exists (its start may
    // forget a stored sign-in).
    virtual int32_t loginType();
    // Whether a restore or a switch to another account runs.
    virtual bool accountChangeRunning();
};

// The operations the bridge uses; the kit's own by default.
QSBridgeAccount* qsbridge_account();
// Null restores the kit's own.
void qsbridge_setAccount(QSBridgeAccount* account);
