/*
 * Runs the kit's screens. A controller builds its view lazily from a named layout, keeps outlets,
 * constraints and actions by name, and chooses where the keyboard goes on its screen. Presenting
 * puts the new screen's view in a full-window container on the main window and slides it up from
 * below, or hands it to a custom animator; dismissing undoes this. A presenter that is already
 * showing a screen puts new requests in a global queue, and finishDismissal lets the next one come
 * on at the following clock step. A navigation controller keeps a stack of child controllers and
 * shows only the top one's view inside its own, sliding it in on push and pop.
 */
#include "uiviewcontroller.h"

#include <algorithm>
#include <cstdio>
#include <deque>
#include <typeinfo>

#include "uiclock.h"
#include "uilayouts.h"
#include "uitextinput.h"
#include "uiwindow.h"

namespace kitui {

namespace {

// Without a main window, a 320 by 480 rect lets views be built before any window exists.
Rect screenBounds()
{
    auto window = mainWindow();
    return window ? window->bounds() : Rect{0, 0, 320, 480};
}

// Runs at the next clock step: what the platform does at the end of the
// run-loop turn for changes made without animation.
void soon(std::function<void()> task)
{
    clock().schedule(0, std::move(task));
}

// A screen asked of a presenter busy with another, in the order asked.
struct WaitingScreen
{
    // Held weakly: presentWaiting drops the entry if the main window went away or was replaced.
    std::weak_ptr<Window> window;
    // Held weakly so handOverWaiting can redirect it; an expired presenter makes presentWaiting
    // drop the entry.
    std::weak_ptr<ViewController> presenter;
    // Held strongly: the queue keeps the waiting screen alive until it comes on or is dropped.
    std::shared_ptr<ViewController> controller;
    bool animated;
    std::function<void()> completion;
};

// Never destroyed: the view layer's end drops what waits, and nothing of
// the kit is left for the exit handlers.
std::deque<WaitingScreen>& waitingScreens()
{
    static auto* waiting = new std::deque<WaitingScreen>;
    return *waiting;
}

// An expired presenter locks to null, so its entries never match a live presenter.
bool hasWaiting(const ViewController* presenter)
{
    for (const WaitingScreen& w : waitingScreens()) {
        if (w.presenter.lock().get() == presenter)
            return true;
    }
    return false;
}

// Screens waiting for a presenter that leaves the screen wait for the one
// that presented it instead: they still come on.
void handOverWaiting(const ViewController* from, const std::shared_ptr<ViewController>& to)
{
    // With nowhere to hand them, the entries keep their expired presenter, and presentWaiting
    // drops them on its next pass.
    if (!to)
        return;
    for (WaitingScreen& w : waitingScreens()) {
        if (w.presenter.lock().get() == from)
            w.presenter = to;
    }
}

} // namespace

// Used in the stderr messages here. A navigation controller is named after its root screen: a
// stack whose root has the nib "login" reads "login". An empty nib name gives "a screen".
std::string screenName(const ViewController* controller)
{
    if (!controller)
        return "no screen";
    if (const auto* nav = dynamic_cast<const NavigationController*>(controller); nav && !nav->viewControllers().empty())
        return screenName(nav->viewControllers().front().get());
    return controller->nibName().empty() ? "a screen" : controller->nibName();
}

void dropWaitingScreens()
{
    // Moved out first: a screen's destructor may ask for another.
    std::deque<WaitingScreen> dropped = std::move(waitingScreens());
    // A moved-from deque is valid but unspecified, so clear empties it. The entries in dropped are
    // destroyed at return, so a request made then lands in an empty queue.
    waitingScreens().clear();
}

// The oldest screen waiting whose presenter is free comes on; those of a
// window or presenter gone are dropped.
void ViewController::presentWaiting()
{
    auto& waiting = waitingScreens();
    const auto window = mainWindow();
    for (auto it = waiting.begin(); it != waiting.end();) {
        auto presenter = it->presenter.lock();
        // A window replaced since the request counts as gone.
        if (!presenter || it->window.lock() != window || !window) {
            std::fprintf(stderr, "kitui: %s is not presented: its window or presenter is gone\n",
                         screenName(it->controller.get()).c_str());
            it = waiting.erase(it);
            continue;
        }
        // Presentation always starts from the outermost container, as presentViewController does.
        ViewController* top = presenter.get();
        while (top->parentViewController())
            top = top->parentViewController();
        // A busy top keeps its entry in place; later entries for other presenters may still come
        // on.
        if (top->presentedViewController() || top->isBeingDismissed()) {
            ++it;
            continue;
        }
        // Only one screen comes on per call. The rest wait for a later finishDismissal.
        WaitingScreen next = std::move(*it);
        waiting.erase(it);
        // The presenter that asked is passed on as the source for the transitioning delegate.
        top->presentNow(next.controller, next.animated, std::move(next.completion), presenter.get());
        return;
    }
}

void TransitionContext::completeTransition(bool finished)
{
    // done runs at most once. A second call, even one made from inside done, finds nothing.
    if (!done_)
        return;
    auto done = std::move(done_);
    done_ = nullptr;
    done(finished);
}

ViewController::ViewController(std::string nibName) : nibName_(std::move(nibName)) {}

ViewController::~ViewController()
{
    // The view may have been handed to another controller since, so the back-pointer is cleared
    // only if it still names this one.
    if (view_ && view_->controller_ == this)
        view_->controller_ = nullptr;
}

const std::shared_ptr<View>& ViewController::view()
{
    // The first call loads the view and calls viewDidLoad once; later calls return the same view.
    // If loadView set nothing, a plain screen-sized view is used.
    if (!view_) {
        loadView();
        if (!view_)
            setView(std::make_shared<View>(screenBounds()));
        // A screen's view follows its container when the window turns.
        if (!view_->autoresizingMask())
            view_->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
        viewDidLoad();
    }
    return view_;
}

void ViewController::loadView()
{
    // The layout is built against this controller, so the outlets and constraints it creates land
    // in this controller's maps.
    setView(buildLayout(nibName_, *this, screenBounds()));
}

void ViewController::setView(const std::shared_ptr<View>& view)
{
    if (view_ && view_->controller_ == this)
        view_->controller_ = nullptr;
    view_ = view;
    if (view_)
        view_->controller_ = this;
}

void ViewController::setOutlet(const std::string& name, const std::shared_ptr<View>& view)
{
    // A second outlet with the same name replaces the first; outlet returns null for a name never
    // set.
    outlets_[name] = view;
}

View* ViewController::outlet(const std::string& name) const
{
    auto it = outlets_.find(name);
    return it == outlets_.end() ? nullptr : it->second.get();
}

void ViewController::setConstraint(const std::string& name, const std::shared_ptr<LayoutConstraint>& constraint)
{
    constraints_[name] = constraint;
}

LayoutConstraint* ViewController::constraint(const std::string& name) const
{
    auto it = constraints_.find(name);
    return it == constraints_.end() ? nullptr : it->second.get();
}

namespace {

// The frames of a new build onto the live views it matches, in order (the
// same kind and name); a view added since the layout ran keeps its own.
void takeFrames(View& live, const View& built)
{
    const auto& liveSubs = live.subviews();
    const auto& builtSubs = built.subviews();
    for (size_t i = 0; i < liveSubs.size() && i < builtSubs.size(); ++i) {
        View& l = *liveSubs[i];
        const View& b = *builtSubs[i];
        if (typeid(l) != typeid(b) || l.name() != b.name())
            return;
        l.setFrame(b.frame());
        takeFrames(l, b);
    }
}

} // namespace

bool ViewController::relayout()
{
    // Gives false, and changes nothing, without a loaded view or a known layout.
    if (!view_ || !hasLayout(nibName_))
        return false;
    // Its outlets and constraints go to a stand-in, which no action reaches.
    ViewController standIn(nibName_);
    // The new build uses the live bounds, so frames come out for the current window size.
    const std::shared_ptr<View> built = buildLayout(nibName_, standIn, view_->bounds());
    takeFrames(*view_, *built);
    // Constraints missing from the new build keep their current constants.
    for (const auto& [name, live] : constraints_) {
        if (const LayoutConstraint* laid = standIn.constraint(name))
            live->reapply(laid->constant());
    }
    return true;
}

void ViewController::setAction(const std::string& name, std::function<void(View*)> action)
{
    actions_[name] = std::move(action);
}

bool ViewController::hasAction(const std::string& name) const
{
    return actions_.count(name) != 0;
}

void ViewController::performAction(const std::string& name, View* sender)
{
    auto it = actions_.find(name);
    // An unknown action name is reported on stderr and otherwise ignored.
    if (it == actions_.end()) {
        std::fprintf(stderr, "kitui: %s has no action %s\n", nibName_.c_str(), name.c_str());
        return;
    }
    // The action may let this controller go.
    auto keep = shared_from_this();
    auto action = it->second;
    action(sender);
}

NavigationController* ViewController::navigationController() const
{
    // The search starts at the parent, so a navigation controller finds the one around it, not
    // itself.
    for (ViewController* p = parent_; p; p = p->parent_) {
        if (auto* nav = dynamic_cast<NavigationController*>(p))
            return nav;
    }
    return nullptr;
}

ViewController* ViewController::topContainer()
{
    ViewController* c = this;
    while (c->parent_)
        c = c->parent_;
    return c;
}

void ViewController::touch(TouchPhase phase, Point windowPoint)
{
    // Other phases never reach the controller's handlers.
    if (phase == TouchPhase::Began)
        touchesBegan(windowPoint);
    else if (phase == TouchPhase::Ended)
        touchesEnded(windowPoint);
}

namespace {

// Depth first: a hidden view hides its whole subtree. Only a text-taking view that is not a
// TextInput counts.
View* firstPage(View* view)
{
    if (view->hidden())
        return nullptr;
    if (view->takesText() && !dynamic_cast<TextInput*>(view))
        return view;
    for (const auto& sub : view->subviews()) {
        if (View* page = firstPage(sub.get()))
            return page;
    }
    return nullptr;
}

// A hidden or non-interactive view excludes its whole subtree. The first enabled button wired to
// the action wins, depth first.
Button* wiredButton(View* view, const std::string& action)
{
    if (view->hidden() || !view->userInteractionEnabled())
        return nullptr;
    if (auto* button = dynamic_cast<Button*>(view); button && button->enabled() && button->tapAction() == action)
        return button;
    for (const auto& sub : view->subviews()) {
        if (Button* found = wiredButton(sub.get(), action))
            return found;
    }
    return nullptr;
}

} // namespace

bool ViewController::keyEscape()
{
    if (!view_)
        return false;
    // escapeActions_ is tried in its own order. With ["close", "back"] and both buttons shown,
    // only close is pressed, through TouchUpInside as a tap would.
    for (const std::string& action : escapeActions_) {
        if (Button* button = wiredButton(view_.get(), action)) {
            button->sendActions(ControlEvent::TouchUpInside);
            return true;
        }
    }
    return false;
}

View* ViewController::initialKeyView()
{
    if (!view_)
        return nullptr;
    // The first TextInput in reading order comes first; failing that, the first other text-taking
    // view; null when there is neither.
    for (View* stop : tabStops(view_.get())) {
        if (dynamic_cast<TextInput*>(stop))
            return stop;
    }
    return firstPage(view_.get());
}

void ViewController::takeKeyboard()
{
    ViewController* screen = this;
    // Goes down nested navigation controllers to the visible screen; an empty stack gives null,
    // and nothing changes.
    while (auto* nav = dynamic_cast<NavigationController*>(screen))
        screen = nav->topViewController();
    if (!screen || !screen->view_)
        return;
    View* focus = keyFocus();
    // A focus already inside the screen is left where it is.
    if (focus && focus->isDescendantOf(screen->view_.get()))
        return;
    // Where the keyboard was before an alert, or a screen over this one,
    // took it (a field that ended editing to send its form, say).
    const std::shared_ptr<View> last = screen->lastKeyView_.lock();
    const std::vector<View*> stops = tabStops(screen->view_.get());
    // The remembered view is used only while it is still one of the screen's shown tab stops.
    if (last && std::find(stops.begin(), stops.end(), last.get()) != stops.end())
        focusView(last.get());
    else
        focusView(screen->initialKeyView());
}

void ViewController::presentViewController(const std::shared_ptr<ViewController>& controller, bool animated,
                                           std::function<void()> completion)
{
    // A child inside a navigation stack presents over its outermost container, not over itself.
    ViewController* presenterRaw = topContainer();
    auto window = mainWindow();
    const bool queued = std::any_of(waitingScreens().begin(), waitingScreens().end(),
                                    [&](const WaitingScreen& w) { return w.controller == controller; });
    // Refused: a null controller, no window, a controller already presented, one already queued,
    // or one asked to present itself.
    if (!controller || !window || !controller->presenting_.expired() || queued || controller.get() == presenterRaw) {
        std::fprintf(stderr, "kitui: cannot present %s over %s\n", screenName(controller.get()).c_str(),
                     screenName(presenterRaw).c_str());
        return;
    }
    // Requests also queue while this presenter has others waiting, so a new request cannot pass
    // older ones.
    if (presenterRaw->presented_ || hasWaiting(presenterRaw)) {
        std::fprintf(stderr, "kitui: %s waits until %s has gone\n", screenName(controller.get()).c_str(),
                     screenName(presenterRaw->presented_ ? presenterRaw->presented_.get() : presenterRaw).c_str());
        waitingScreens().push_back(
            {window, presenterRaw->weak_from_this(), controller, animated, std::move(completion)});
        return;
    }
    presenterRaw->presentNow(controller, animated, std::move(completion), this);
}

void ViewController::presentNow(const std::shared_ptr<ViewController>& controller, bool animated,
                                std::function<void()> completion, ViewController* source)
{
    auto window = mainWindow();
    auto presenter = shared_from_this();
    // The presenter and the presented screen are linked both ways. The full-window container goes
    // on top of the window's subviews and follows its size.
    presenter->presented_ = controller;
    controller->presenting_ = presenter;
    controller->beingPresented_ = true;
    controller->container_ = std::make_shared<View>(window->bounds());
    controller->container_->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
    window->addSubview(controller->container_);

    // done holds the controller until the transition ends, then clears beingPresented_ before the
    // caller's completion.
    auto done = [controller, completion = std::move(completion)](bool) {
        controller->beingPresented_ = false;
        if (completion)
            completion();
    };
    AnimatedTransitioning* animator = nullptr;
    // The custom path needs all three: an animated request, the Custom style and a delegate that
    // returns an animator. Otherwise the standard slide is used.
    if (animated && controller->modalStyle_ == ModalPresentationStyle::Custom && controller->transitioningDelegate_)
        animator = controller->transitioningDelegate_->animationControllerForPresented(controller.get(),
                                                                                      presenter.get(), source);
    if (animator) {
        auto context = std::make_shared<TransitionContext>();
        context->container_ = controller->container_;
        context->from_ = presenter;
        context->to_ = controller;
        context->done_ = done;
        // The animator places the views itself. done runs only when it calls completeTransition on
        // the context.
        animator->animateTransition(context);
        controller->takeKeyboard();
        return;
    }
    // view() loads the screen here if needed, after its container exists.
    const std::shared_ptr<View>& view = controller->view();
    const Rect bounds = controller->container_->bounds();
    controller->container_->addSubview(view);
    controller->takeKeyboard();
    if (!animated) {
        view->setFrame(bounds);
        // Even without animation, the completion comes at the next clock step, not during this
        // call.
        soon([done] { done(true); });
        return;
    }
    // The standard animation: up from below the screen.
    view->setFrame({0, bounds.height, bounds.width, bounds.height});
    animate(kStandardTransitionDuration, [&] { view->setFrame(bounds); }, done);
}

void ViewController::dismissViewController(bool animated, std::function<void()> completion)
{
    // If the outermost container presents a screen that is not already leaving, that screen is
    // dismissed. Otherwise the container dismisses itself.
    ViewController* target = topContainer();
    if (ViewController* presented = target->presented_.get()) {
        if (!presented->beingDismissed_) {
            presented->dismissPresented(animated, std::move(completion));
            return;
        }
        // What it presents is already going: the presenter goes too.
    }
    // Does nothing for a controller that was never presented or is already leaving.
    if (target->presenting_.expired() || target->beingDismissed_)
        return;
    target->dismissPresented(animated, std::move(completion));
}

void ViewController::dismissPresented(bool animated, std::function<void()> completion)
{
    auto self = shared_from_this();
    beingDismissed_ = true;
    // Whatever this one presents leaves with it, at once.
    for (auto above = std::move(presented_); above;) {
        handOverWaiting(above.get(), self);
        auto next = std::move(above->presented_);
        if (above->container_)
            above->container_->removeFromSuperview();
        above->container_.reset();
        above->presenting_.reset();
        above = std::move(next);
    }

    // self keeps this controller alive until the dismissal finishes.
    auto done = [self, completion = std::move(completion)](bool) {
        self->finishDismissal();
        if (completion)
            completion();
    };
    auto presenter = presenting_.lock();
    AnimatedTransitioning* animator = nullptr;
    if (animated && modalStyle_ == ModalPresentationStyle::Custom && transitioningDelegate_)
        animator = transitioningDelegate_->animationControllerForDismissed(this);
    // The custom path also needs a container, and runs from this screen back to its presenter.
    if (animator && container_) {
        auto context = std::make_shared<TransitionContext>();
        context->container_ = container_;
        context->from_ = self;
        context->to_ = presenter;
        context->done_ = done;
        animator->animateTransition(context);
        return;
    }
    // With no animation, no view or no container, the dismissal finishes at the next clock step.
    if (!animated || !view_ || !container_) {
        soon([done] { done(true); });
        return;
    }
    // The standard animation: down below the screen.
    const Rect frame = view_->frame();
    const float height = container_->bounds().height;
    // Keeps x and size and moves y to the container's height, just below the screen.
    animate(kStandardTransitionDuration, [&] { view_->setFrame({frame.x, height, frame.width, frame.height}); }, done);
}

void ViewController::finishDismissal()
{
    if (container_)
        container_->removeFromSuperview();
    container_.reset();
    auto presenter = presenting_.lock();
    // The presenter is unlinked only while it still names this screen.
    if (presenter && presenter->presented_.get() == this)
        presenter->presented_.reset();
    presenting_.reset();
    beingDismissed_ = false;
    beingPresented_ = false;
    handOverWaiting(this, presenter);
    // The screen uncovered works from the keyboard again, as after a pop.
    if (presenter && !presenter->presented_)
        presenter->takeKeyboard();
    // After the dismissal's completion, which may go on with its own flow.
    if (!waitingScreens().empty())
        soon(presentWaiting);
}

NavigationController::NavigationController(const std::shared_ptr<ViewController>& root)
{
    // A null root leaves the stack empty.
    if (root) {
        root->setParent(this);
        stack_.push_back(root);
    }
}

NavigationController::~NavigationController()
{
    // parent_ does not own: children that outlive the navigation controller are cut loose so they
    // never point at it.
    for (auto& child : stack_) {
        if (child->parent_ == this)
            child->parent_ = nullptr;
    }
}

void NavigationController::willRotateToInterfaceOrientation(InterfaceOrientation orientation)
{
    // The loop runs over a copy, so a child that changes the stack during the call does not break
    // it; children whose view is not loaded are skipped.
    for (const auto& child : std::vector<std::shared_ptr<ViewController>>(stack_)) {
        if (child->isViewLoaded())
            child->willRotateToInterfaceOrientation(orientation);
    }
}

void NavigationController::windowDidResize()
{
    for (const auto& child : std::vector<std::shared_ptr<ViewController>>(stack_)) {
        if (child->isViewLoaded())
            child->windowDidResize();
    }
}

void NavigationController::loadView()
{
    // setView sets view_ before show, so view() inside show returns it and does not load again.
    setView(std::make_shared<View>(screenBounds()));
    if (ViewController* top = topViewController())
        show(top, false, true);
}

void NavigationController::show(ViewController* top, bool animated, bool forward)
{
    View* own = view().get();
    // The outgoing screen's view leaves at once; the incoming one slides in
    // from the right on a push, from the left on a pop.
    for (auto sub : std::vector<std::shared_ptr<View>>(own->subviews())) {
        // isViewLoaded is checked first so the comparison does not load the top's view.
        if (!top->isViewLoaded() || sub != top->view())
            sub->removeFromSuperview();
    }
    const std::shared_ptr<View>& incoming = top->view();
    const Rect bounds = own->bounds();
    own->addSubview(incoming);
    // The keyboard moves only while the stack's view is in the main window; a stack not yet on
    // screen leaves the focus alone.
    if (const auto window = mainWindow(); window && own->isDescendantOf(window.get()))
        top->takeKeyboard();
    if (!animated) {
        incoming->setFrame(bounds);
        return;
    }
    // For a width of 320, a push starts at x = 320 and a pop at x = -320; both end at 0.
    incoming->setFrame({forward ? bounds.width : -bounds.width, 0, bounds.width, bounds.height});
    animate(kNavigationTransitionDuration, [&] { incoming->setFrame(bounds); });
}

void NavigationController::pushViewController(const std::shared_ptr<ViewController>& controller, bool animated)
{
    // A null controller, or one already inside a container, is refused.
    if (!controller || controller->parent_)
        return;
    controller->setParent(this);
    stack_.push_back(controller);
    // With no view loaded, only the stack changes; loadView shows the top later.
    if (isViewLoaded())
        show(controller.get(), animated, true);
}

std::shared_ptr<ViewController> NavigationController::popViewController(bool animated)
{
    // The root is never popped: with fewer than two screens the result is null.
    if (stack_.size() < 2)
        return nullptr;
    auto popped = stack_.back();
    stack_.pop_back();
    popped->setParent(nullptr);
    if (isViewLoaded()) {
        if (popped->isViewLoaded())
            popped->view()->removeFromSuperview();
        show(topViewController(), animated, false);
    }
    return popped;
}

void NavigationController::popToRootViewController(bool animated)
{
    if (stack_.size() < 2)
        return;
    // Screens above the second leave without any transition. For [A, B, C, D], C and D go at once,
    // then the pop of B shows A sliding in from the left.
    while (stack_.size() > 2) {
        stack_.back()->setParent(nullptr);
        stack_.pop_back();
    }
    popViewController(animated);
}

} // namespace kitui
