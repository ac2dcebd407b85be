/*
 * Keeps a process-wide map of named layout functions and runs one against a fresh root view when a
 * screen is built. The builder adds views to the root or a given parent, hands outlets and
 * constraints to the owning controller, and wires control events to the controller's actions by
 * name.
 */
#include "uilayouts.h"

#include <map>

namespace kitui {

namespace {

std::map<std::string, Layout>& registry()
{
    // Never destroyed: nothing of the view layer is left for the exit handlers.
    static auto* layouts = new std::map<std::string, Layout>;
    return *layouts;
}

} // namespace

void LayoutBuilder::place(const std::shared_ptr<View>& view, const std::string& outlet, View* parent)
{
    (parent ? parent : root_.get())->addSubview(view);
    if (!outlet.empty()) {
        view->setName(outlet);
        // With an empty outlet the view is added unnamed and unconnected.
        owner_.setOutlet(outlet, view);
    }
}

Button* LayoutBuilder::add(const std::string& outlet, Rect frame, const std::string& action, View* parent)
{
    Button* button = add<Button>(outlet, frame, parent);
    wire(button, ControlEvent::TouchUpInside, action);
    return button;
}

void LayoutBuilder::wire(Control* control, ControlEvent event, const std::string& action)
{
    // The controller owns its view and so the control: it is not kept by it.
    std::weak_ptr<ViewController> owner = owner_.weak_from_this();
    // Only taps record the action name, which a screen searches to find its close button.
    if (event == ControlEvent::TouchUpInside)
        control->setTapAction(action);
    control->addTarget(event, [owner, action](View* sender) {
        // Does nothing once the controller is gone.
        if (auto controller = owner.lock())
            controller->performAction(action, sender);
    });
}

LayoutConstraint* LayoutBuilder::constraint(const std::string& name, float constant)
{
    auto c = std::make_shared<LayoutConstraint>(constant);
    // The controller is handed the only shared pointer made here; the returned pointer lasts as
    // long as it holds it.
    owner_.setConstraint(name, c);
    return c.get();
}

LayoutConstraint* LayoutBuilder::constraint(const std::string& name, float constant, View* view,
                                            LayoutConstraint::Attribute attribute)
{
    LayoutConstraint* c = constraint(name, constant);
    if (view)
        c->tie(*view, attribute);
    return c;
}

void registerLayout(const std::string& name, Layout layout)
{
    registry()[name] = std::move(layout);
}

bool hasLayout(const std::string& name)
{
    return registry().count(name) != 0;
}

void unregisterLayout(const std::string& name)
{
    registry().erase(name);
}

std::shared_ptr<View> buildLayout(const std::string& name, ViewController& owner, Rect frame)
{
    auto it = registry().find(name);
    // An unknown name gives null and builds nothing.
    if (it == registry().end())
        return nullptr;
    auto root = std::make_shared<View>(frame);
    LayoutBuilder builder(owner, root);
    // The layout runs here, before the root is returned.
    it->second(builder);
    return root;
}

} // namespace kitui
