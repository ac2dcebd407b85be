/*
 * Implements the setters of text styles, labels, controls, buttons, image views and activity
 * indicators, each storing its value and asking for a redraw. Controls turn touches and key
 * presses into events that run their targets' actions, and buttons pick titles, colours and images
 * per state with a fallback to the normal state. A layout constraint tied to a view moves it, and
 * moveInSuperview carries the change to what lies below it and to centred superviews above it.
 */
#include "uicontrols.h"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace kitui {

void TextStyle::setText(std::string text)
{
    text_ = std::move(text);
    setNeedsDisplay();
}

void TextStyle::setFont(Font font)
{
    font_ = std::move(font);
    setNeedsDisplay();
}

void TextStyle::setTextColor(Color color)
{
    textColor_ = color;
    setNeedsDisplay();
}

void TextStyle::setAlignment(TextAlignment alignment)
{
    alignment_ = alignment;
    setNeedsDisplay();
}

void Label::setNumberOfLines(int lines)
{
    numberOfLines_ = lines;
    setNeedsDisplay();
}

void Label::setMinimumScaleFactor(float scale)
{
    minimumScaleFactor_ = scale;
    setNeedsDisplay();
}

Size Label::sizeThatFits() const
{
    float maxHeight = 9999;
    // A count of 0 or below leaves the height open; 2 lines of a 20-point line height cap it at
    // 40.
    if (numberOfLines_ > 0)
        maxHeight = static_cast<float>(numberOfLines_) * measurer().lineHeight(font());
    return measureText(text(), font(), {frame().width, maxHeight}, lineBreakMode_);
}

void Control::setEnabled(bool enabled)
{
    enabled_ = enabled;
    setNeedsDisplay();
}

void Control::setSelected(bool selected)
{
    selected_ = selected;
    setNeedsDisplay();
}

void Control::setHighlighted(bool highlighted)
{
    highlighted_ = highlighted;
    setNeedsDisplay();
}

unsigned Control::state() const
{
    // Disabled hides the other flags: a disabled, selected control reports StateDisabled alone, so
    // its lookups never find a selected entry. Enabled, highlighted and selected gives 1 | 4 = 5.
    if (!enabled_)
        return StateDisabled;
    unsigned s = StateNormal;
    if (highlighted_)
        s |= StateHighlighted;
    if (selected_)
        s |= StateSelected;
    return s;
}

void Control::addTarget(ControlEvent event, Action action)
{
    // An empty action is dropped; one event may hold several actions, run in the order they were
    // added.
    if (action)
        targets_.emplace(event, std::move(action));
}

void Control::removeTargets(ControlEvent event)
{
    // Removes every action of that event at once.
    targets_.erase(event);
}

void Control::sendActions(ControlEvent event)
{
    // Copies first: an action may change the targets or let this view go.
    std::vector<Action> actions;
    auto range = targets_.equal_range(event);
    for (auto it = range.first; it != range.second; ++it)
        actions.push_back(it->second);
    // Keeps this control alive until every action has run, even if one removes it from its
    // superview; shared_from_this needs the control to be owned by a shared pointer.
    std::shared_ptr<View> keep = shared_from_this();
    for (auto& action : actions)
        action(this);
}

void Control::touch(TouchPhase phase, Point windowPoint)
{
    if (!enabled_)
        return;
    // The hit test uses the control's own rectangle in window points, taken anew at each phase.
    const Point origin = convertToWindow({0, 0});
    const bool inside = Rect{origin.x, origin.y, frame().width, frame().height}.contains(windowPoint);
    switch (phase) {
    case TouchPhase::Began:
        // Began highlights and sends TouchDown without checking the point; Moved then tracks
        // whether the finger is still inside, and only an end inside counts as a tap.
        setHighlighted(true);
        sendActions(ControlEvent::TouchDown);
        break;
    case TouchPhase::Moved: setHighlighted(inside); break;
    case TouchPhase::Ended:
        setHighlighted(false);
        if (inside)
            sendActions(ControlEvent::TouchUpInside);
        break;
    case TouchPhase::Cancelled: setHighlighted(false); break;
    }
}

bool Button::tabStop() const
{
    return enabled();
}

void Button::keyPress(const KeyPress& key)
{
    // Only the press is handled, not the release.
    if (!key.pressed)
        return;
    if (key.key == Key::Tab)
        moveKeyFocus(screenViewOf(this), this, key.shift);
    else if ((key.key == Key::Return || key.key == Key::Space) && enabled())
        sendActions(ControlEvent::TouchUpInside);
}

// The title label takes the button's bounds as they are at construction.
Button::Button(Rect frame) : Control(frame), titleLabel_(std::make_shared<Label>(bounds()))
{
    titleLabel_->setAlignment(TextAlignment::Center);
    titleLabel_->setFont(Font::system(15));
    titleLabel_->setTextColor(Color::white());
}

template <class T>
T Button::lookup(const std::map<unsigned, T>& map, unsigned state, T none)
{
    // Exact state first, then the normal state, then the caller's default: state 5 with only a
    // normal title gives the normal one, never trying 1 or 4.
    auto it = map.find(state);
    if (it == map.end())
        it = map.find(StateNormal);
    return it == map.end() ? none : it->second;
}

