#pragma once

#include <memory>
#include <optional>

#include "qsresult.h"
#include "uiviewcontroller.h"

// The container of every kit flow: a navigation controller without a bar
// that dims the game behind it (black at alpha 0.3, faded in over 0.3 s),
// slides its first screen up from below the bottom edge over 0.25 s as its
// own presentation animator (dismissal takes the standard animation), and
// keeps the flow's completion.
class QSNavigationController : public kitui::NavigationController,
                               public kitui::TransitioningDelegate,
                               public kitui::AnimatedTransitioning
{
public:
    static constexpr double kBackdropFadeDuration = 0.3;
    static constexpr double kSlideDuration = 0.25;

    static std::shared_ptr<QSNavigationController> initWithRootViewController(
        const std::shared_ptr<kitui::ViewController>& root);
    static std::shared_ptr<QSNavigationController> initWithRootViewController(
        const std::shared_ptr<kitui::ViewController>& root, QSCompleteBlock completeBlock);

    explicit QSNavigationController(const std::shared_ptr<kitui::ViewController>& root);
    ~QSNavigationController() override;

    // The flow's outcome receiver; absent in flows opened without one.
    const QSCompleteBlock& completeBlock() const { return completeBlock_; }
    bool hasCompleteBlock() const { return static_cast<bool>(completeBlock_); }
    // Hands the result to the completion, once per flow; later calls and a
    // flow without a completion report nothing.
    void reportOutcome(const std::shared_ptr<QSResult>& result);

    // The last failure of the kit's own that a screen of the flow showed,
    // which the flow's close reports (QSKitScreen::noteFailureShown).
    std::shared_ptr<QSResult> failureShown;

    // Reserved; nothing sets or shows it.
    std::shared_ptr<kitui::View> progress;
    // The loading notifications carry no behaviour.
    void startProgress() {}
    void stopProgress() {}

    bool shouldAutorotate() override { return true; }
    unsigned supportedInterfaceOrientations() override;

    double transitionDuration(const kitui::TransitionContext& context) override;
    void animateTransition(const std::shared_ptr<kitui::TransitionContext>& context) override;
    AnimatedTransitioning* animationControllerForPresented(kitui::ViewController* presented,
                                                           kitui::ViewController* presenting,
                                                           kitui::ViewController* source) override;
    AnimatedTransitioning* animationControllerForDismissed(kitui::ViewController* dismissed) override;

protected:
    void viewDidLoad() override;

private:
    QSCompleteBlock completeBlock_;
    bool reported_ = false;
};

// The kit's presentation: the new screen rises from below the bottom edge to
// y 0 over the duration, then the transition completes.
void qsui_slideUp(const std::shared_ptr<kitui::TransitionContext>& context, double duration);
