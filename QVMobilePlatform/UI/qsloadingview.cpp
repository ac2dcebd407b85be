/*
 * Builds a clear full-window cover holding a 120-point black box at 70% opacity with rounded
 * corners, with a large white activity indicator already spinning at the box's centre. The
 * autoresizing masks keep the cover at the window's size and the box centred.
 */
#include "qsloadingview.h"

#include "uicontrols.h"

QSLoadingView::QSLoadingView(kitui::Rect frame) : kitui::View(frame)
{
    setBackgroundColor(kitui::Color::clear());
    // Centred in the given frame: a 320×480 frame puts the box at (100, 180).
    progress = std::make_shared<kitui::View>(
        kitui::Rect{(frame.width - 120) / 2, (frame.height - 120) / 2, 120, 120});
    // Covers the window and keeps the box centred when the window turns.
    setAutoresizingMask(kitui::FlexibleWidth | kitui::FlexibleHeight);
    progress->setAutoresizingMask(kitui::FlexibleLeftMargin | kitui::FlexibleRightMargin | kitui::FlexibleTopMargin |
                                  kitui::FlexibleBottomMargin);
    progress->setAlpha(0.7f);
    progress->setBackgroundColor(kitui::Color::black());
    progress->layer().cornerRadius = 5;
    progress->layer().masksToBounds = true;

    auto indicator = std::make_shared<kitui::ActivityIndicator>(kitui::ActivityIndicatorStyle::WhiteLarge);
    const float side = indicator->frame().height;
    // The indicator keeps its own height as its side and is centred in the 120-point box.
    indicator->setFrame({(120 - side) / 2, (120 - side) / 2, side, side});
    indicator->startAnimating();
    progress->addSubview(indicator);
    addSubview(progress);
}
