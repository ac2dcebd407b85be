#include "qsapple.h"

#include "gamecenterlocalplayer.h"
#include "uiviewcontroller.h"

void QSApple::loginWithParentViewController(kitui::ViewController* parent, QSSnsCompleteBlock)
{
    services::GameCenterLocalPlayer& player = services::GameCenterLocalPlayer::localPlayer();
    // The parent is held weakly: the handler outlives this sign-in.
    std::weak_ptr<kitui::ViewController> weakParent;
    if (parent)
        weakParent = parent->weak_from_this();
    player.setAuthenticateHandler(
        [weakParent](const std::shared_ptr<kitui::ViewController>& viewController, const std::optional<std::string>&) {
            if (viewController) {
                if (std::shared_ptr<kitui::ViewController> shown = weakParent.lock())
                    shown->presentViewController(viewController, true, [] {});
                return;
            }
            // Asked as the platform does; the answer is not used.
            (void)services::GameCenterLocalPlayer::localPlayer().isAuthenticated();
        });
}
