#include "qsapple.h"

#include "gamecenterlocalplayer.h"
#include "qsmainthread.h"
#include "uiviewcontroller.h"

void QSApple::loginWithParentViewController(kitui::ViewController* parent, QSSnsCompleteBlock)
{
    // The parent is held weakly: the handler outlives this sign-in.
    std::weak_ptr<kitui::ViewController> weakParent;
    if (parent)
        weakParent = parent->weak_from_this();
    services::GameCenterLocalPlayer::localPlayer().setAuthenticateHandler(
        [weakParent](const std::shared_ptr<kitui::ViewController>& viewController, const std::optional<std::string>&) {
            // Game Center may answer on any thread; screens live on the main one.
            qs_runOnMainThread([weakParent, viewController] {
                if (viewController) {
                    if (std::shared_ptr<kitui::ViewController> shown = weakParent.lock())
                        shown->presentViewController(viewController, true, [] {});
                    return;
                }
                // Asked as the platform does; the answer is not used.
                (void)services::GameCenterLocalPlayer::localPlayer().isAuthenticated();
            });
        });
}
