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
    setSideView(leftView_, view);
    leftViewMode_ = mode;
    placeSideViews();
}

void TextField::setRightView(const std::shared_ptr<View>& view, TextFieldViewMode mode)
{
    setSideView(rightView_, view);
    rightViewMode_ = mode;
    placeSideViews();
}

void TextField::setSideView(std::shared_ptr<View>& slot, const std::shared_ptr<View>& view)
{
    if (slot)
        slot->removeFromSuperview();
    slot = view;
    if (view)
        addSubview(view);
}

void TextField::placeSideViews()
{
    const bool editing = isFirstResponder();
    auto shows = [editing](TextFieldViewMode mode) {
        return mode == TextFieldViewMode::Always || (mode == TextFieldViewMode::WhileEditing && editing) ||
               (mode == TextFieldViewMode::UnlessEditing && !editing);
    };
    const float height = frame().height;
    if (leftView_) {
        const Rect f = leftView_->frame();
        leftView_->setFrame({0, (height - f.height) / 2, f.width, f.height});
        leftView_->setHidden(!shows(leftViewMode_));
    }
    if (rightView_) {
        const Rect f = rightView_->frame();
        rightView_->setFrame({frame().width - f.width, (height - f.height) / 2, f.width, f.height});
        rightView_->setHidden(!shows(rightViewMode_));
    }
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
