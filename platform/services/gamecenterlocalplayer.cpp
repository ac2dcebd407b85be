/*
 * Keeps one process-wide local player whose authentication follows the answers to Game Center
 * Authenticate requests. A new handler is stored, and one request is sent only when the service is
 * available.
 */
#include "gamecenterlocalplayer.h"

#include "gamecenter.h"

namespace services {

GameCenterLocalPlayer& GameCenterLocalPlayer::localPlayer()
{
    static GameCenterLocalPlayer player;
    return player;
}

void GameCenterLocalPlayer::setAuthenticateHandler(AuthenticateHandler handler)
{
    handler_ = std::make_shared<AuthenticateHandler>(std::move(handler));
    std::shared_ptr<GameCenterService> service = gameCenter();
    if (!service->isAvailable())
        return;
    GameCenterRequest request;
    request.kind = GameCenterRequest::Authenticate;
    // The answer goes to the handler current at this call. Authenticated needs no error and a
    // local player.
    service->request(request, [this, current = handler_](GameCenterResult result) {
        authenticated_ = !result.error && result.localPlayer.has_value();
        std::optional<std::string> error;
        if (result.error)
            error = result.error->description;
        if (current && *current)
            (*current)(result.viewController, error);
    });
}

} // namespace services
