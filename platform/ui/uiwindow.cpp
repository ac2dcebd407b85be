/*
 * Holds the view layer's single window and its process-wide settings, and routes the shell's input
 * to the views above the root controller's view. A touch that begins on such a view is kept in
 * tracking_, so its later phases reach that same view even after leaving it. A drag past the slop
 * can hand the touch to the enclosing scroll view. endViewLayer releases the window, runs the
 * registered end functions and shuts the web engine down, in that order.
 */
#include "uiwindow.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "uiclock.h"
#include "uinotification.h"
#include "uiscrollview.h"
#include "uiviewcontroller.h"
#include "uiwebview.h"

namespace kitui {

namespace {

// Never destroyed: endViewLayer lets go of the window.
std::shared_ptr<Window>& window()
{
    // Heap slot that is never freed: the shared_ptr outlives exit handlers, and only setMainWindow
    // and endViewLayer change what it holds.
    static auto* w = new std::shared_ptr<Window>;
    return *w;
}

// Never destroyed, as the window's slot.
std::vector<void (*)()>& endFunctions()
{
    static auto* functions = new std::vector<void (*)()>;
    return *functions;
}
UserInterfaceIdiom idiom = UserInterfaceIdiom::Phone;

} // namespace

Window::Window(Rect frame) : View(frame)
{
    setBackgroundColor(Color::clear());
}

void Window::setRootViewController(const std::shared_ptr<ViewController>& controller)
{
    // The old root's view is removed only if it was loaded, so replacing a root never forces its
    // view to load.
    if (root_ && root_->isViewLoaded())
        root_->view()->removeFromSuperview();
    root_ = controller;
    if (root_) {
        const std::shared_ptr<View>& view = root_->view();
        view->setFrame(bounds());
        // Index 0 keeps the root's view below the presented screens and overlays already in the
        // window.
        insertSubviewAt(view, 0);
    }
}

void Window::resize(Size size)
{
    // A zero or negative size, or the current size, changes nothing and notifies no screen.
    if (size.width <= 0 || size.height <= 0 || size == frame().size())
        return;
    const bool wasLandscape = frame().width > frame().height;
    const bool landscape = size.width > size.height;
    // Only a flip between portrait and landscape sends the rotation notice: 320x480 to 480x320
    // sends eInterfaceLandscapeLeft, while 320x480 to 360x640 sends nothing.
    if (landscape != wasLandscape && root_) {
        const InterfaceOrientation o = landscape ? eInterfaceLandscapeLeft : eInterfacePortrait;
        // Top-most last: the screens as presented over each other.
        for (ViewController* c = root_->presentedViewController(); c; c = c->presentedViewController())
            c->willRotateToInterfaceOrientation(o);
    }
    setFrame({0, 0, size.width, size.height});
    if (root_ && root_->isViewLoaded())
        root_->view()->setFrame(bounds());
    if (root_) {
        for (ViewController* c = root_->presentedViewController(); c; c = c->presentedViewController())
            c->windowDidResize();
    }
}

bool Window::handleTouch(TouchPhase phase, Point point)
{
    if (phase != TouchPhase::Began) {
        if (!tracking_)
            return false;
        std::shared_ptr<View> view = tracking_;
        // A touch on a scroll view's content that moves far enough drags
        // the scroll view: the content's own touch is cancelled.
        if (phase == TouchPhase::Moved && !dynamic_cast<ScrollView*>(view.get()) &&
            std::abs(point.x - trackStart_.x) + std::abs(point.y - trackStart_.y) > ScrollView::kDragSlop) {
            if (ScrollView* scroll = enclosingScrollView(view.get())) {
                // The content view hears Cancelled before the scroll view takes over, so it never
                // also gets the touch's end.
                view->touch(TouchPhase::Cancelled, point);
                tracking_ = scroll->shared_from_this();
                scroll->beginDrag(trackStart_);
                view = tracking_;
            }
        }
        // tracking_ is cleared before delivery, while the local copy keeps the view alive through
        // its touch call.
        if (phase == TouchPhase::Ended || phase == TouchPhase::Cancelled)
            tracking_.reset();
        view->touch(phase, point);
        return true;
    }
    // A new touch drops any unfinished tracked touch without telling its view.
    tracking_.reset();
    trackStart_ = point;
    View* hit = hitTest(point);
    View* rootView = root_ && root_->isViewLoaded() ? root_->view().get() : nullptr;
    // Hits on the window itself or inside the root's view are left to the game (false), and
    // nothing is tracked.
    if (!hit || hit == this || (rootView && hit->isDescendantOf(rootView)))
        return false;
    tracking_ = hit->shared_from_this();
    hit->touch(phase, point);
    return true;
}

bool Window::handleWheel(Point point, float dx, float dy)
{
    View* hit = hitTest(point);
    View* rootView = root_ && root_->isViewLoaded() ? root_->view().get() : nullptr;
    if (!hit || hit == this || (rootView && hit->isDescendantOf(rootView)))
        return false;
    hit->scrollWheel(point, dx, dy);
    return true;
}

bool Window::showsOverlay() const
{
    const View* rootView = root_ && root_->isViewLoaded() ? root_->view().get() : nullptr;
    for (const auto& sub : subviews()) {
        if (sub.get() != rootView && !sub->hidden())
            return true;
    }
    return false;
}

View* Window::keyboardLayer() const
{
    const View* rootView = root_ && root_->isViewLoaded() ? root_->view().get() : nullptr;
    for (auto it = subviews().rbegin(); it != subviews().rend(); ++it) {
        View* sub = it->get();
        if (sub != rootView && !sub->hidden() && !sub->passesKeyboard())
            return sub;
    }
    return nullptr;
}

std::shared_ptr<Window> mainWindow()
{
    return window();
}

void setMainWindow(std::shared_ptr<Window> w)
{
    window() = std::move(w);
}

void endViewLayer()
{
    // A screen sliding in is held by its animation's completion as much as
    // by the window.
    clock().dropTasks();
    dropWaitingScreens();
    window().reset();
    // The tasks are dropped again after the window goes, so any task scheduled while it was
    // released never runs.
    clock().dropTasks();
    for (void (*drop)() : endFunctions())
        drop();
    webEngineShutdown();
    NotificationCenter::defaultCenter().removeAllObservers();
}

void atViewLayerEnd(void (*drop)())
{
    std::vector<void (*)()>& functions = endFunctions();
    // The same function pointer is registered only once.
    if (std::find(functions.begin(), functions.end(), drop) == functions.end())
        functions.push_back(drop);
}

UserInterfaceIdiom userInterfaceIdiom()
{
    return idiom;
}

void setUserInterfaceIdiom(UserInterfaceIdiom value)
{
    idiom = value;
}

Rect applicationFrame()
{
    const std::shared_ptr<Window>& w = window();
    // Without a window, a portrait 320 x 480 frame is reported.
    return w ? w->bounds() : Rect{0, 0, 320, 480};
}

bool statusBarIsLandscape()
{
    const Rect frame = applicationFrame();
    return frame.width > frame.height;
}

std::string systemVersion()
{
    return "8.0";
}

double systemVersionNumber()
{
    // strtod reads the leading number: "8.0" gives 8.0.
    return std::strtod(systemVersion().c_str(), nullptr);
}

} // namespace kitui

std::shared_ptr<kitui::ViewController> getRootViewController()
{
    auto w = kitui::mainWindow();
    return w ? w->rootViewController() : nullptr;
}
