#pragma once

#include <string>
#include <vector>

#include "uilayouts.h"
#include "uiscrollview.h"
#include "uitextinput.h"

// Pieces of the layouts of the kit's form screens: a white panel with a
// heading, back and close buttons; text fields; the message area.

// The actions of the kit's close, cancel and back buttons, the closing
// ones first: Escape presses the first of them a screen shows.
const std::vector<std::string>& qsui_escapeActions();

// Centred in the root, of the given height, 300 wide (440 at most where the
// root is too low for it); outlets "titleLabel", "backBtn"
// ("onBackBtnClick:") and "closeBtn" ("onCloseBtnClick:").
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
// "messageArea" at y, under what is above it, with "messageAreaConstraint"
// (its height) and "messageAreaTopConstraint" (its spacing from y): gone,
// it takes no room; shown, what lies below it moves down.
kitui::Label* qsui_layoutMessageArea(kitui::LayoutBuilder& b, float y, kitui::View* parent);
// A full-screen layout's heading and close button along the top (they
// follow the width when the window turns): "titleLabel" 40 high between
// 44-point margins, and the close button at the right.
kitui::Label* qsui_layoutTitleBar(kitui::LayoutBuilder& b, const std::string& closeOutlet, const std::string& action);
// The window's size in the orientation family asked for.
kitui::Size qsui_screenSize(bool landscape);
// A list of buttons drawn for an orientation: the scroll view holding it
// sits below the 40-point heading, centred, as wide as the list; the
// content is the list's height.
void qsui_placeList(kitui::View* list, bool landscape, float listWidth, float contentHeight);
