/*
 * Keeps the account-kit services the shell calls through and the application delegate. A
 * file-local NoAccountKit answers every call with nothing until accountkit_setServices installs
 * the kit's own. The delegate sends URLs to the host and then the services, active pushes to the
 * services, and launch or inactive payloads into pushBundle_, which takePushBundle moves out once.
 */
#include "appdelegate.h"

#include "host.h"
#include "uiviewcontroller.h"
#include "uiwindow.h"

#include <utility>

namespace {

class NoAccountKit : public AccountKitServices
{
public:
    bool handleURL(const std::string&, const std::string&) override { return false; }
    void registerPush(const std::vector<uint8_t>&) override {}
    void notifyPushMessage(const std::string&) override {}
};

NoAccountKit noAccountKit;
AccountKitServices* services = &noAccountKit;

} // namespace

AccountKitServices* accountkit_services()
{
    return services;
}

void accountkit_setServices(AccountKitServices* s)
{
    // Null puts back the empty default, so services is never null and callers call it without
    // checking.
    services = s ? s : &noAccountKit;
}

AppDelegate::~AppDelegate()
{
    closeWindow();
}

void AppDelegate::closeWindow()
{
    // The view layer's main window is cleared only while it is still this one; a window set there
    // since stays.
    if (window_ && kitui::mainWindow() == window_)
        kitui::setMainWindow(nullptr);
    window_.reset();
}

void AppDelegate::makeWindow(float width, float height)
{
    window_ = std::make_shared<kitui::Window>(kitui::Rect{0, 0, width, height});
    window_->setRootViewController(std::make_shared<kitui::ViewController>());
    kitui::setMainWindow(window_);
}

void AppDelegate::didFinishLaunching(const nlohmann::json* remotePayload, const nlohmann::json* localUserInfo)
{
    // A local notification's user info wins over a remote payload; a JSON null counts as no
    // payload.
    const nlohmann::json* payload = localUserInfo ? localUserInfo : remotePayload;
    if (payload && !payload->is_null())
        setPushBundleWithUserInfo(*payload);
}

void AppDelegate::didReceiveNotification(const nlohmann::json& payload, State state)
{
    // Compact output without ASCII escaping; invalid UTF-8 in a string is replaced, not thrown on.
    if (state == Active)
        services->notifyPushMessage(payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    else if (state == Inactive)
        setPushBundleWithUserInfo(payload);
}

void AppDelegate::didRegisterForRemoteNotifications(const std::vector<uint8_t>& token)
{
    services->registerPush(token);
}

bool AppDelegate::openURL(const std::string& url, const std::string& sourceApplication)
{
    // The host queues the URL for the scripts whatever the kit then answers.
    host_handleOpenUrl(url.c_str());
    return services->handleURL(url, sourceApplication);
}

void AppDelegate::willResignActive()
{
    // Push text not taken before the application leaves the foreground is dropped.
    pushBundle_.reset();
}

void AppDelegate::setPushBundleWithUserInfo(const nlohmann::json& userInfo)
{
    pushBundle_ = userInfo.dump();
}

bool AppDelegate::takePushBundle(std::string* text)
{
    if (!pushBundle_)
        return false;
    *text = std::move(*pushBundle_);
    // A moved-from string still leaves the optional engaged, so it is reset to make the next call
    // return false.
    pushBundle_.reset();
    return true;
}
