/*
 * Thin wrappers over the view controller's present and dismiss calls, each with an empty
 * completion, plus two ways to put a navigation controller on screen. qsPresentKitFlow builds one
 * around a screen and picks the presentation style by platform version. qsPresentFlowOverScreen
 * presents an existing one in the current context.
 */
#include "qsviewcontrolleraddition.h"

#include "uiwindow.h"

void qsModal(kitui::ViewController& receiver, const std::shared_ptr<kitui::ViewController>& controller, bool animate)
{
    receiver.presentViewController(controller, animate, [] {});
}

void qsModalCloseAnimate(kitui::ViewController& receiver, bool animate)
{
    receiver.dismissViewController(animate, [] {});
}

std::shared_ptr<QSNavigationController> qsPresentKitFlow(kitui::ViewController& parent,
                                                         const std::shared_ptr<kitui::ViewController>& screen,
                                                         QSCompleteBlock flowCompletion)
{
    // The completion goes into the navigation controller only when it is set; an empty one uses
    // the plain initialiser.
    auto nav = flowCompletion ? QSNavigationController::initWithRootViewController(screen, std::move(flowCompletion))
                              : QSNavigationController::initWithRootViewController(screen);
    // Below 7.0 the current-context style is set on the parent. From 7.0 the navigation controller
    // is its own transitioning delegate, with the custom style.
    if (kitui::systemVersionNumber() < 7.0) {
        parent.setModalPresentationStyle(kitui::ModalPresentationStyle::CurrentContext);
    } else {
        nav->setTransitioningDelegate(nav.get());
        nav->setModalPresentationStyle(kitui::ModalPresentationStyle::Custom);
    }
    qsModal(parent, nav, true);
    return nav;
}

void qsPresentFlowOverScreen(kitui::ViewController& screen, const std::shared_ptr<QSNavigationController>& flow)
{
    screen.setModalPresentationStyle(kitui::ModalPresentationStyle::CurrentContext);
    screen.presentViewController(flow, true, [] {});
}
