/*
 * Implements the view tree, implicit animations and keyboard routing. Each View owns its subviews
 * through shared_ptr and points back to its superview with a raw pointer. Frame and alpha setters
 * called inside animate() record a from-to animation, which presentationFrame and
 * presentationAlpha interpolate against the clock; each visible change bumps a global generation.
 * keyRoute() picks the target view and top screen from the key focus and the window's keyboard
 * layer; the sendKey functions deliver to them, and checkKeyTarget reports target changes to the
 * observer. tabStops sorts interactive views into rows in window coordinates to give the Tab
 * order.
 */
#include "uiview.h"

#include <algorithm>

#include "dialogpresenter.h"
#include "uiclock.h"
#include "uiscrollview.h"
#include "uitextinput.h"
#include "uiviewcontroller.h"
#include "uiwindow.h"

namespace kitui {

namespace {

// The key focus and who hears of it. Never destroyed: nothing of the view
// layer is left for the exit handlers.
struct Keys
{
    // Weak, so a destroyed view simply reads as no focus.
    std::weak_ptr<View> focused;
    std::function<void(View*)> focusObserver;
    // The key target the observer was told last.
    std::weak_ptr<View> toldTarget;
    // Tells "never told" apart from "told null", so the first check always notifies.
    bool told = false;
    // When unset, clipboardText returns an empty string.
    std::function<std::string()> clipboardReader;
};

Keys& keys()
{
    static auto* k = new Keys;
    return *k;
}

} // namespace

namespace {

struct Animating
{
    // Clock time including the delay.
    double start;
    double duration;
    AnimationCurve curve;
    // When true, the from value is taken from what is drawn, not from the model value.
    bool fromCurrent;
};

// The animation block being run, if any (blocks do not nest in practice;
// an inner one wins while it runs).
const Animating* animating = nullptr;
// Incremented by every setNeedsDisplay and returned by displayGeneration, so a changed value means
// something changed.
uint64_t generation = 1;
// The latest end of any animation begun, so animationsRunning stays true until all have finished.
double lastAnimationEnd = 0;

double eased(AnimationCurve curve, double t)
{
    switch (curve) {
    case AnimationCurve::Linear: return t;
    case AnimationCurve::EaseIn: return t * t;
    case AnimationCurve::EaseOut: return 1 - (1 - t) * (1 - t);
    // Quadratic ease-in-out for the remaining curves: t = 0.75 gives 1 - 0.5² / 2 = 0.875 (EaseOut
    // at 0.5 gives 0.75).
    default: return t < 0.5 ? 2 * t * t : 1 - (2 - 2 * t) * (2 - 2 * t) / 2;
    }
}

// Where an animation stands at the clock's time, 0 to 1.
template <class A>
double progress(const A& anim)
{
    const double now = clock().now();
    // During the delay this returns 0, so the from value shows; a zero duration or a time past the
    // end gives 1.
    if (now <= anim.start)
        return 0;
    if (anim.duration <= 0 || now >= anim.start + anim.duration)
        return 1;
    return eased(anim.curve, (now - anim.start) / anim.duration);
}

float mix(float a, float b, double t)
{
    return static_cast<float>(a + (b - a) * t);
}

} // namespace

void animate(double duration, const std::function<void()>& changes, std::function<void(bool)> completion,
             const AnimationOptions& options)
{
    // The context lives in this stack frame. animating points at it only while changes run and is
    // restored before returning, so setters called later are not animated.
    const Animating context{clock().now() + options.delay, duration, options.curve, options.beginFromCurrentState};
    const Animating* outer = animating;
    // A zero or negative duration leaves the enclosing block's context (or none) in force, so the
    // changes apply immediately.
    if (duration > 0) {
        animating = &context;
        lastAnimationEnd = std::max(lastAnimationEnd, context.start + duration);
    }
    if (changes)
        changes();
    animating = outer;
    setNeedsDisplay();
    if (completion)
        clock().schedule(options.delay + duration, [completion = std::move(completion)] { completion(true); });
}

uint64_t displayGeneration()
{
    return generation;
}

void setNeedsDisplay()
{
    ++generation;
}

bool animationsRunning()
{
    return clock().now() < lastAnimationEnd;
}

View::View(Rect frame) : frame_(frame) {}

View::~View()
{
    // Subviews may outlive this view through other shared_ptrs, so their back pointers are
    // cleared.
    for (auto& sub : subviews_)
        sub->superview_ = nullptr;
}

void View::setFrame(Rect frame)
{
    if (animating) {
        // The model frame changes at once while frameAnim_ records from-to for drawing. With
        // beginFromCurrentState, an interrupted animation continues from the drawn position.
        const Rect from = animating->fromCurrent ? presentationFrame() : frame_;
        frameAnim_ = Anim<Rect>{from, frame, animating->start, animating->duration, animating->curve};
    } else {
        // Outside a block, any running animation is dropped and the new frame shows at once.
        frameAnim_.reset();
    }
    const Size old = frame_.size();
    frame_ = frame;
    // Only a change of size reflows subviews; moving the origin leaves them alone.
    if (old.width != frame.width || old.height != frame.height)
        resizeSubviews(old);
    setNeedsDisplay();
}

namespace {

// One axis of a subview by its flexible parts: the change of the
// superview's length is shared among them by their lengths (equally when
// they have none).
void resizeAxis(float* position, float* length, float oldParent, float newParent, bool flexStart, bool flexLength,
                bool flexEnd)
{
    // Parent 100 to 200, subview x 10 width 30 with flexible width and right margin: the parts are
    // 30 and 60 of 90, so the width grows by 33.3 and x stays.
    if (!flexStart && !flexLength && !flexEnd)
        return;
    const float start = flexStart ? std::max(0.0f, *position) : 0;
    const float middle = flexLength ? *length : 0;
    // Margins are clamped to 0, so a view sticking out takes no negative share.
    const float end = flexEnd ? std::max(0.0f, oldParent - *position - *length) : 0;
    const float sum = start + middle + end;
    const float change = newParent - oldParent;
    const int parts = int(flexStart) + int(flexLength) + int(flexEnd);
    // When every flexible part measures 0, the change is split equally among them.
    const float startShare = sum > 0 ? change * start / sum : flexStart ? change / static_cast<float>(parts) : 0;
    const float lengthShare = sum > 0 ? change * middle / sum : flexLength ? change / static_cast<float>(parts) : 0;
    *position += startShare;
    *length = std::max(0.0f, *length + lengthShare);
}

} // namespace

void View::resizeSubviews(Size old)
{
    for (const auto& sub : subviews_) {
        const unsigned mask = sub->autoresizingMask_;
        if (!mask)
            continue;
        Rect f = sub->frame_;
        resizeAxis(&f.x, &f.width, old.width, frame_.width, mask & FlexibleLeftMargin, mask & FlexibleWidth,
                   mask & FlexibleRightMargin);
        resizeAxis(&f.y, &f.height, old.height, frame_.height, mask & FlexibleTopMargin, mask & FlexibleHeight,
                   mask & FlexibleBottomMargin);
        // Going through setFrame resizes grandchildren too and animates inside a block.
        sub->setFrame(f);
    }
}

void View::setBoundsOrigin(Point origin)
{
    if (origin.x == boundsOrigin_.x && origin.y == boundsOrigin_.y)
        return;
    boundsOrigin_ = origin;
    setNeedsDisplay();
}

void View::setCenter(Point center)
{
    // Keeps the size and moves the origin through setFrame, so it animates the same way.
    setFrame({center.x - frame_.width / 2, center.y - frame_.height / 2, frame_.width, frame_.height});
}

void View::setAlpha(float alpha)
{
    if (animating) {
        const float from = animating->fromCurrent ? presentationAlpha() : alpha_;
        alphaAnim_ = Anim<float>{from, alpha, animating->start, animating->duration, animating->curve};
    } else {
        alphaAnim_.reset();
    }
    alpha_ = alpha;
    setNeedsDisplay();
}

void View::setHidden(bool hidden)
{
    hidden_ = hidden;
    setNeedsDisplay();
}

void View::setBackgroundColor(Color color)
{
    backgroundColor_ = color;
    setNeedsDisplay();
}

float View::presentationAlpha() const
{
    if (!alphaAnim_)
        return alpha_;
    // Linear mix by the eased progress; presentationFrame below mixes each edge the same way.
    return mix(alphaAnim_->from, alphaAnim_->to, progress(*alphaAnim_));
}

Rect View::presentationFrame() const
{
    if (!frameAnim_)
        return frame_;
    const double t = progress(*frameAnim_);
    const Rect& a = frameAnim_->from;
    const Rect& b = frameAnim_->to;
    return {mix(a.x, b.x, t), mix(a.y, b.y, t), mix(a.width, b.width, t), mix(a.height, b.height, t)};
}

void View::addSubview(const std::shared_ptr<View>& view)
{
    insertSubviewAt(view, subviews_.size());
}

void View::insertSubviewAt(const std::shared_ptr<View>& view, size_t index)
{
    // Null and the view itself are ignored.
    if (!view || view.get() == this)
        return;
    // Copied because view may be the very pointer held in the old superview's list, which
    // removeFromSuperview erases.
    std::shared_ptr<View> keep = view;
    keep->removeFromSuperview();
    // Clamped after the removal, so moving within the same superview counts positions without the
    // moved view.
    index = std::min(index, subviews_.size());
    subviews_.insert(subviews_.begin() + static_cast<std::ptrdiff_t>(index), keep);
    keep->superview_ = this;
    setNeedsDisplay();
}

void View::bringSubviewToFront(View* view)
{
    auto it = std::find_if(subviews_.begin(), subviews_.end(), [view](const auto& v) { return v.get() == view; });
    if (it == subviews_.end())
        return;
    std::shared_ptr<View> keep = *it;
    subviews_.erase(it);
    // The end of the list is front-most: hitTest checks subviews from the back.
    subviews_.push_back(std::move(keep));
    setNeedsDisplay();
}

void View::removeFromSuperview()
{
    View* parent = superview_;
    if (!parent)
        return;
    // Keeps this view alive while it leaves the list that owns it.
    std::shared_ptr<View> keep = shared_from_this();
    auto& list = parent->subviews_;
    list.erase(std::remove_if(list.begin(), list.end(), [this](const auto& v) { return v.get() == this; }),
               list.end());
    superview_ = nullptr;
    // A first responder inside the removed subtree resigns, and key focus inside it is cleared, so
    // input does not go to a detached view.
    if (TextInput* responder = firstResponder(); responder && responder->isDescendantOf(this))
        responder->resignFirstResponder();
    // A page that had the keyboard gives it up with its screen.
    if (const auto view = keys().focused.lock(); view && view->isDescendantOf(this))
        setKeyFocus(nullptr);
    setNeedsDisplay();
}

bool View::isDescendantOf(const View* view) const
{
    // Counts the view itself as its own descendant.
    for (const View* v = this; v; v = v->superview_) {
        if (v == view)
            return true;
    }
    return false;
}

View* View::viewWithTag(int tag)
{
    // Depth-first, this view before its subviews in list order; the first match wins (viewWithName
    // below works the same way).
    if (tag_ == tag)
        return this;
    for (auto& sub : subviews_) {
        if (View* found = sub->viewWithTag(tag))
            return found;
    }
    return nullptr;
}

View* View::viewWithName(const std::string& name)
{
    if (name_ == name)
        return this;
    for (auto& sub : subviews_) {
        if (View* found = sub->viewWithName(name))
            return found;
    }
    return nullptr;
}

Point View::convertToWindow(Point point) const
{
    // Adds each frame origin up the chain and subtracts each superview's bounds origin, ending in
    // the root's coordinates.
    for (const View* v = this; v; v = v->superview_) {
        point.x += v->frame_.x;
        point.y += v->frame_.y;
        if (v->superview_) {
            point.x -= v->superview_->boundsOrigin_.x;
            point.y -= v->superview_->boundsOrigin_.y;
        }
    }
    return point;
}

View* View::hitTest(Point point)
{
    // point is in the superview's coordinates. Hidden, nearly transparent (under 0.01) or
    // non-interactive views are skipped with all their subviews, and so are subviews lying outside
    // this frame.
    if (hidden_ || alpha_ < 0.01f || !userInteractionEnabled_ || !frame_.contains(point))
        return nullptr;
    // Adding the bounds origin hits scrolled content where it is drawn.
    const Point local{point.x - frame_.x + boundsOrigin_.x, point.y - frame_.y + boundsOrigin_.y};
    for (auto it = subviews_.rbegin(); it != subviews_.rend(); ++it) {
        if (View* hit = (*it)->hitTest(local))
            return hit;
    }
    // When no subview is hit, this view takes the point.
    return this;
}

void View::touch(TouchPhase phase, Point windowPoint)
{
    // Touches bubble up to the nearest view with a controller, which receives the window point.
    if (controller_) {
        controller_->touch(phase, windowPoint);
        return;
    }
    if (superview_)
        superview_->touch(phase, windowPoint);
}

bool View::scrollWheel(Point windowPoint, float dx, float dy)
{
    // Bubbles up; false when no ancestor handles it.
    return superview_ && superview_->scrollWheel(windowPoint, dx, dy);
}


View* keyFocus()
{
    const std::shared_ptr<View> view = keys().focused.lock();
    const std::shared_ptr<Window> window = mainWindow();
    // Focus counts only while the view is in the main window's tree and not itself hidden.
    if (!view || !window || !view->isDescendantOf(window.get()) || view->hidden())
        return nullptr;
    return view.get();
}

void setKeyFocus(View* view)
{
    // Compared before storing; the weak pointer is stored even when unchanged.
    const bool changed = keys().focused.lock().get() != view;
    keys().focused = view ? view->weak_from_this() : std::weak_ptr<View>();
    if (!changed)
        return;
    // Its screen keeps it, to give it back after an alert.
    if (View* screen = view ? screenViewOf(view) : nullptr; screen && screen->controller())
        screen->controller()->keyViewFocused(view);
    // A focused button shows its mark.
    setNeedsDisplay();
    checkKeyTarget();
}

void releaseKeyFocus(const View* view)
{
    // Clears focus only if this view still holds it, so a late release cannot take focus from
    // another view.
    if (const auto f = keys().focused.lock(); f && f.get() == view)
        setKeyFocus(nullptr);
}

void setKeyFocusObserver(std::function<void(View*)> observer)
{
    keys().focusObserver = std::move(observer);
    // Resetting makes sure a new observer is told on the next check.
    keys().told = false;
    keys().toldTarget.reset();
}

void checkKeyTarget()
{
    if (!keys().focusObserver)
        return;
    View* target = keyTarget();
    const std::shared_ptr<View> before = keys().toldTarget.lock();
    // The observer hears only when the target differs from the one it was told last.
    if (keys().told && before.get() == target)
        return;
    // What it was composing goes with the keyboard (the input method
    // drops it as the shell stops it).
    if (before)
        before->keyComposition(std::string());
    keys().told = true;
    keys().toldTarget = target ? target->weak_from_this() : std::weak_ptr<View>();
    keys().focusObserver(target);
}

void setClipboardReader(std::function<std::string()> reader)
{
    keys().clipboardReader = std::move(reader);
}

std::string clipboardText()
{
    return keys().clipboardReader ? keys().clipboardReader() : std::string();
}

namespace {

// Where the window's keyboard goes: whether the layer holds it, the view
// that takes it (null: none) and the screen on top (null: none, as under a
// loading view).
struct KeyRoute
{
    bool held = false;
    View* target = nullptr;
    ViewController* screen = nullptr;
};

// The deepest shown controller's view in the subtree (a navigation
// controller's top screen rather than the controller).
ViewController* deepestScreen(View* view)
{
    ViewController* found = nullptr;
    // Visits visible subviews front-most first. A deeper controller wins over its ancestor's, and
    // the first subview that yields any controller ends the search.
    for (auto it = view->subviews().rbegin(); it != view->subviews().rend(); ++it) {
        View* sub = it->get();
        if (sub->hidden())
            continue;
        ViewController* inner = deepestScreen(sub);
        found = inner ? inner : sub->controller();
        if (found)
            break;
    }
    return found;
}

bool goingAway(ViewController* screen)
{
    // Checks the screen and each of its parent controllers.
    for (ViewController* c = screen; c; c = c->parentViewController()) {
        if (c->isBeingDismissed())
            return true;
    }
    return false;
}

KeyRoute keyRoute()
{
    KeyRoute route;
    route.target = keyFocus();
    const std::shared_ptr<Window> window = mainWindow();
    View* layer = window ? window->keyboardLayer() : nullptr;
    if (!layer) {
        // Without a keyboard layer, the keyboard is held only while some view has key focus.
        route.held = route.target != nullptr;
        return route;
    }
    route.held = true;
    // Focus outside the layer reaches nothing, though the layer still holds the keys.
    if (route.target && !route.target->isDescendantOf(layer))
        route.target = nullptr;
    route.screen = deepestScreen(layer);
    // Uses the layer's own controller when no visible screen is found.
    if (!route.screen && layer->controller())
        route.screen = layer->controller();
    // A screen on its way out takes no more keys: a second Return would
    // run its action again behind the next screen.
    if (route.screen && goingAway(route.screen)) {
        route.screen = nullptr;
        route.target = nullptr;
    }
    return route;
}

void collectTabStops(View* view, Point origin, std::vector<std::pair<Rect, View*>>* out)
{
    if (view->hidden() || view->alpha() < 0.01f || !view->userInteractionEnabled())
        return;
    const Rect f = view->frame();
    const Point at{origin.x + f.x, origin.y + f.y};
    if (view->tabStop())
        out->push_back({{at.x, at.y, f.width, f.height}, view});
    // Coordinates accumulate as in convertToWindow, so stops from different containers compare in
    // one space.
    const Point inner{at.x - view->boundsOrigin().x, at.y - view->boundsOrigin().y};
    for (const auto& sub : view->subviews())
        collectTabStops(sub.get(), inner, out);
}

// Shows the view inside each scroll view that holds it.
void scrollIntoSight(View* view)
{
    for (View* v = view; v; v = v->superview()) {
        auto* scroll = dynamic_cast<ScrollView*>(v->superview());
        if (!scroll)
            continue;
        const Point at = view->convertToWindow({0, 0});
        const Point top = scroll->convertToWindow({0, 0});
        const float y = at.y - top.y, height = view->frame().height, shown = scroll->frame().height;
        Point offset = scroll->contentOffset();
        // With y 300, height 50 and 320 shown, the offset grows by 30. A view taller than the
        // scroll view is scrolled no further than its top.
        if (y < 0)
            offset.y += y;
        else if (y + height > shown)
            offset.y += std::min(y, y + height - shown);
        scroll->setContentOffset(offset);
    }
}

} // namespace

bool keyboardHeld()
{
    return keyRoute().held;
}

void returnKeyboard()
{
    const KeyRoute route = keyRoute();
    // A screen with no target takes the keyboard back.
    if (route.screen && !route.target)
        route.screen->takeKeyboard();
}

View* keyTarget()
{
    // A showing dialog takes keys away from every view.
    if (const DialogPresenter* dialogs = dialog_presenter(); dialogs && dialogs->showing())
        return nullptr;
    return keyRoute().target;
}

bool sendKeyComposition(const std::string& text)
{
    // A new composition drops any pending late commit.
    if (!text.empty())
        forgetLateCommit();
    const KeyRoute route = keyRoute();
    if (route.target)
        route.target->keyComposition(text);
    else if (route.held && !text.empty())
        expectLateCommit(text); // composed under a cover: its commit reaches nothing either
    return route.held;
}

bool sendKeyText(const std::string& text)
{
    // A commit of text composed under a cover is swallowed but reported as handled.
    if (dropLateCommit(text))
        return true;
    const KeyRoute route = keyRoute();
    if (route.target)
        route.target->keyText(text);
    checkKeyTarget();
    return route.held;
}

bool sendKeyPress(const KeyPress& key)
{
    const KeyRoute route = keyRoute();
    // When not held, false lets the caller handle the key.
    if (!route.held)
        return false;
    // A held Escape closes one screen, not each one uncovered after it.
    if (!repeatReaches(key, route.target))
        return true;
    // Escape while the input method composes is the input method's.
    const bool composing = route.target && route.target->composing();
    // If keyEscape returns false, Escape goes on to the target.
    if (key.pressed && key.key == Key::Escape && route.screen && !composing && route.screen->keyEscape()) {
        checkKeyTarget();
        return true;
    }
    if (route.target) {
        route.target->keyPress(key);
    } else if (key.pressed && key.key == Key::Tab && route.screen && route.screen->isViewLoaded()) {
        moveKeyFocus(route.screen->view().get(), nullptr, key.shift);
    }
    // Handlers may have moved focus, so the observer is checked again.
    checkKeyTarget();
    return true;
}

namespace {

// The keys that press, confirm and close.
bool acts(Key key)
{
    return key == Key::Return || key == Key::Space || key == Key::Escape;
}

} // namespace

bool View::takesRepeat(const KeyPress& key) const
{
    // By default, repeats of Return, Space and Escape are dropped and all other repeats go
    // through.
    return !acts(key.key);
}

bool repeatReaches(const KeyPress& key, const View* view)
{
    // Non-repeats always reach; with no view, the same default rule applies.
    return !key.repeat || (view ? view->takesRepeat(key) : !acts(key.key));
}

std::vector<View*> tabStops(View* root)
{
    std::vector<std::pair<Rect, View*>> found;
    if (root) {
        // Starting from the superview's window position keeps the collected boxes in window
        // coordinates.
        const Point origin = root->superview() ? root->superview()->convertToWindow({0, 0}) : Point{};
        collectTabStops(root, origin, &found);
    }
    // A stable sort keeps tree order among equal y values.
    std::stable_sort(found.begin(), found.end(),
                     [](const auto& a, const auto& b) { return a.first.y < b.first.y; });
    // A row: the stops whose middle lies beside the first one's box.
    std::vector<View*> stops;
    for (size_t i = 0; i < found.size();) {
        const Rect first = found[i].first;
        size_t end = i + 1;
        // A at y 0 height 40 and B at y 10 height 20: B's middle (20) is above A's bottom (40), so
        // both share a row, ordered by x.
        while (end < found.size() && found[end].first.y + found[end].first.height / 2 < first.y + first.height)
            ++end;
        std::stable_sort(found.begin() + static_cast<long>(i), found.begin() + static_cast<long>(end),
                         [](const auto& a, const auto& b) { return a.first.x < b.first.x; });
        for (size_t k = i; k < end; ++k)
            stops.push_back(found[k].second);
        i = end;
    }
    return stops;
}

void focusView(View* view)
{
    if (!view)
        return;
    scrollIntoSight(view);
    // Text inputs go through becomeFirstResponder; other views take key focus after any other text
    // input resigns.
    if (auto* input = dynamic_cast<TextInput*>(view)) {
        input->becomeFirstResponder();
        return;
    }
    if (TextInput* responder = firstResponder(); responder && responder != view)
        responder->resignFirstResponder();
    setKeyFocus(view);
}

void moveKeyFocus(View* screen, View* from, bool backward)
{
    // A field left shows the side views it hides while edited (the
    // password's "Forgot?" button): they are stops beside it.
    auto* field = dynamic_cast<TextField*>(from);
    const bool leaving = field && field->isFirstResponder();
    // Side views are placed as when not editing while stops are collected, then put back.
    if (leaving)
        field->placeSideViews(false);
    const std::vector<View*> stops = tabStops(screen);
    if (leaving)
        field->placeSideViews(true);
    if (stops.empty())
        return;
    const auto it = from ? std::find(stops.begin(), stops.end(), from) : stops.end();
    size_t next;
    // With from null or not a stop, forward starts at the first stop and backward at the last.
    if (it == stops.end())
        next = backward ? stops.size() - 1 : 0;
    else {
        const size_t index = static_cast<size_t>(it - stops.begin());
        // Wraps around: backward from index 0 of 3 stops gives 2.
        next = backward ? (index + stops.size() - 1) % stops.size() : (index + 1) % stops.size();
    }
    // A single stop that already has focus is left alone.
    if (stops[next] != from)
        focusView(stops[next]);
}

View* screenViewOf(View* view)
{
    View* screen = view;
    // Climbs to the nearest view with a controller, or to the root if none has one.
    while (screen && screen->superview() && !screen->controller())
        screen = screen->superview();
    return screen;
}

bool View::endEditing(bool)
{
    // The argument is ignored. Only a first responder inside this view resigns, and the result
    // says whether it did.
    TextInput* responder = firstResponder();
    if (!responder || !responder->isDescendantOf(this))
        return false;
    return responder->resignFirstResponder();
}

} // namespace kitui
