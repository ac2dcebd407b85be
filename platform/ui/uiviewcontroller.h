#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "orientation.h"
#include "uicontrols.h"
#include "uiview.h"

// View controllers, navigation and modal presentation.
//
// A controller's view is built on first use by the layout registered under
// its interface-file name (uilayouts.h), which also fills its outlets,
// constraints and action wiring; then viewDidLoad runs.
//
// Presentation follows the platform's rules: the presenter is the top-most
// container of the controller asked (its navigation controller, say). A
// screen asked of a presenter that already shows one (or has others
// waiting) waits, and comes on when the ones before it have gone, in the
// order asked: every screen asked is shown, so every flow ends. Dismissal
// asked of a controller that presents dismisses what it presents (and all
// above it); asked of a presented controller it dismisses that one. A second
// dismissal of a screen already going is ignored, but one asked of a
// presenter whose presented screen is already going takes that presenter
// away too. Completions run when the animation ends (on the layer's clock).
namespace kitui {

class NavigationController;
class ViewController;
class TransitionContext;

enum class ModalPresentationStyle { FullScreen, CurrentContext, Custom };

using ::InterfaceOrientation;

// The platform's standard modal animation (slide up, slide down).
inline constexpr double kStandardTransitionDuration = 0.3;
// Push and pop.
inline constexpr double kNavigationTransitionDuration = 0.35;

class AnimatedTransitioning
{
public:
    virtual ~AnimatedTransitioning() = default;
    virtual double transitionDuration(const TransitionContext& context) = 0;
    // Must end with context->completeTransition.
    virtual void animateTransition(const std::shared_ptr<TransitionContext>& context) = 0;
};

class TransitioningDelegate
{
public:
    virtual ~TransitioningDelegate() = default;
    // Null: the standard animation.
    virtual AnimatedTransitioning* animationControllerForPresented(ViewController* presented,
                                                                    ViewController* presenting,
                                                                    ViewController* source) = 0;
    virtual AnimatedTransitioning* animationControllerForDismissed(ViewController* dismissed) = 0;
};

class TransitionContext
{
public:
    View* containerView() const { return container_.get(); }
    const std::shared_ptr<ViewController>& fromViewController() const { return from_; }
    const std::shared_ptr<ViewController>& toViewController() const { return to_; }
    bool animated() const { return animated_; }
    // Once; later calls are ignored.
    void completeTransition(bool finished);

private:
    friend class ViewController;
    std::shared_ptr<View> container_;
    std::shared_ptr<ViewController> from_, to_;
    bool animated_ = true;
    std::function<void(bool)> done_;
};

class ViewController : public std::enable_shared_from_this<ViewController>
{
public:
    // nibName: the interface file whose layout builds the view.
    explicit ViewController(std::string nibName = std::string());
    virtual ~ViewController();
    ViewController(const ViewController&) = delete;
    ViewController& operator=(const ViewController&) = delete;

    const std::string& nibName() const { return nibName_; }
    // Loads the view on first use.
    const std::shared_ptr<View>& view();
    bool isViewLoaded() const { return view_ != nullptr; }

    // Outlets, constraints and actions that the layout connected.
    void setOutlet(const std::string& name, const std::shared_ptr<View>& view);
    View* outlet(const std::string& name) const;
    template <class T>
    T* outlet(const std::string& name) const
    {
        return dynamic_cast<T*>(outlet(name));
    }
    void setConstraint(const std::string& name, const std::shared_ptr<LayoutConstraint>& constraint);
    LayoutConstraint* constraint(const std::string& name) const;
    // Actions by the name the layout wires controls to.
    void setAction(const std::string& name, std::function<void(View* sender)> action);
    bool hasAction(const std::string& name) const;
    void performAction(const std::string& name, View* sender);

    // Presentation.
    void presentViewController(const std::shared_ptr<ViewController>& controller, bool animated,
                               std::function<void()> completion);
    void dismissViewController(bool animated, std::function<void()> completion);
    ViewController* presentedViewController() const { return presented_.get(); }
    ViewController* presentingViewController() const { return presenting_.lock().get(); }
    bool isBeingPresented() const { return beingPresented_; }
    bool isBeingDismissed() const { return beingDismissed_; }
    ModalPresentationStyle modalPresentationStyle() const { return modalStyle_; }
    void setModalPresentationStyle(ModalPresentationStyle style) { modalStyle_ = style; }
    // Not owned (the platform keeps it weakly too).
    TransitioningDelegate* transitioningDelegate() const { return transitioningDelegate_; }
    void setTransitioningDelegate(TransitioningDelegate* delegate) { transitioningDelegate_ = delegate; }

    // Containment: the navigation controller that holds this one, if any.
    NavigationController* navigationController() const;
    ViewController* parentViewController() const { return parent_; }

