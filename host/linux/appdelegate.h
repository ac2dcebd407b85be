#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

// What the shell hands to the account kit: URLs that one of its login
// providers may own, the push device token and the payloads of pushes that
// arrive while the application is active.
class AccountKitServices
{
public:
    virtual ~AccountKitServices() = default;
    // True when the kit recognised and handled the URL.
    virtual bool handleURL(const std::string& url, const std::string& sourceApplication) = 0;
    virtual void registerPush(const std::vector<uint8_t>& token) = 0;
    // The payload as JSON text, for the kit's script bridge.
    virtual void notifyPushMessage(const std::string& payloadJson) = 0;
};

// The kit's services as the shell reaches them. Until the kit provides its
// own, no URL is the kit's and tokens and payloads are dropped.
AccountKitServices* accountkit_services();
// Null restores that default.
void accountkit_setServices(AccountKitServices* services);

namespace kitui {
class Window;
}

// The application's side of launch, notifications and URLs. It keeps the
// push text (the payload the application was launched or brought to the
// front with) for the game module, which reads and clears it, and the
// application's window.
class AppDelegate
{
public:
    enum State { Active = 0, Inactive = 1, Background = 2 };

    AppDelegate() = default;
    ~AppDelegate();
    AppDelegate(const AppDelegate&) = delete;
    AppDelegate& operator=(const AppDelegate&) = delete;

    // Makes the window, the screen's size in points, with the game's view
    // controller as its root (getRootViewController), and makes it the view
    // layer's; it lasts as long as the delegate.
    void makeWindow(float width, float height);
    // The run's end: the window is let go, as the view layer's window too
    // (kitui::endViewLayer then takes it down).
    void closeWindow();
    const std::shared_ptr<kitui::Window>& window() const { return window_; }

    // Launch options: a remote payload, or the user info of a local
    // notification, which takes precedence.
    void didFinishLaunching(const nlohmann::json* remotePayload, const nlohmann::json* localUserInfo);
    // Active: the kit gets it; inactive (the user opened it): it becomes the
    // push text; in the background: nothing.
    void didReceiveNotification(const nlohmann::json& payload, State state);
    void didRegisterForRemoteNotifications(const std::vector<uint8_t>& token);
    // Each frame: the game's local notifications that fell due arrive as
    // notifications received in the given state.
    void deliverDueLocalNotifications(State state);
    // Queues the URL for the scripts; returns whether the kit handled it.
    bool openURL(const std::string& url, const std::string& sourceApplication);
    void willResignActive();

    void setPushBundleWithUserInfo(const nlohmann::json& userInfo);
    const std::optional<std::string>& pushBundle() const { return pushBundle_; }
    void clearPushBundle() { pushBundle_.reset(); }
    // Hands the push text over and forgets it; false when none is kept.
    bool takePushBundle(std::string* text);

private:
    std::optional<std::string> pushBundle_;
    std::shared_ptr<kitui::Window> window_;
};
