/*
 * Builds each of the kit's screens through one function per screen or initialiser variant, so
 * callers hold only a generic view-controller pointer, or a join-screen pointer for the join
 * pages. Most functions pass their arguments straight to the screen's static initialiser and move
 * completion blocks in. A few set a field after construction or pick the initialiser from an
 * optional argument. Nothing is presented here; callers present or push the returned screen.
 */
#include "qsscreenfactory.h"

#include "qsaccountscreens.h"
#include "qsboardviewcontroller.h"
#include "qscouponinputviewcontroller.h"
#include "qscustomerserviceviewcontroller.h"
#include "qsdatabackupviewcontroller.h"
#include "qsemailloginviewcontroller.h"
#include "qsgameinfoviewcontroller.h"
#include "qsloginselectviewcontroller.h"
#include "qsloginviewcontroller.h"
#include "qsnavigationcontroller.h"
#include "qsplateviewcontroller.h"
#include "qsshareviewcontroller.h"
#include "qstermsviewcontroller.h"
#include "qswebviewcontroller.h"
#include "qvjoinwebviewcontroller.h"

namespace qsscreens {

Screen loginSelect(const std::vector<std::string>& loginItems, QSCompleteBlock completeBlock)
{
    // Both login choice forms are built from a nib named after their own class.
    return QSLoginSelectViewController::initWithNibName("QSLoginSelectViewController", loginItems,
                                                        std::move(completeBlock));
}

Screen loginATypeSelect(const std::vector<std::string>& loginItems, QSCompleteBlock completeBlock)
{
    return QSLoginATypeSelectViewController::initWithNibName("QSLoginATypeSelectViewController", loginItems,
                                                             std::move(completeBlock));
}

Screen login(QSCompleteBlock completeBlock)
{
    return QSLoginViewController::initWithCompleteBlock(std::move(completeBlock));
}

Screen loginWithMode(const std::string& mode, QSCompleteBlock completeBlock)
{
    return QSLoginViewController::initWithMode(mode, std::move(completeBlock));
}

Screen emailLoginCheck(QSCompleteBlock completeBlock)
{
    return QSEmailLoginCheckViewController::initWithCompleteBlock(std::move(completeBlock));
}

Screen emailLoginCheckWithMode(const std::string& mode, QSCompleteBlock completeBlock)
{
    return QSEmailLoginCheckViewController::initWithMode(mode, std::move(completeBlock));
}

Screen emailLoginCheckFromLoginSelect(QSCompleteBlock completeBlock)
{
    auto screen = QSEmailLoginCheckViewController::initWithCompleteBlock(std::move(completeBlock));
    // entryPath is set after initialisation and marks the screen as reached from the login choice
    // grid; the completion has already been moved into the screen.
    screen->entryPath = "loginSelectView";
    return screen;
}

std::shared_ptr<QVJoinScreen> joinWithAppCrypt(const std::string& appCrypt)
{
    // The join functions return the join-screen pointer rather than the generic Screen, so callers
    // keep its join-specific interface.
    return QVJoinWebViewController::initWithAppCrypt(appCrypt);
}

std::shared_ptr<QVJoinScreen> joinWithAuthURL(const std::string& authURL, const std::string& postStr)
{
    return QVJoinWebViewController::initWithAuthURL(authURL, postStr);
}

std::shared_ptr<QVJoinScreen> joinWithEmail(const std::string& email, const std::string& birthday,
                                            const std::string& nickname)
{
    return QVJoinWebViewController::initWithEmail(email, birthday, nickname);
}

std::shared_ptr<QVJoinScreen> joinWithSearchID()
{
    return QVJoinWebViewController::initWithSearchID();
}

std::shared_ptr<QVJoinScreen> joinWithSearchPW()
{
    return QVJoinWebViewController::initWithSearchPW();
}

Screen fullBanner(const std::shared_ptr<QSBannerArray>& bannerList)
{
    return QSFullBannerViewController::initWithBannerList(bannerList);
}

void dismissBannerViewController(const Screen& bannerScreen)
{
    // A full banner closes through its own dismissal; any other screen gets the generic animated
    // dismissal with an empty completion, and a null pointer does nothing.
    if (auto* banner = dynamic_cast<QSFullBannerViewController*>(bannerScreen.get()))
        banner->dismissBannerViewController();
    else if (bannerScreen)
        bannerScreen->dismissViewController(true, [] {});
}

Screen board(int64_t type, const std::string& url)
{
    // board uses the two-argument initialiser; boardGlobal passes isGlobal explicitly.
    return QSBoardViewController::initWithType(type, url);
}

Screen boardGlobal(int64_t type, const std::string& url, bool isGlobal)
{
    return QSBoardViewController::initWithType(type, url, isGlobal);
}

Screen webPage(const std::string& url, const std::string& title, int webViewType,
               const std::optional<nlohmann::json>& meta)
{
    return QSWebViewController::initWithUrl(url, title, webViewType, meta);
}

Screen forumPage(const std::string& url, const std::optional<nlohmann::json>& meta, int32_t forumId)
{
    // A forum page is a common web page with an empty title; its forum id is stored afterwards
    // through setExtraCode.
    auto screen = QSWebViewController::initWithUrl(url, "", QSWebViewController::kTypeCommon, meta);
    screen->setExtraCode(forumId);
    return screen;
}

Screen share(const std::string& title, const std::string& content, const std::string& url, ShareBlock completeBlock)
{
    return QSShareViewController::initWithTitle(title, content, url, std::move(completeBlock));
}

Screen customerService(const std::shared_ptr<QSGetSvcInfoForCSResult>& info, const std::optional<nlohmann::json>& params)
{
    return QSCustomerServiceViewController::initWithGetSvcInfoForCSResult(info, params);
}

Screen plate(const std::shared_ptr<QSGetPlateInfoResult>& plateInfo, const std::optional<nlohmann::json>& params)
{
    return QSPlateViewController::initWithGetPlateInfoForResult(plateInfo, params);
}

Screen termsList(const std::shared_ptr<QSGetTermResult>& terms, const std::string& title)
{
    // The terms list is constructed directly, with no static initialiser.
    return std::make_shared<QSTermsListViewController>(terms, title);
}

Screen termsAgree(const std::shared_ptr<QSTermArray>& terms, bool useSave, QSCompleteBlock completeBlock)
{
    return QSTermsViewController::initWithTerms(terms, useSave, std::move(completeBlock));
}

Screen gameInfo(const std::shared_ptr<QSGetGameInfoResult>& gameInfo)
{
    return QSGameInfoViewController::initWithGetGameInfoResult(gameInfo);
}

Screen userInfo(int32_t loginType, const std::string& title)
{
    return QSUserInfoViewController::initWithUserTypeCode(loginType, title);
}

Screen couponInput(QSCompleteBlock completeBlock)
{
    return QSCouponInputViewController::initWithCompleteBlock(std::move(completeBlock));
}

Screen dataBackup(const std::string& mgToken, const std::string& title)
{
    return QSDataBackupViewController::initWithDataBackup(mgToken, title);
}

Screen dataBackupMessage(const std::string& title, int messageType, const std::optional<std::string>& loginType)
{
    // An absent login type selects the shorter initialiser; a present one is passed on even when
    // its text is empty.
    return loginType ? QSDataBackupMessageViewController::initWithDataBackupMessage(title, messageType, *loginType)
                     : QSDataBackupMessageViewController::initWithDataBackupMessage(title, messageType);
}

Screen dataRestore(const std::string& title)
{
    return QSDataRestoreViewController::initWithDataRestore(title);
}

Screen dataRestoreMessage(const std::string& title, int messageType, const std::optional<std::string>& loginType)
{
    // With a login type, restore messages use a differently named initialiser than backup messages
    // do.
    return loginType
               ? QSDataRestoreMessageViewController::initWithDataRestoreMessageLoginType(title, messageType, *loginType)
               : QSDataRestoreMessageViewController::initWithDataRestoreMessage(title, messageType);
}

} // namespace qsscreens
