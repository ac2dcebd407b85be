/*
 * Creates the kit's flow container and runs its presentation. The factory stores the optional
 * completion. viewDidLoad hides the bar, fades in the dim backdrop and subscribes to the two
 * loading notifications, which the destructor unsubscribes. reportOutcome hands a result to the
 * completion at most once. The controller is its own presentation animator, passing the slide to
 * qsui_slideUp, and returns no animator for dismissal.
 */
#include "qsnavigationcontroller.h"

#include "qsaccountscreens.h"
#include "uinotification.h"
#include "uiwindow.h"

std::shared_ptr<QSNavigationController> QSNavigationController::initWithRootViewController(
    const std::shared_ptr<kitui::ViewController>& root)
{
    return std::make_shared<QSNavigationController>(root);
}

std::shared_ptr<QSNavigationController> QSNavigationController::initWithRootViewController(
    const std::shared_ptr<kitui::ViewController>& root, QSCompleteBlock completeBlock)
{
    auto nav = std::make_shared<QSNavigationController>(root);
    nav->completeBlock_ = std::move(completeBlock);
    return nav;
}

QSNavigationController::QSNavigationController(const std::shared_ptr<kitui::ViewController>& root)
    : kitui::NavigationController(root)
{
}

QSNavigationController::~QSNavigationController()
{
    // Removes the observers viewDidLoad registered under this pointer, so no notification reaches
    // a destroyed controller.
    kitui::NotificationCenter::defaultCenter().removeObserver(this);
}

void QSNavigationController::reportOutcome(const std::shared_ptr<QSResult>& result)
{
    if (reported_ || !completeBlock_)
        return;
    // The flag is set before the call, so a call made from inside the block reports nothing.
    reported_ = true;
    // The block is copied first, so it stays valid even if the call changes completeBlock_.
    QSCompleteBlock block = completeBlock_;
    block(result);
}

void QSNavigationController::viewDidLoad()
{
    setNavigationBarHidden(true);
    kitui::View& v = *view();
    v.setBackgroundColor(kitui::Color::black(0.3f));
    v.setAlpha(0);
    kitui::animate(kBackdropFadeDuration, [&v] { v.setAlpha(1); });
    auto& center = kitui::NotificationCenter::defaultCenter();
    center.addObserver(this, "QSAStartLoading", [this](const kitui::Notification&) { startProgress(); });
    center.addObserver(this, "QSAStopLoading", [this](const kitui::Notification&) { stopProgress(); });
}

unsigned QSNavigationController::supportedInterfaceOrientations()
{
    return qsui_account()->supportedOrientationMaskInPlist();
}

double QSNavigationController::transitionDuration(const kitui::TransitionContext&)
{
    return kSlideDuration;
}

void qsui_slideUp(const std::shared_ptr<kitui::TransitionContext>& context, double duration)
{
    kitui::View* container = context->containerView();
    const std::shared_ptr<kitui::View>& to = context->toViewController()->view();
    container->addSubview(to);
    // Size comes from the presenting screen's frame, or from the container's bounds when there is
    // none.
    const kitui::Rect from = context->fromViewController() ? context->fromViewController()->view()->frame()
                                                           : container->bounds();
    auto window = kitui::mainWindow();
    // Falls back to the container's height when there is no main window.
    const float screenHeight = window ? window->bounds().height : container->bounds().height;
    // Starts just below the bottom edge.
    to->setFrame({0, screenHeight, from.width, from.height});
    kitui::animate(
        duration, [&] { to->setFrame({0, 0, from.width, from.height}); },
        [context](bool) { context->completeTransition(true); });
}

void QSNavigationController::animateTransition(const std::shared_ptr<kitui::TransitionContext>& context)
{
    qsui_slideUp(context, transitionDuration(*context));
}

kitui::AnimatedTransitioning* QSNavigationController::animationControllerForPresented(kitui::ViewController*,
                                                                                     kitui::ViewController*,
                                                                                     kitui::ViewController*)
{
    return this;
}

kitui::AnimatedTransitioning* QSNavigationController::animationControllerForDismissed(kitui::ViewController*)
{
    // Returning null gives the dismissal the standard animation.
    return nullptr;
}
