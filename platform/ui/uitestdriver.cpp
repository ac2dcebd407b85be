/*
 * Sets up a fixed-size window as the main window, resets the global clock, the idiom, the measurer
 * and the dialog presenter, and restores the earlier window when it is destroyed. Lookups search
 * the window's view tree by name or tag. Taps go through hit testing and the window's touch
 * phases, text goes one character at a time into a focused input, and alert presses and time steps
 * go through the headless presenter and the shared clock.
 */
#include "uitestdriver.h"

#include "uiclock.h"
#include "uitextinput.h"

namespace kitui {

namespace {

View* findIn(View* view, const std::string* name, int tag)
{
    const auto& subs = view->subviews();
    // Subviews are searched last to first, so the one added most recently, which is on top, wins.
    // The window itself is never matched.
    for (auto it = subs.rbegin(); it != subs.rend(); ++it) {
        View* found = name ? (*it)->viewWithName(*name) : (*it)->viewWithTag(tag);
        if (found)
            return found;
    }
    return nullptr;
}

} // namespace

TestDriver::TestDriver(Size screen) : previousWindow_(mainWindow())
{
    // The clock is reset before anything schedules tasks, so tests start at time zero.
    clock().reset();
    setUserInterfaceIdiom(UserInterfaceIdiom::Phone);
    dialog_setPresenter(nullptr);
    dialog_headlessPresenter()->reset();
    setMeasurer(&measurer_);
    window_ = std::make_shared<Window>(Rect{0, 0, screen.width, screen.height});
    setMainWindow(window_);
    window_->setRootViewController(std::make_shared<ViewController>());
}

TestDriver::~TestDriver()
{
    // The responder resigns while the test window is still current, so its end-of-editing actions
    // and hide notification run before the old window returns.
    if (TextInput* responder = firstResponder())
        responder->resignFirstResponder();
    dialog_headlessPresenter()->reset();
    setMeasurer(nullptr);
    setUserInterfaceIdiom(UserInterfaceIdiom::Phone);
    dropWaitingScreens();
    setMainWindow(previousWindow_);
    clock().reset();
}

View* TestDriver::find(const std::string& name) const
{
    return findIn(window_.get(), &name, 0);
}

View* TestDriver::find(int tag) const
{
    return findIn(window_.get(), nullptr, tag);
}

bool TestDriver::tapAt(Point point)
{
    // If no view took the touch-down, no touch-up is sent.
    if (!window_->handleTouch(TouchPhase::Began, point))
        return false;
    window_->handleTouch(TouchPhase::Ended, point);
    return true;
}

bool TestDriver::tap(View* view)
{
    if (!view)
        return false;
    // The centre is worked out in window coordinates: a view at window origin (10,20), 100 by 40,
    // is tapped at (60,40).
    const Point origin = view->convertToWindow({0, 0});
    const Point center{origin.x + view->frame().width / 2, origin.y + view->frame().height / 2};
    View* hit = window_->hitTest(center);
    // The tap is refused when the hit test at the centre lands on something that isDescendantOf
    // does not place under the view, such as a covering screen.
    if (!hit || !hit->isDescendantOf(view))
        return false;
    return tapAt(center);
}

bool TestDriver::tap(const std::string& name)
{
    return tap(find(name));
}

bool TestDriver::type(const std::string& name, const std::string& text)
{
    auto* input = find<TextInput>(name);
    if (!input || !input->becomeFirstResponder())
        return false;
    // Characters are inserted one at a time, so maxLength and the delegate see each one. On a
    // refusal, the characters already typed stay in the field.
    for (char32_t c : decodeUtf8(text)) {
        if (!input->insertText(encodeUtf8(std::u32string(1, c))))
            return false;
    }
    return true;
}

void TestDriver::pressReturn()
{
    if (TextInput* input = firstResponder())
        input->returnKey();
}

void TestDriver::pressAlertButton(int index)
{
    dialog_headlessPresenter()->pressButton(index);
    // Advancing by zero gives clock tasks a chance to run after the button press.
    advance(0);
}

std::vector<HeadlessDialogPresenter::Shown> TestDriver::alerts() const
{
    return dialog_headlessPresenter()->shown();
}

void TestDriver::advance(double seconds)
{
    clock().advance(seconds);
}

} // namespace kitui
