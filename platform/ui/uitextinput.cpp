#include "uitextinput.h"

#include "uinotification.h"

namespace kitui {

namespace {

TextInput* responder = nullptr;

void postKeyboard(const char* name)
{
    NotificationCenter::defaultCenter().post(
        {name, {{kKeyboardDuration, kKeyboardAnimationDuration}, {kKeyboardCurve, 7}}});
}

} // namespace

TextInput* firstResponder()
{
    return responder;
}

TextInput::~TextInput()
{
    if (responder == this)
        responder = nullptr;
}

void TextInput::setSecureTextEntry(bool secure)
{
    secure_ = secure;
    setNeedsDisplay();
}

bool TextInput::isFirstResponder() const
{
    return responder == this;
}

bool TextInput::becomeFirstResponder()
{
    if (responder == this)
        return true;
    if (!enabled() || hidden())
        return false;
    if (responder && !responder->resignFirstResponder())
        return false;
    responder = this;
    // The window's keyboard follows the first responder.
    setKeyFocus(this);
    didBeginEditing();
    sendActions(ControlEvent::EditingDidBegin);
    postKeyboard(kKeyboardWillShow);
    setNeedsDisplay();
    return true;
}

bool TextInput::resignFirstResponder()
{
    if (responder != this)
        return true;
    responder = nullptr;
    if (keyFocus() == this)
        setKeyFocus(nullptr);
    didEndEditing();
    sendActions(ControlEvent::EditingDidEnd);
    postKeyboard(kKeyboardWillHide);
    setNeedsDisplay();
    return true;
}

bool TextInput::replace(size_t location, size_t length, const std::string& replacement)
{
    if (!shouldChange(location, length, replacement))
        return false;
    std::string changed = text();
    if (!utf16Replace(&changed, location, length, replacement))
        return false;
    setText(std::move(changed));
    sendActions(ControlEvent::EditingChanged);
    return true;
}

bool TextInput::insertText(const std::string& text)
{
    return replace(utf16Length(this->text()), 0, text);
}

bool TextInput::deleteBackward()
{
    const std::u32string chars = decodeUtf8(text());
    if (chars.empty())
        return false;
    const size_t last = chars.back() >= 0x10000 ? 2 : 1;
    const size_t length = utf16Length(text());
    return replace(length - last, last, std::string());
}

void TextInput::touch(TouchPhase phase, Point)
{
    if (phase == TouchPhase::Ended)
        becomeFirstResponder();
}

void TextField::setPlaceholder(std::string text)
{
    placeholder_ = std::move(text);
    setNeedsDisplay();
}

void TextField::returnKey()
{
    if (delegate_)
        delegate_->textFieldShouldReturn(this);
}

bool TextField::shouldChange(size_t location, size_t length, const std::string& replacement)
{
    return !delegate_ || delegate_->textFieldShouldChange(this, location, length, replacement);
}

void TextField::setBackground(std::string image, EdgeInsets capInsets)
{
    background_ = std::move(image);
    backgroundCapInsets_ = capInsets;
    setNeedsDisplay();
}

void TextField::setLeftView(const std::shared_ptr<View>& view, TextFieldViewMode mode)
{
    setSideView(leftView_, leftBox_, view);
    leftViewMode_ = mode;
    placeSideViews();
}

void TextField::setRightView(const std::shared_ptr<View>& view, TextFieldViewMode mode)
{
    setSideView(rightView_, rightBox_, view);
    rightViewMode_ = mode;
    placeSideViews();
}

void TextField::setSideView(std::shared_ptr<View>& slot, std::shared_ptr<View>& box, const std::shared_ptr<View>& view)
{
    if (box)
        box->removeFromSuperview();
    box.reset();
    slot = view;
    if (!view)
        return;
    // The side view keeps the frame it was given; its box sits at the edge.
    box = std::make_shared<View>();
    box->addSubview(view);
    addSubview(box);
}

void TextField::placeSideViews()
{
    const bool editing = isFirstResponder();
    auto place = [this, editing](View* view, View* box, TextFieldViewMode mode, bool right) {
        if (!view)
            return;
        const bool shows = mode == TextFieldViewMode::Always || (mode == TextFieldViewMode::WhileEditing && editing) ||
                           (mode == TextFieldViewMode::UnlessEditing && !editing);
        const Size size = view->frame().size();
        box->setFrame({right ? frame().width - size.width : 0, (frame().height - size.height) / 2, size.width,
                       size.height});
        box->setHidden(!shows);
        view->setHidden(!shows);
    };
    place(leftView_.get(), leftBox_.get(), leftViewMode_, false);
    place(rightView_.get(), rightBox_.get(), rightViewMode_, true);
}

void TextField::didBeginEditing()
{
    placeSideViews();
    if (delegate_)
        delegate_->textFieldDidBeginEditing(this);
}

void TextField::didEndEditing()
{
    placeSideViews();
    if (delegate_)
        delegate_->textFieldDidEndEditing(this);
}

bool TextView::insertText(const std::string& text)
{
    return editable_ && TextInput::insertText(text);
}

void TextView::returnKey()
{
    insertText("\n");
}

} // namespace kitui