    virtual bool shouldAutorotate() { return true; }
    virtual unsigned supportedInterfaceOrientations() { return kInterfaceOrientationMaskAll; }
    // Before the window turns: its bounds are still the old ones.
    virtual void willRotateToInterfaceOrientation(InterfaceOrientation) {}
    // The window took a new size (after the turn, if any): the views have
    // followed it by their autoresizing. Nothing more by default.
    virtual void windowDidResize() {}

    // Escape on the screen on top: presses its first shown, enabled button
    // wired to one of the escape actions, taken in their order; true when
    // one was pressed.
    virtual bool keyEscape();
    // The names of the actions of the screen's close, back or cancel
    // buttons, the preferred first.
    void setEscapeActions(std::vector<std::string> actions) { escapeActions_ = std::move(actions); }
    // The view that has the keyboard when the screen comes on top: its first
    // text input in reading order, else its web page; null: none (Tab
    // starts at the first tab stop).
    virtual View* initialKeyView();
    // Gives the keyboard back to the view of the screen that had it last,
    // while that is still one of its shown tab stops, else to
    // initialKeyView; unless a view of the screen has it already (a
    // navigation controller: its top screen).
    void takeKeyboard();
    // Told by the key focus: the screen's view that has the keyboard now.
    void keyViewFocused(View* view) { lastKeyView_ = view->weak_from_this(); }

    // Touches that reached the controller's view unanswered.
    virtual void touchesBegan(Point) {}
    virtual void touchesEnded(Point) {}
    void touch(TouchPhase phase, Point windowPoint);

protected:
    // Builds the view: the registered layout, else a plain view of the
    // window's size.
    virtual void loadView();
    virtual void viewDidLoad() {}
    // Lays the loaded view out again by its registered layout, at the view's
    // size: the views the layout made take the frames a new build gives
    // them (one the screen added since keeps its own), then the constraints
    // the screen set place them again. Texts and states are kept. False
    // without a layout.
    bool relayout();
    void setView(const std::shared_ptr<View>& view);
    void setParent(ViewController* parent) { parent_ = parent; }

private:
    friend class NavigationController;

    ViewController* topContainer();
    // Presents at once over this controller, which shows nothing.
    void presentNow(const std::shared_ptr<ViewController>& controller, bool animated, std::function<void()> completion,
                    ViewController* source);
    // The oldest waiting screen whose presenter is free comes on.
    static void presentWaiting();
    // Takes this controller (and whatever it presents) off screen.
    void dismissPresented(bool animated, std::function<void()> completion);
    void finishDismissal();

    std::string nibName_;
    std::shared_ptr<View> view_;
    std::map<std::string, std::shared_ptr<View>> outlets_;
    std::map<std::string, std::shared_ptr<LayoutConstraint>> constraints_;
    std::map<std::string, std::function<void(View*)>> actions_;
    std::vector<std::string> escapeActions_;
    std::weak_ptr<View> lastKeyView_;

    std::shared_ptr<ViewController> presented_;
    std::weak_ptr<ViewController> presenting_;
    std::shared_ptr<View> container_; // the transition container in the window
    bool beingPresented_ = false;
    bool beingDismissed_ = false;
    ModalPresentationStyle modalStyle_ = ModalPresentationStyle::FullScreen;
    TransitioningDelegate* transitioningDelegate_ = nullptr;
    ViewController* parent_ = nullptr;
};

class NavigationController : public ViewController
{
public:
    explicit NavigationController(const std::shared_ptr<ViewController>& root);
    ~NavigationController() override;

    const std::vector<std::shared_ptr<ViewController>>& viewControllers() const { return stack_; }
    ViewController* topViewController() const { return stack_.empty() ? nullptr : stack_.back().get(); }
    virtual void pushViewController(const std::shared_ptr<ViewController>& controller, bool animated);
    // The popped controller; null at the root.
    std::shared_ptr<ViewController> popViewController(bool animated);
    void popToRootViewController(bool animated);

    // Every screen of the stack hears of the turn and of the new size.
    void willRotateToInterfaceOrientation(InterfaceOrientation orientation) override;
    void windowDidResize() override;

    bool navigationBarHidden() const { return navigationBarHidden_; }
    void setNavigationBarHidden(bool hidden) { navigationBarHidden_ = hidden; }

protected:
    void loadView() override;

private:
    void show(ViewController* top, bool animated, bool forward);

    std::vector<std::shared_ptr<ViewController>> stack_;
    bool navigationBarHidden_ = false;
};

// The screen's name for a log line: its interface file's, a navigation
// controller's its root screen's.
std::string screenName(const ViewController* controller);
// Forgets the screens waiting to be presented (the view layer's end).
void dropWaitingScreens();

} // namespace kitui
