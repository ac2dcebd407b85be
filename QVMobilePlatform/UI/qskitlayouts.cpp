/*
 * Helpers shared by the screens' layout registrations: a centered, rounded panel with a title and
 * two corner buttons, gray corner buttons, filled text fields, teal and gray main buttons, a
 * collapsible red message area and a title bar. Each is added through the builder under an outlet
 * or action name that the screens look up later. Also an orientation-fixed screen size and the
 * placing of a list in its scroll view.
 */
#include "qskitlayouts.h"

#include <algorithm>

#include "uiwindow.h"

// The list is built on first call and shared by every later call.
const std::vector<std::string>& qsui_escapeActions()
{
    // Never destroyed: nothing of the kit is left for the exit handlers.
    static const auto* actions = new std::vector<std::string>{"onCloseBtnClick:", "close:",    "closeBtnClick:",
                                                              "cancle:",          "disagree:", "onBackBtnClick:",
                                                              "onPreviousStepBtnClick:"};
    return *actions;
}

kitui::View* qsui_layoutPanel(kitui::LayoutBuilder& b, float height)
{
    const kitui::Size size = b.root().frame().size();
    // A panel too high for the window (a landscape one) takes more of its
    // width, so that its texts take fewer lines.
    const float width = std::min(size.width - 20, height > size.height - 20 ? 440.0f : 300.0f);
    // Centered in the root; the four flexible margins keep it centered as the root resizes.
    auto* panel = b.add<kitui::View>("", {(size.width - width) / 2, (size.height - height) / 2, width, height});
    panel->setAutoresizingMask(kitui::FlexibleLeftMargin | kitui::FlexibleRightMargin | kitui::FlexibleTopMargin |
                               kitui::FlexibleBottomMargin);
    panel->setBackgroundColor(kitui::Color::white());
    panel->layer().cornerRadius = 6;
    auto* title = b.add<kitui::Label>("titleLabel", {44, 0, width - 88, 44}, panel);
    title->setFont(kitui::Font::boldSystem(17));
    title->setAlignment(kitui::TextAlignment::Center);
    // A long heading (some languages' "Reset Password") takes two lines.
    title->setNumberOfLines(2);
    // Every panel gets both corners: back calls "onBackBtnClick:" and close calls
    // "onCloseBtnClick:".
    qsui_layoutCorner(b, "backBtn", {0, 0, 44, 44}, "onBackBtnClick:", "<", panel);
    qsui_layoutCorner(b, "closeBtn", {width - 44, 0, 44, 44}, "onCloseBtnClick:", "X", panel);
    return panel;
}

kitui::Button* qsui_layoutCorner(kitui::LayoutBuilder& b, const std::string& outlet, kitui::Rect frame,
                                 const std::string& action, const std::string& title, kitui::View* parent)
{
    kitui::Button* corner = b.add(outlet, frame, action, parent);
    corner->setTitle(title);
    corner->setTitleColor({0.4f, 0.4f, 0.4f, 1});
    corner->titleLabel()->setFont(kitui::Font::boldSystem(17));
    return corner;
}

kitui::TextField* qsui_layoutField(kitui::LayoutBuilder& b, const std::string& outlet, float y, kitui::View* parent)
{
    // Inset 20 on each side of the parent and 40 high.
    auto* field = b.add<kitui::TextField>(outlet, {20, y, parent->frame().width - 40, 40}, parent);
    field->setFont(kitui::Font::system(15));
    field->setBackgroundColor({0.93f, 0.93f, 0.93f, 1});
    return field;
}

kitui::Button* qsui_layoutButton(kitui::LayoutBuilder& b, const std::string& outlet, kitui::Rect frame,
                                 const std::string& action, kitui::View* parent)
{
    kitui::Button* button = b.add(outlet, frame, action, parent);
    button->setBackgroundColor({54 / 255.0f, 185 / 255.0f, 182 / 255.0f, 1});
    button->setTitleColor(kitui::Color::white());
    button->layer().cornerRadius = 4;
    // A long title wraps, and one long word is drawn a little smaller.
    button->titleLabel()->setNumberOfLines(2);
    button->titleLabel()->setMinimumScaleFactor(0.75f);
    return button;
}

kitui::Button* qsui_layoutSecondButton(kitui::LayoutBuilder& b, const std::string& outlet, kitui::Rect frame,
                                       const std::string& action, kitui::View* parent)
{
    kitui::Button* button = qsui_layoutButton(b, outlet, frame, action, parent);
    button->setBackgroundColor({0.6f, 0.6f, 0.6f, 1});
    return button;
}

kitui::Label* qsui_layoutMessageArea(kitui::LayoutBuilder& b, float y, kitui::View* parent)
{
    // Starts zero high, and its height and top-spacing constraints start at zero too, so it takes
    // no room until their constants change.
    auto* message = b.add<kitui::Label>("messageArea", {20, y, parent->frame().width - 40, 0}, parent);
    message->setFont(kitui::Font::system(13));
    message->setTextColor({0.85f, 0.2f, 0.2f, 1});
    message->setNumberOfLines(0);
    b.constraint("messageAreaConstraint", 0, message, kitui::LayoutConstraint::Attribute::Height);
    b.constraint("messageAreaTopConstraint", 0, message, kitui::LayoutConstraint::Attribute::TopSpacing);
    return message;
}

kitui::Label* qsui_layoutTitleBar(kitui::LayoutBuilder& b, const std::string& closeOutlet, const std::string& action)
{
    const auto size = b.root().frame().size();
    auto* title = b.add<kitui::Label>("titleLabel", {44, 0, size.width - 88, 40});
    title->setAlignment(kitui::TextAlignment::Center);
    title->setNumberOfLines(2);
    title->setAutoresizingMask(kitui::FlexibleWidth);
    auto* close = qsui_layoutCorner(b, closeOutlet, {size.width - 44, 0, 44, 40}, action, "X");
    // The close corner keeps to the right edge while the title widens with the root.
    close->setAutoresizingMask(kitui::FlexibleLeftMargin);
    return title;
}

kitui::Size qsui_screenSize(bool landscape)
{
    const kitui::Rect frame = kitui::applicationFrame();
    // Independent of the frame's orientation: a 320 x 480 frame gives 480 x 320 for landscape and
    // 320 x 480 otherwise.
    const float shorter = std::min(frame.width, frame.height), longer = std::max(frame.width, frame.height);
    return landscape ? kitui::Size{longer, shorter} : kitui::Size{shorter, longer};
}

void qsui_placeList(kitui::View* list, bool landscape, float listWidth, float contentHeight)
{
    // The list always takes its full content as its frame; only a list inside a scroll view also
    // gets that view placed.
    auto* scroll = dynamic_cast<kitui::ScrollView*>(list->superview());
    list->setFrame({0, 0, listWidth, contentHeight});
    if (!scroll)
        return;
    const kitui::Size screen = qsui_screenSize(landscape);
    // Centered under a 40-high title bar and as high as the rest of the screen, never negative: a
    // 300-wide list on a 480 x 320 landscape screen gives x 90 and height 280.
    scroll->setFrame({(screen.width - listWidth) / 2, 40, listWidth, std::max(0.0f, screen.height - 40)});
    scroll->setContentSize({listWidth, contentHeight});
    // Each placing scrolls back to the top.
    scroll->setContentOffset({0, 0});
}
