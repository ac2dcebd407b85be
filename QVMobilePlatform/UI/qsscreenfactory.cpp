#include "qsscreenfactory.h"

#include "qsaccountscreens.h"
#include "qsconfig.h"
#include "qsnavigationcontroller.h"

namespace {

std::vector<std::weak_ptr<QSRecordedScreen>>& madeList()
{
    static std::vector<std::weak_ptr<QSRecordedScreen>> list;
    return list;
}

std::shared_ptr<QVJoinScreen> join(const std::string& initialiser, const nlohmann::json& arguments,
                                   void (*fill)(QVJoinScreen&, const nlohmann::json&))
{
    auto screen = std::make_shared<QSRecordedJoinScreen>(initialiser, arguments);
    fill(*screen, arguments);
    return screen;
}

std::string memberPage(const char* path)
{
    return QSConfig::get().memberSiteBase + path;
}

} // namespace

namespace qsscreens {

Screen loginSelect(const std::vector<std::string>& loginItems, QSCompleteBlock completeBlock)
{
    return QSRecordedScreen::make("QSLoginSelectViewController", "initWithNibName:loginItems:completeBlock:",
                                  {{"nibName", "QSLoginSelectViewController"}, {"loginItems", loginItems}},
                                  std::move(completeBlock));
}

Screen loginATypeSelect(const std::vector<std::string>& loginItems, QSCompleteBlock completeBlock)
{
    return QSRecordedScreen::make("QSLoginATypeSelectViewController", "initWithNibName:loginItems:completeBlock:",
                                  {{"nibName", "QSLoginATypeSelectViewController"}, {"loginItems", loginItems}},
                                  std::move(completeBlock));
}

Screen login(QSCompleteBlock completeBlock)
{
    return QSRecordedScreen::make("QSLoginViewController", "initWithCompleteBlock:", {}, std::move(completeBlock));
}

Screen loginWithMode(const std::string& mode, QSCompleteBlock completeBlock)
{
    return QSRecordedScreen::make("QSLoginViewController", "initWithMode:completeBlock:", {{"mode", mode}},
                                  std::move(completeBlock));
}

Screen emailLoginCheck(QSCompleteBlock completeBlock)
{
    return QSRecordedScreen::make("QSEmailLoginCheckViewController", "initWithCompleteBlock:", {},
                                  std::move(completeBlock));
}

Screen emailLoginCheckWithMode(const std::string& mode, QSCompleteBlock completeBlock)
{
    return QSRecordedScreen::make("QSEmailLoginCheckViewController", "initWithMode:completeBlock:", {{"mode", mode}},
                                  std::move(completeBlock));
}

std::shared_ptr<QVJoinScreen> joinWithAppCrypt(const std::string& appCrypt)
{
    return join("initWithAppCrypt:", {{"appCrypt", appCrypt}},
                [](QVJoinScreen& s, const nlohmann::json& a) { s.appCrypt = a["appCrypt"]; });
}

std::shared_ptr<QVJoinScreen> joinWithAuthURL(const std::string& authURL, const std::string& postStr)
{
    return join("initWithAuthURL:postStr:", {{"authURL", authURL}, {"postStr", postStr}},
                [](QVJoinScreen& s, const nlohmann::json& a) {
                    s.authURL = a["authURL"];
                    s.postStr = a["postStr"];
                });
}

std::shared_ptr<QVJoinScreen> joinWithEmail(const std::string& email, const std::string& birthday,
                                            const std::string& nickname)
{
    return join("initWithEmail:birthday:nickname:", {{"email", email}, {"birthday", birthday}, {"nickname", nickname}},
                [](QVJoinScreen& s, const nlohmann::json& a) {
                    s.email = a["email"];
                    s.birtyday = a["birthday"];
                    s.nickname = a["nickname"];
                });
}

std::shared_ptr<QVJoinScreen> joinWithSearchID()
{
    return join("initWithSearchID", {{"searchIDURL", memberPage("/mobile/find/findid.aspx?pagetype=2")}},
                [](QVJoinScreen& s, const nlohmann::json& a) { s.searchIDURL = a["searchIDURL"]; });
}

std::shared_ptr<QVJoinScreen> joinWithSearchPW()
{
    return join("initWithSearchPW", {{"searchPWURL", memberPage("/mobile/find/findpwd.aspx?pagetype=2")}},
                [](QVJoinScreen& s, const nlohmann::json& a) { s.searchPWURL = a["searchPWURL"]; });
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

QSRecordedJoinScreen::QSRecordedJoinScreen(std::string initialiser, nlohmann::json arguments)
    : QVJoinScreen("QVJoinWebViewController"), initialiser_(std::move(initialiser)), arguments_(std::move(arguments)),
      webView_(std::make_shared<kitui::WebView>()), progress_(std::make_shared<kitui::View>()),
      gear_(std::make_shared<kitui::ActivityIndicator>(kitui::ActivityIndicatorStyle::Gray))
{
    progress_->setHidden(true);
}

void QSRecordedJoinScreen::viewDidLoad()
{
    view()->addSubview(webView_);
    view()->addSubview(progress_);
    progress_->addSubview(gear_);
    qsui_account()->loadQVJoinWebView(std::static_pointer_cast<QVJoinScreen>(shared_from_this()));
}
