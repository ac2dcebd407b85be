#pragma once

#include <string>

#include "uilayouts.h"
#include "uitextinput.h"

// Pieces of the layouts of the kit's form screens: a white panel with a
// heading, back and close buttons; text fields; the message area.

// Centred in the root, of the given height; outlets "titleLabel",
// "backBtn" ("onBackBtnClick:") and "closeBtn" ("onCloseBtnClick:").
kitui::View* qsui_layoutPanel(kitui::LayoutBuilder& b, float height);
// A 40-point field across the parent, 20 from its sides, at y.
kitui::TextField* qsui_layoutField(kitui::LayoutBuilder& b, const std::string& outlet, float y, kitui::View* parent);
// A main button: white title on the kit's teal.
kitui::Button* qsui_layoutButton(kitui::LayoutBuilder& b, const std::string& outlet, kitui::Rect frame,
                                 const std::string& action, kitui::View* parent);
// "messageArea" at y with "messageAreaConstraint" and
// "messageAreaTopConstraint".
kitui::Label* qsui_layoutMessageArea(kitui::LayoutBuilder& b, float y, kitui::View* parent);
