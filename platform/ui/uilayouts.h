#pragma once

#include <functional>
#include <memory>
#include <string>

#include "uicontrols.h"
#include "uiviewcontroller.h"

// The registry of layouts: what an interface file gives on the phone. A
// screen names its interface file (its nibName); the layout registered
// under that name builds the screen's view, places its controls, names its
// outlets and constraints and wires controls to the screen's actions.
//
//   kitui::registerLayout("QSEmailLoginViewController", [](kitui::LayoutBuilder& b) {
//       b.root().setBackgroundColor(kitui::Color::white());
//       auto* field = b.add<kitui::TextField>("emailField", {20, 80, 280, 40});
//       b.add<kitui::Button>("loginButton", {20, 140, 280, 44}, "onLoginBtnClick:");
//       b.constraint("messageAreaConstraint", 0);
//   });
//
// Screens without a registered layout get a plain view of the window's size.
namespace kitui {

class LayoutBuilder
{
public:
    LayoutBuilder(ViewController& owner, std::shared_ptr<View> root) : owner_(owner), root_(std::move(root)) {}

    View& root() { return *root_; }
    ViewController& owner() { return owner_; }

    // Makes a T, adds it to the parent (the root by default), names it and
    // connects it as the outlet of that name (an empty name: no outlet).
    template <class T, class... Args>
    T* add(const std::string& outlet, Rect frame, View* parent = nullptr, Args&&... args)
    {
        auto view = std::make_shared<T>(std::forward<Args>(args)...);
        view->setFrame(frame);
        place(view, outlet, parent);
        return view.get();
    }
    // A button whose taps call the owner's action of that name.
    Button* add(const std::string& outlet, Rect frame, const std::string& action, View* parent = nullptr);
    // Sends the control's event to the owner's action of that name.
    void wire(Control* control, ControlEvent event, const std::string& action);
    LayoutConstraint* constraint(const std::string& name, float constant);
    // One that places the view (LayoutConstraint::tie); a height sizes it at
    // once.
    LayoutConstraint* constraint(const std::string& name, float constant, View* view,
                                 LayoutConstraint::Attribute attribute);

private:
    void place(const std::shared_ptr<View>& view, const std::string& outlet, View* parent);

    ViewController& owner_;
    std::shared_ptr<View> root_;
};

using Layout = std::function<void(LayoutBuilder&)>;

// A later registration under the same name replaces the earlier one.
void registerLayout(const std::string& name, Layout layout);
bool hasLayout(const std::string& name);
void unregisterLayout(const std::string& name);
// The root view that the layout built (the window's size); null when none
// is registered.
std::shared_ptr<View> buildLayout(const std::string& name, ViewController& owner, Rect frame);

} // namespace kitui
