#include "gamecenterlocalplayer.h"

namespace services {

namespace {

GameCenterLocalPlayer::Authenticator& authenticator()
{
    static GameCenterLocalPlayer::Authenticator a;
    return a;
}

} // namespace

GameCenterLocalPlayer& GameCenterLocalPlayer::localPlayer()
{
    static GameCenterLocalPlayer player;
    return player;
}

void GameCenterLocalPlayer::setAuthenticateHandler(AuthenticateHandler handler)
{
    handler_ = std::move(handler);
    if (Authenticator run = authenticator())
        run(*this);
}

void GameCenterLocalPlayer::setAuthenticator(Authenticator a)
{
    authenticator() = std::move(a);
}

void GameCenterLocalPlayer::callAuthenticateHandler(const std::shared_ptr<kitui::ViewController>& viewController,
                                                    const std::optional<std::string>& error)
{
    // A copy: the handler may set a new one while it runs.
    AuthenticateHandler handler = handler_;
    if (handler)
        handler(viewController, error);
}

} // namespace services
