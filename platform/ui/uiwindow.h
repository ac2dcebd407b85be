#pragma once

#include <memory>
#include <string>

#include "uiview.h"

// The application's window: the root view controller's view (the game's
// own, under which the stage is drawn) at the bottom, the presented screens,
// toasts and loading views above it. The shell makes it at start-up with
// the screen's size in points; the kit reaches it through mainWindow() and
// the root view controller through getRootViewController().
namespace kitui {

class ViewController;

class Window : public View
{
public:
    explicit Window(Rect frame);

    const std::shared_ptr<ViewController>& rootViewController() const { return root_; }
    void setRootViewController(const std::shared_ptr<ViewController>& controller);

    // The window's new size in points (the shell's window resized or
    // turned): the presented screens hear of a change between portrait and
    // landscape first, then everything lays out again by its autoresizing,
    // then the presented screens hear of the new size (windowDidResize).
    void resize(Size size);

    // A touch in window points. True when the layer took it: it hit a view
    // above the root controller's view (top-most first), or a touch that
    // began there goes on; false leaves it to the game.
    bool handleTouch(TouchPhase phase, Point point);
    // A wheel turn over the point, by the same rule; dx, dy in lines.
    bool handleWheel(Point point, float dx, float dy);
    // True when anything but the root controller's view is on screen.
    bool showsOverlay() const;
    // The top-most shown view over the root controller's view that holds
    // the keyboard (a presented screen's container, a loading view); null
    // when none does.
    View* keyboardLayer() const;

private:
    std::shared_ptr<ViewController> root_;
    std::shared_ptr<View> tracking_;
    Point trackStart_;
};

std::shared_ptr<Window> mainWindow();
// The shell's window (null: none, in headless runs until one is made).
void setMainWindow(std::shared_ptr<Window> window);

// The layer's end, once the shell has let its window go (the run's end, or
// the process ending from a script): in this order, the pending animations,
// timers and toasts are dropped (no completion runs) and the window goes
// with its screens, what the layers above keep of their views is let go
// (atViewLayerEnd), then the web engine ends, then the notifications lose
// their observers. Nothing of the layer is left to the exit handlers.
void endViewLayer();
// Adds what a layer above runs at the view layer's end to let go of what
// it keeps beside its views (a toast's owner and callback); adding the
// same function again changes nothing. Main thread.
void atViewLayerEnd(void (*drop)());

// The device kind screens lay out for: a phone unless the shell or a test
// says otherwise.
enum class UserInterfaceIdiom { Phone, Pad };
UserInterfaceIdiom userInterfaceIdiom();
void setUserInterfaceIdiom(UserInterfaceIdiom idiom);
// The application frame: the main window's bounds (no status bar shows);
// 320 x 480 without a window.
Rect applicationFrame();
// The status bar follows the window: landscape when it is wider than high.
bool statusBarIsLandscape();

// The platform version the layer reports: "8.0", so the screens take their
// modern branches.
std::string systemVersion();
// The version string read as a number, as the screens compare it.
double systemVersionNumber();

} // namespace kitui

// The window's root view controller, over which plugins and the kit present
// their screens; null without a window.
std::shared_ptr<kitui::ViewController> getRootViewController();
