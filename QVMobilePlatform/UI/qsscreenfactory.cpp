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
#include "qvjoinwebviewcontroller.h"

namespace {

std::vector<std::weak_ptr<QSRecordedScreen>>& madeList()
{
    static std::vector<std::weak_ptr<QSRecordedScreen>> list;
    return list;
}

} // namespace

namespace qsscreens {

Screen loginSelect(const std::vector<std::string>& loginItems, QSCompleteBlock completeBlock)
{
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
    screen->entryPath = "loginSelectView";
    return screen;
}

std::shared_ptr<QVJoinScreen> joinWithAppCrypt(const std::string& appCrypt)
{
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
    if (auto* banner = dynamic_cast<QSFullBannerViewController*>(bannerScreen.get()))
        banner->dismissBannerViewController();
    else if (bannerScreen)
        bannerScreen->dismissViewController(true, [] {});
}

Screen board(int64_t type, const std::string& url)
{
    return QSBoardViewController::initWithType(type, url);
}

Screen boardGlobal(int64_t type, const std::string& url, bool isGlobal)
{
    return QSBoardViewController::initWithType(type, url, isGlobal);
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
    return std::make_shared<QSTermsListViewController>(terms, title);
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
    return loginType ? QSDataBackupMessageViewController::initWithDataBackupMessage(title, messageType, *loginType)
                     : QSDataBackupMessageViewController::initWithDataBackupMessage(title, messageType);
}

Screen dataRestore(const std::string& title)
{
    return QSDataRestoreViewController::initWithDataRestore(title);
}

Screen dataRestoreMessage(const std::string& title, int messageType, const std::optional<std::string>& loginType)
{
    return loginType
               ? QSDataRestoreMessageViewController::initWithDataRestoreMessageLoginType(title, messageType, *loginType)
               : QSDataRestoreMessageViewController::initWithDataRestoreMessage(title, messageType);
}

} // namespace qsscreens

QSRecordedScreen::QSRecordedScreen(std::string className, std::string initialiser, nlohmann::json arguments,
                                   QSCompleteBlock completeBlock)
    : QSKitScreen(className, completeBlock), className_(std::move(className)), initialiser_(std::move(initialiser)),
      arguments_(std::move(arguments)), completeBlock_(std::move(completeBlock))
{
}

std::shared_ptr<QSRecordedScreen> QSRecordedScreen::make(std::string className, std::string initialiser,
                                                         nlohmann::json arguments, QSCompleteBlock completeBlock)
{
    auto screen = std::make_shared<QSRecordedScreen>(std::move(className), std::move(initialiser),
                                                     std::move(arguments), std::move(completeBlock));
    auto& list = madeList();
    std::erase_if(list, [](const std::weak_ptr<QSRecordedScreen>& weak) { return weak.expired(); });
    list.push_back(screen);
    return screen;
}

std::string QSRecordedScreen::presentation() const
{
    if (auto* nav = navigationController()) {
        if (nav->viewControllers().empty() || nav->viewControllers().front().get() != this)
            return "pushed";
        const auto* flow = dynamic_cast<const QSNavigationController*>(nav);
        if (!flow || !nav->presentingViewController())
            return "not shown";
        return flow->hasCompleteBlock() ? "root of a flow with its completion" : "root of a flow";
    }
    return presentingViewController() ? "presented" : "not shown";
}

std::vector<std::shared_ptr<QSRecordedScreen>> QSRecordedScreen::made()
{
    std::vector<std::shared_ptr<QSRecordedScreen>> out;
    for (const auto& weak : madeList()) {
        if (auto screen = weak.lock())
            out.push_back(std::move(screen));
    }
    return out;
}

void QSRecordedScreen::forgetMade()
{
    madeList().clear();
}
