#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace kitui {
class ViewController;
}

namespace services {

// Game Center's local player. There is no Game Center on Linux: setting the
// authentication handler starts nothing and the player is never
// authenticated. Tests script what Game Center does with an authenticator.
// Main thread only.
class GameCenterLocalPlayer
{
public:
    // (screen to show or null, error or none); called as often as Game
    // Center likes.
    using AuthenticateHandler = std::function<void(const std::shared_ptr<kitui::ViewController>& viewController,
                                                   const std::optional<std::string>& error)>;
    // What Game Center does each time a handler is set.
    using Authenticator = std::function<void(GameCenterLocalPlayer& player)>;

    static GameCenterLocalPlayer& localPlayer();

    // Replaces the earlier handler, then lets Game Center run.
    void setAuthenticateHandler(AuthenticateHandler handler);
    bool isAuthenticated() const { return authenticated_; }

    // Null restores the default, which does nothing.
    static void setAuthenticator(Authenticator authenticator);
    // For authenticators.
    void callAuthenticateHandler(const std::shared_ptr<kitui::ViewController>& viewController,
                                 const std::optional<std::string>& error);
    void setAuthenticated(bool authenticated) { authenticated_ = authenticated; }

private:
    AuthenticateHandler handler_;
    bool authenticated_ = false;
};

} // namespace services
