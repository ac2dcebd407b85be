#pragma once

#include <memory>

#include "uiview.h"

// The dimmed box with a spinning indicator shown while the kit loads. It
// covers the window, so touches meant for what lies under it go nowhere.
class QSLoadingView : public kitui::View
{
public:
    explicit QSLoadingView(kitui::Rect frame);

    // The rounded dark box that holds the indicator.
    std::shared_ptr<kitui::View> progress;
};
