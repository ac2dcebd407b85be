#pragma once

#include <memory>
#include <string>
#include <vector>

#include "dialogpresenter.h"
#include "uitextmeasure.h"
#include "uiviewcontroller.h"
#include "uiwindow.h"

// Drives the view layer in tests, without a screen: a window of a fixed
// size with a plain root view controller, the fixed-metric measurer, the
// headless dialog presenter, the phone idiom and the clock at 0. Finds views by outlet name
// or tag, taps them through the window's touch routing (so a view covered
// by a presented screen cannot be tapped), types into text fields, presses
// alert buttons and advances the clock. One at a time; the destructor puts
// back what it replaced.
namespace kitui {

class TestDriver
{
public:
    explicit TestDriver(Size screen = {320, 480});
    ~TestDriver();
    TestDriver(const TestDriver&) = delete;
    TestDriver& operator=(const TestDriver&) = delete;

    Window& window() { return *window_; }
    const std::shared_ptr<ViewController>& root() const { return window_->rootViewController(); }

    // Anywhere in the window, top-most first; null when missing.
    View* find(const std::string& name) const;
    View* find(int tag) const;
    template <class T>
    T* find(const std::string& name) const
    {
        return dynamic_cast<T*>(find(name));
    }

    // A touch down and up at the view's centre; false when the touch went
    // to something else (another view on top, or the game).
    bool tap(View* view);
    bool tap(const std::string& name);
    bool tapAt(Point point);
    // Focuses the field and types the text one character at a time; false
    // when the field is missing or refused a character.
    bool type(const std::string& name, const std::string& text);
    // The return key of the focused field.
    void pressReturn();
    // Presses a button of the oldest alert shown, then lets its answer run.
    void pressAlertButton(int index);
    std::vector<HeadlessDialogPresenter::Shown> alerts() const;
    void advance(double seconds);

private:
    std::shared_ptr<Window> window_;
    std::shared_ptr<Window> previousWindow_;
    FixedMetricMeasurer measurer_;
};

} // namespace kitui
