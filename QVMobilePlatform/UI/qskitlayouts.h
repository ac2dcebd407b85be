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
// A corner button (close "X", back "<") on a white screen: its title dark,
// as the platform's default is white.
kitui::Button* qsui_layoutCorner(kitui::LayoutBuilder& b, const std::string& outlet, kitui::Rect frame,
                                 const std::string& action, const std::string& title, kitui::View* parent = nullptr);
// A main button: white title on the kit's teal.
kitui::Button* qsui_layoutButton(kitui::LayoutBuilder& b, const std::string& outlet, kitui::Rect frame,
                                 const std::string& action, kitui::View* parent = nullptr);
// The same in grey, for the choice beside the main one ("Cancel").
kitui::Button* qsui_layoutSecondButton(kitui::LayoutBuilder& b, const std::string& outlet, kitui::Rect frame,
                                       const std::string& action, kitui::View* parent = nullptr);
// "messageArea" at y with "messageAreaConstraint" and
// "messageAreaTopConstraint".
kitui::Label* qsui_layoutMessageArea(kitui::LayoutBuilder& b, float y, kitui::View* parent);
