#pragma once

#include "uiview.h"

// A view whose content is larger than itself: dragged by a touch or turned
// by the wheel, never past its ends, with a scroll indicator at its right
// edge while it moves. Its subviews are the content, placed in content
// coordinates; the content offset shifts them.
namespace kitui {

class ScrollView : public View
{
public:
    // Points a wheel line scrolls.
    static constexpr float kLineHeight = 40;
    // How long the indicator stays after the last movement, in seconds.
    static constexpr double kIndicatorTime = 1.0;
    // How far a touch moves before it scrolls rather than taps.
    static constexpr float kDragSlop = 8;

    explicit ScrollView(Rect frame = {}) : View(frame) {}

    Size contentSize() const { return contentSize_; }
    void setContentSize(Size size);
    Point contentOffset() const { return boundsOrigin(); }
    // Kept between 0 and the furthest offset that still fills the view.
    void setContentOffset(Point offset);
    Point maximumContentOffset() const;
    bool scrollsVertically() const { return maximumContentOffset().y > 0; }
    bool scrollsHorizontally() const { return maximumContentOffset().x > 0; }

    // Where the indicator shows (in the view's own bounds), and whether it
    // shows at the clock's time.
    Rect indicatorFrame() const;
    bool indicatorVisible() const;

    // A drag from that point on (a touch that began on the content).
    void beginDrag(Point windowPoint);
    void touch(TouchPhase phase, Point windowPoint) override;
    bool scrollWheel(Point windowPoint, float dx, float dy) override;

protected:
    // A view whose content size follows its frame keeps the offset inside.
    void clampOffset() { setContentOffset(contentOffset()); }

private:
    void flashIndicator();
    void dragTo(Point windowPoint);

    Size contentSize_;
    Point dragStart_, dragOffset_;
    double indicatorUntil_ = -1;
};

// The scroll view a touch beginning on this view may turn into a drag of:
// the nearest ancestor that scrolls; null when none does.
ScrollView* enclosingScrollView(View* view);

} // namespace kitui
