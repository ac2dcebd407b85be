#include "qsscreenfactory.h"

#include "qsaccountscreens.h"
#include "qsemailloginviewcontroller.h"
#include "qsloginselectviewcontroller.h"
#include "qsloginviewcontroller.h"
#include "qsnavigationcontroller.h"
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
