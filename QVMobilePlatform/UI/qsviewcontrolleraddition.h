#pragma once

#include <memory>

#include "qsnavigationcontroller.h"
#include "qsresult.h"
#include "uiviewcontroller.h"

// How the kit presents and dismisses its screens.

// Presents the controller modally from the receiver, with an empty
// completion.
void qsModal(kitui::ViewController& receiver, const std::shared_ptr<kitui::ViewController>& controller, bool animate);
// Dismisses the receiver's modal presentation, with an empty completion.
void qsModalCloseAnimate(kitui::ViewController& receiver, bool animate);

// Kit presentation: the screen becomes the root of a new navigation
// controller (holding the flow's completion when one is given) presented
// over the parent, animated, with the slide-up transition. Returns it.
std::shared_ptr<QSNavigationController> qsPresentKitFlow(kitui::ViewController& parent,
                                                         const std::shared_ptr<kitui::ViewController>& screen,
                                                         QSCompleteBlock flowCompletion = {});
// A screen opening a second flow over itself: it takes the current-context
// style and presents the navigation controller, animated.
void qsPresentFlowOverScreen(kitui::ViewController& screen, const std::shared_ptr<QSNavigationController>& flow);
