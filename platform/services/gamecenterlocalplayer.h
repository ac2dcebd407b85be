#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace kitui {
class ViewController;
}

namespace services {

// Game Center's local player, authenticated through the Game Center
// service (gamecenter.h): outside tests that service is unavailable, so
// setting the handler starts nothing and the player is never
// authenticated.
class GameCenterLocalPlayer
{
public:
    // (screen to show or null, error or none), on the thread the service
    // answers on.
    using AuthenticateHandler = std::function<void(const std::shared_ptr<kitui::ViewController>& viewController,
                                                   const std::optional<std::string>& error)>;

    static GameCenterLocalPlayer& localPlayer();

    // Replaces the earlier handler, then asks Game Center to authenticate;
    // each answer goes to the handler set at that time.
    void setAuthenticateHandler(AuthenticateHandler handler);
    bool isAuthenticated() const { return authenticated_; }

private:
    std::shared_ptr<AuthenticateHandler> handler_;
    std::atomic<bool> authenticated_{false};
};

} // namespace services