void Button::setTitle(std::string title, unsigned state)
{
    titles_[state] = std::move(title);
    setNeedsDisplay();
}

std::string Button::title(unsigned state) const
{
    return lookup<std::string>(titles_, state, {});
}

void Button::setTitleColor(Color color, unsigned state)
{
    titleColors_[state] = color;
    setNeedsDisplay();
}

Color Button::titleColor(unsigned state) const
{
    // With no colour set for the state or for normal, the label's own text colour is used, white
    // from the constructor.
    return lookup(titleColors_, state, titleLabel_->textColor());
}

void Button::setImage(std::string name, unsigned state)
{
    images_[state] = std::move(name);
    setNeedsDisplay();
}

std::string Button::image(unsigned state) const
{
    return lookup<std::string>(images_, state, {});
}

void Button::setBackgroundImage(std::string name, unsigned state)
{
    backgroundImages_[state] = std::move(name);
    setNeedsDisplay();
}

void Button::setTitleEdgeInsets(EdgeInsets insets)
{
    titleEdgeInsets_ = insets;
    setNeedsDisplay();
}

std::string Button::backgroundImage(unsigned state) const
{
    return lookup<std::string>(backgroundImages_, state, {});
}

void ImageView::setImage(std::string name)
{
    image_ = std::move(name);
    // A named image drops any in-memory frame.
    pixels_.reset();
    setNeedsDisplay();
}

uint64_t newFrameVersion()
{
    // Incremented before it is returned, so the first version is 1 and 0 means no frame was ever
    // set.
    static uint64_t lastVersion = 0;
    return ++lastVersion;
}

void ImageView::setPixels(std::shared_ptr<const PixelBuffer> pixels)
{
    pixelsVersion_ = newFrameVersion();
    pixels_ = std::move(pixels);
    // Only leaving a named image needs a redraw; a new frame alone just moves pixelsVersion.
    if (!image_.empty()) {
        image_.clear();
        setNeedsDisplay();
    }
}

ActivityIndicator::ActivityIndicator(ActivityIndicatorStyle style) : style_(style)
{
    // The platform's own sizes: 37 points for the large style, else 20.
    const float side = style == ActivityIndicatorStyle::WhiteLarge ? 37 : 20;
    setFrame({0, 0, side, side});
    // Hidden and untouchable until startAnimating shows it.
    setHidden(true);
    setUserInteractionEnabled(false);
}

void ActivityIndicator::startAnimating()
{
    animating_ = true;
    setHidden(false);
}

void ActivityIndicator::stopAnimating()
{
    animating_ = false;
    // Shown still when it stays.
    setNeedsDisplay();
    if (hidesWhenStopped_)
        setHidden(true);
}

namespace {

// The view's top and height change by the amounts given; what starts at or
// below its old bottom in the superview moves by the whole change, and the
// superview grows by it in turn (a centred one about its centre), up to the
// screen's own view, which keeps its size.
void moveInSuperview(View& view, float topChange, float heightChange)
{
    // The view's bottom edge moves by the sum: a top shift of 10 with a height change of 20 moves
    // what lies below by 30.
    const float change = topChange + heightChange;
    const Rect f = view.frame();
    View* parent = view.superview();
    if (parent && change != 0) {
        for (const auto& sibling : parent->subviews()) {
            const Rect s = sibling->frame();
            // The 0.01 absorbs float rounding, so a sibling that starts exactly at the old bottom
            // moves too.
            if (sibling.get() != &view && s.y >= f.y + f.height - 0.01f)
                sibling->setFrame({s.x, s.y + change, s.width, s.height});
        }
    }
    // The height never goes below 0, though the siblings have already moved by the full change.
    view.setFrame({f.x, f.y + topChange, f.width, std::max(0.0f, f.height + heightChange)});
    // A layout being built has its screen's view at the top, not yet any
    // controller's.
    if (!parent || change == 0 || parent->controller() || !parent->superview())
        return;
    const unsigned centred = FlexibleTopMargin | FlexibleBottomMargin;
    // A centred parent moves up by half and grows by the whole change: a 200-high parent whose
    // child grows by 20 becomes 220 high and sits 10 points higher.
    moveInSuperview(*parent, (parent->autoresizingMask() & centred) == centred ? -change / 2 : 0, change);
}

} // namespace

void LayoutConstraint::setConstant(float constant)
{
    const float old = constant_;
    constant_ = constant;
    setNeedsDisplay();
    const std::shared_ptr<View> view = view_.lock();
    if (!view)
        return;
    if (attribute_ == Attribute::Height)
        moveInSuperview(*view, 0, std::max(0.0f, constant) - view->frame().height);
    else
        moveInSuperview(*view, constant - old, 0);
}

void LayoutConstraint::reapply(float laidOut)
{
    const float constant = constant_;
    // Posing laidOut as the old constant makes setConstant move the view by the stored constant
    // minus laidOut: laid out at 10 with 30 stored, it moves 20.
    constant_ = laidOut;
    setConstant(constant);
}

void LayoutConstraint::tie(View& view, Attribute attribute)
{
    view_ = view.weak_from_this();
    attribute_ = attribute;
    // Only a height takes effect at once; a spacing waits for the next setConstant or reapply.
    if (attribute == Attribute::Height)
        setConstant(constant_);
}

} // namespace kitui
