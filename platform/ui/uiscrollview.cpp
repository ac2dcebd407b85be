/*
 * Keeps the content offset as the view's bounds origin, clamped between zero and the content size
 * minus the frame on each axis. Touches, drags and the wheel move that offset and flash a scroll
 * indicator that shows until a clock time. enclosingScrollView walks up the superview chain to the
 * nearest ancestor that can actually scroll.
 */
#include "uiscrollview.h"

#include <algorithm>

#include "uiclock.h"

namespace kitui {

void ScrollView::setContentSize(Size size)
{
    contentSize_ = size;
    // A smaller content size can leave the old offset past the new end, so it is clamped again.
    clampOffset();
    setNeedsDisplay();
}

Point ScrollView::maximumContentOffset() const
{
    // Content 800 tall in a 480-tall frame gives 320; content shorter than the frame gives 0, so
    // that axis never scrolls.
    return {std::max(0.0f, contentSize_.width - frame().width), std::max(0.0f, contentSize_.height - frame().height)};
}

void ScrollView::setContentOffset(Point offset)
{
    const Point most = maximumContentOffset();
    setBoundsOrigin({std::clamp(offset.x, 0.0f, most.x), std::clamp(offset.y, 0.0f, most.y)});
}

Rect ScrollView::indicatorFrame() const
{
    const float height = frame().height;
    const float most = maximumContentOffset().y;
    if (most <= 0 || contentSize_.height <= 0)
        return {};
    // The bar's height is the visible share of the frame, at least 20 points. A 480 frame over 960
    // of content gives 240; at offset 160 of the 320 maximum, y is (480-240)*160/320 = 120.
    const float bar = std::max(20.0f, height * height / contentSize_.height);
    const float y = (height - bar) * contentOffset().y / most;
    return {frame().width - 5, y, 3, bar};
}

bool ScrollView::indicatorVisible() const
{
    // The indicator never shows on a view that cannot scroll vertically, even after a flash.
    return scrollsVertically() && clock().now() < indicatorUntil_;
}

// Shown now, and gone once the clock passes its time.
void ScrollView::flashIndicator()
{
    indicatorUntil_ = clock().now() + kIndicatorTime;
    std::weak_ptr<View> weak = weak_from_this();
    clock().schedule(kIndicatorTime, [weak] {
        if (auto view = weak.lock())
            setNeedsDisplay();
    });
    setNeedsDisplay();
}

void ScrollView::beginDrag(Point windowPoint)
{
    dragStart_ = windowPoint;
    // Later moves are measured from this point and offset, so a drag is relative to where it
    // started.
    dragOffset_ = contentOffset();
}

void ScrollView::touch(TouchPhase phase, Point windowPoint)
{
    switch (phase) {
    case TouchPhase::Began:
        beginDrag(windowPoint);
        // Began also reaches the base view, so a touch that never moves can still act as a tap.
        View::touch(phase, windowPoint);
        break;
    case TouchPhase::Moved:
        dragTo(windowPoint);
        break;
    case TouchPhase::Ended:
    case TouchPhase::Cancelled:
        // A touch that did not move is the screen's, as on any view.
        if (windowPoint.x == dragStart_.x && windowPoint.y == dragStart_.y)
            View::touch(phase, windowPoint);
        else if (phase == TouchPhase::Ended)
            dragTo(windowPoint);
        break;
    }
}

void ScrollView::dragTo(Point windowPoint)
{
    // Moving the finger up 50 points raises the offset by 50. The horizontal part counts only when
    // the view scrolls sideways; the vertical part is always applied and left to
    // setContentOffset's clamp.
    setContentOffset({dragOffset_.x - (scrollsHorizontally() ? windowPoint.x - dragStart_.x : 0),
                      dragOffset_.y - (windowPoint.y - dragStart_.y)});
    flashIndicator();
}

bool ScrollView::scrollWheel(Point windowPoint, float dx, float dy)
{
    const Point most = maximumContentOffset();
    // When no axis that the wheel turned can move, the event goes to the base view.
    if ((dy == 0 || most.y <= 0) && (dx == 0 || most.x <= 0))
        return View::scrollWheel(windowPoint, dx, dy);
    // Each wheel unit moves kLineHeight points: dy of 1 moves 40.
    setContentOffset({contentOffset().x + dx * kLineHeight, contentOffset().y + dy * kLineHeight});
    flashIndicator();
    return true;
}

ScrollView* enclosingScrollView(View* view)
{
    for (View* v = view; v; v = v->superview()) {
        auto* scroll = dynamic_cast<ScrollView*>(v);
        // Ancestors that are ScrollViews but cannot scroll on either axis are skipped.
        if (scroll && (scroll->scrollsVertically() || scroll->scrollsHorizontally()))
            return scroll;
    }
    return nullptr;
}

} // namespace kitui
