/*
 * Implements text entry around one module-wide first responder. Becoming first responder resigns
 * the previous input while handingOver is set, so key focus moves straight across. Every edit goes
 * through replace: the subclass's shouldChange is asked first, then the text is rewritten by a
 * UTF-16 range and the caret lands after the inserted text. Caret and anchor are stored together
 * with a copy of the text they were placed in, so text set from outside moves both to its end.
 * Composition, caret blinking by clock tasks, one-line limits and side views for fields, and
 * vertical scrolling for text views build on this.
 */
#include "uitextinput.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "uiclock.h"
#include "uinotification.h"
#include "uiscrollview.h"
#include "uiwindow.h"

namespace kitui {

namespace {

// The input that has the keyboard; the destructor clears it so it never points at a destroyed
// input.
TextInput* responder = nullptr;
// While one input hands the keyboard to another, the key focus goes
// straight from the one to the other.
bool handingOver = false;

// A composition an input committed itself on the key that ended it: the
// input method's own commit of it is still to come. Never destroyed.
std::string& lateCommit()
{
    static auto* text = new std::string;
    return *text;
}

// The caret blinks: shown for the first half of each second of editing.
constexpr double kBlinkPeriod = 1.0;

// The UTF-16 offsets where each character of the text starts, and its end.
std::vector<size_t> characterStarts(const std::string& text)
{
    // Holds one entry per character plus one for the end. For "a", "é" and an emoji this gives 0,
    // 1, 2, 4; the last entry is the text's UTF-16 length.
    std::vector<size_t> starts{0};
    for (char32_t c : decodeUtf8(text))
        starts.push_back(starts.back() + (c >= 0x10000 ? 2 : 1));
    return starts;
}

// Text a key typed past the input method (a digit, a space): plain ASCII
// while the composition is not (the input method's own commits are in its
// script).
bool typedPastComposition(const std::string& text, const std::string& marked)
{
    auto ascii = [](const std::string& s) {
        return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    };
    // With a non-ASCII composition, a typed "1" is true. With no composition it is false, and when
    // both the text and the composition are ASCII it is false too.
    return !marked.empty() && ascii(text) && !ascii(marked);
}

void postKeyboard(const char* name)
{
    // Show and hide carry the same duration and curve entries.
    NotificationCenter::defaultCenter().post(
        {name, {{kKeyboardDuration, kKeyboardAnimationDuration}, {kKeyboardCurve, 7}}});
}

} // namespace

TextInput* firstResponder()
{
    return responder;
}

void expectLateCommit(const std::string& text)
{
    lateCommit() = text;
}

bool dropLateCommit(const std::string& text)
{
    // The stored text is cleared whatever the result, so only the next text after expectLateCommit
    // can match it.
    const bool late = !lateCommit().empty() && text == lateCommit();
    lateCommit().clear();
    return late;
}

void forgetLateCommit()
{
    lateCommit().clear();
}

TextInput::~TextInput()
{
    // Destruction clears the responder without the resign steps, so no end-of-editing actions or
    // hide notification are sent.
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
    // Asking again while already responder changes nothing and repeats no notifications.
    if (responder == this)
        return true;
    if (!enabled() || hidden())
        return false;
    if (responder) {
        // While this is set, the old input's resign leaves key focus alone, and setKeyFocus below
        // moves it straight here. If the old input refuses to resign, it keeps the keyboard.
        handingOver = true;
        const bool resigned = responder->resignFirstResponder();
        handingOver = false;
        if (!resigned)
            return false;
    }
    responder = this;
    caretText_ = text();
    // The caret and its other end both go to the end of the text: no selection.
    caret_ = anchor_ = utf16Length(caretText_);
    marked_.clear();
    restartBlink();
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
    // The responder is cleared first, so editing() is already false for what follows. The
    // selection collapses onto the caret and any composition is dropped.
    responder = nullptr;
    marked_.clear();
    anchor_ = caret_;
    clock().cancel(blinkTask_);
    blinkTask_ = 0;
    if (!handingOver)
        releaseKeyFocus(this);
    didEndEditing();
    sendActions(ControlEvent::EditingDidEnd);
    postKeyboard(kKeyboardWillHide);
    setNeedsDisplay();
    return true;
}

bool TextInput::replace(size_t location, size_t length, const std::string& replacement)
{
    // When the delegate refuses or utf16Replace rejects the range, the text, caret and actions are
    // all left untouched.
    if (!shouldChange(location, length, replacement))
        return false;
    std::string changed = text();
    if (!utf16Replace(&changed, location, length, replacement))
        return false;
    setText(std::move(changed));
    caretText_ = text();
    // The caret goes right after the replacement. Replacing the unit at 2 in "abcd" with "xy"
    // gives "abxyd" with the caret at 4. It is clamped to the stored text's length.
    caret_ = anchor_ = std::min(location + utf16Length(replacement), utf16Length(caretText_));
    restartBlink();
    sendActions(ControlEvent::EditingChanged);
    return true;
}

size_t TextInput::caret() const
{
    // Set from outside (a screen's own change): the caret goes to the end.
    if (caretText_ != text())
        return utf16Length(text());
    return caret_;
}

size_t TextInput::anchor() const
{
    return caretText_ != text() ? utf16Length(text()) : anchor_;
}

size_t TextInput::selectionStart() const
{
    return std::min(caret(), anchor());
}

size_t TextInput::selectionLength() const
{
    // A caret at 1 and its other end at 4 give a start of 1 and a length of 3; either order gives
    // the same result.
    return std::max(caret(), anchor()) - selectionStart();
}

void TextInput::setEditingAlone(bool alone)
{
    alone_ = alone;
    // Leaving alone editing drops the composition and collapses the selection.
    if (!alone) {
        marked_.clear();
        anchor_ = caret_;
    }
    restartBlink();
    setNeedsDisplay();
}

void TextInput::setCaret(size_t position, bool extend)
{
    // anchor() is read before caretText_ is replaced, because it depends on that copy.
    const size_t from = anchor();
    const std::vector<size_t> starts = characterStarts(text());
    // Never inside a surrogate pair.
    size_t placed = 0;
    // The caret goes to the last character start at or before the position. With starts 0, 1, 2,
    // 4, position 3 (inside an emoji) gives 2, and anything past the end gives 4.
    for (size_t start : starts) {
        if (start <= position)
            placed = start;
    }
    caretText_ = text();
    caret_ = placed;
    anchor_ = extend ? from : placed;
    restartBlink();
    setNeedsDisplay();
}

bool TextInput::caretVisible() const
{
    // Half a period shown, half hidden: 1.3 seconds after the restart shows the caret, 1.7 hides
    // it.
    return editing() && std::fmod(clock().now() - blinkStart_, kBlinkPeriod) < kBlinkPeriod / 2;
}

// Editing shows the caret at once; a clock task redraws it at each change.
void TextInput::restartBlink()
{
    blinkStart_ = clock().now();
    // Any pending task is cancelled even when editing has ended; a blinkTask_ of 0 means no task
    // is pending.
    clock().cancel(blinkTask_);
    blinkTask_ = 0;
    if (!editing())
        return;
    scheduleBlink();
    setNeedsDisplay();
}

void TextInput::scheduleBlink()
{
    std::weak_ptr<View> weak = weak_from_this();
    // The weak pointer is checked before `this` is touched, so a task outliving its view does
    // nothing. Each firing redraws and schedules the next half period until editing ends.
    blinkTask_ = clock().schedule(kBlinkPeriod / 2, [this, weak] {
        if (weak.expired())
            return;
        blinkTask_ = 0;
        if (!editing())
            return;
        setNeedsDisplay();
        scheduleBlink();
    });
}

bool TextInput::insertText(const std::string& text)
{
    return replace(selectionStart(), selectionLength(), text);
}

bool TextInput::deleteBackward()
{
    // A selection is deleted whole, whatever its length.
    if (selectionLength() > 0)
        return replace(selectionStart(), selectionLength(), std::string());
    const size_t at = caret();
    if (at == 0)
        return false;
    const std::vector<size_t> starts = characterStarts(text());
    // The character before the caret starts at the previous start. In "a" plus an emoji, with
    // starts 0, 1, 3, a caret at 3 deletes 2 units from 1.
    const auto it = std::lower_bound(starts.begin(), starts.end(), at);
    const size_t before = *(it - 1);
    return replace(before, at - before, std::string());
}

bool TextInput::deleteForward()
{
    if (selectionLength() > 0)
        return replace(selectionStart(), selectionLength(), std::string());
    const size_t at = caret();
    const std::vector<size_t> starts = characterStarts(text());
    // The next start after the caret ends the character; at the end there is none, so nothing is
    // deleted. With starts 0, 1, 3, a caret at 1 deletes 2 units.
    const auto it = std::upper_bound(starts.begin(), starts.end(), at);
    if (it == starts.end())
        return false;
    return replace(at, *it - at, std::string());
}

void TextInput::commitComposition()
{
    if (marked_.empty())
        return;
    // The composition is emptied before it is inserted, then recorded so that dropLateCommit can
    // drop the input method's own commit of the same text.
    const std::string composed = std::move(marked_);
    marked_.clear();
    insertText(composed);
    expectLateCommit(composed);
}

bool TextInput::tabStop() const
{
    // Disabled inputs, and text views that are not editable, are skipped by Tab.
    auto* view = dynamic_cast<const TextView*>(this);
    return enabled() && (!view || view->editable());
}

void TextInput::keyText(const std::string& text)
{
    // The syllable being composed comes before what was typed past it.
    if (typedPastComposition(text, marked_))
        commitComposition();
    // Whatever composition is left is dropped before the text goes in; empty text only clears it.
    marked_.clear();
    if (!text.empty())
        insertText(text);
    setNeedsDisplay();
}

void TextInput::keyComposition(const std::string& text)
{
    // An unchanged composition does not restart the blink.
    if (marked_ == text)
        return;
    // A composition takes the selection's place.
    if (marked_.empty() && !text.empty() && selectionLength() > 0)
        replace(selectionStart(), selectionLength(), std::string());
    marked_ = text;
    restartBlink();
}

void TextInput::keyPress(const KeyPress& key)
{
    if (!key.pressed)
        return;
    // While the input method composes, its keys are its own, but Return
    // commits the composition and then does what it does.
    if (!marked_.empty()) {
        // During composition every key except Return is ignored here.
        if (key.key != Key::Return)
            return;
        commitComposition();
    }
    const std::vector<size_t> starts = characterStarts(text());
    const size_t at = caret();
    // Without Shift an arrow ends a selection at its own side.
    const bool collapse = !key.shift && selectionLength() > 0;
    switch (key.key) {
    case Key::Backspace: deleteBackward(); break;
    case Key::Delete: deleteForward(); break;
    case Key::Left: {
        const auto it = std::lower_bound(starts.begin(), starts.end(), at);
        // Left moves to the previous character start; at 0 it stays at 0.
        setCaret(collapse ? selectionStart() : it == starts.begin() ? 0 : *(it - 1), key.shift);
        break;
    }
    case Key::Right: {
        const auto it = std::upper_bound(starts.begin(), starts.end(), at);
        // Right moves to the next character start; at the end it stays.
        setCaret(collapse ? selectionStart() + selectionLength() : it == starts.end() ? at : *it, key.shift);
        break;
    }
    case Key::Home:
    // Up and Down act as Home and End: the start and the UTF-16 end of the whole text.
    case Key::Up: setCaret(0, key.shift); break;
    case Key::End:
    case Key::Down: setCaret(starts.back(), key.shift); break;
    case Key::Return: returnKey(); break;
    case Key::Tab: moveKeyFocus(screenViewOf(this), this, key.shift); break;
    case Key::Letter:
        // Control+V without Alt inserts the clipboard; an empty clipboard does nothing.
        if (key.control && !key.alt && key.letter == U'v') {
            const std::string pasted = clipboardText();
            if (!pasted.empty())
                insertText(pasted);
        }
        break;
    default: break;
    }
}

void TextInput::touch(TouchPhase phase, Point)
{
    // Only a lifted finger focuses the input; Began and Moved do nothing.
    if (phase == TouchPhase::Ended)
        becomeFirstResponder();
}

void TextField::setPlaceholder(std::string text)
{
    placeholder_ = std::move(text);
    setNeedsDisplay();
}

bool TextField::insertText(const std::string& text)
{
    // With maxLength 10 and 8 units of text, 2 of them selected, 6 are kept and 4 fit. Pasting
    // "ab", a line break and "cdef" then inserts "abcd".
    const size_t kept = utf16Length(this->text()) - selectionLength();
    const size_t room = maxLength_ > kept ? maxLength_ - kept : 0;
    std::u32string line;
    size_t units = 0;
    for (char32_t c : decodeUtf8(text)) {
        if (c == U'\n' || c == U'\r')
            continue;
        units += c >= 0x10000 ? 2 : 1;
        // Insertion stops at the first character that does not fit: an emoji needing 2 units with
        // 1 left ends it.
        if (units > room)
            break;
        line += c;
    }
    // The call fails when text was given but none of it fits. Empty text still goes through, which
    // deletes the selection.
    if (line.empty() && !text.empty())
        return false;
    return TextInput::insertText(encodeUtf8(line));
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
    // The old box leaves the field together with the side view inside it.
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

void TextField::placeSideViews(bool editing)
{
    auto place = [this, editing](View* view, View* box, TextFieldViewMode mode, bool right) {
        if (!view)
            return;
        // Never always hides the side view.
        const bool shows = mode == TextFieldViewMode::Always || (mode == TextFieldViewMode::WhileEditing && editing) ||
                           (mode == TextFieldViewMode::UnlessEditing && !editing);
        const Size size = view->frame().size();
        // In a field 200 by 30, a right view of 20 by 20 gets its box at (180, 5).
        box->setFrame({right ? frame().width - size.width : 0, (frame().height - size.height) / 2, size.width,
                       size.height});
        // At its edge, centred, when the field is laid out again.
        box->setAutoresizingMask(FlexibleTopMargin | FlexibleBottomMargin | (right ? FlexibleLeftMargin : 0u));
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

bool TextView::takesRepeat(const KeyPress& key) const
{
    // A held Return types its lines.
    return key.key == Key::Return || TextInput::takesRepeat(key);
}

bool TextView::insertText(const std::string& text)
{
    return editable_ && TextInput::insertText(text);
}

void TextView::setTextContainerInset(EdgeInsets inset)
{
    inset_ = inset;
    setNeedsDisplay();
}

float TextView::contentHeight() const
{
    // The wrapped line count times the font's line height, with the top and bottom insets added.
    const float width = frame().width - inset_.left - inset_.right;
    const size_t lines = layoutText(text(), font(), width, LineBreakMode::WordWrap).size();
    return static_cast<float>(lines) * measurer().lineHeight(font()) + inset_.top + inset_.bottom;
}

float TextView::contentOffset() const
{
    // A shorter text set since keeps its end in view.
    return std::min(boundsOrigin().y, std::max(0.0f, contentHeight() - frame().height));
}

void TextView::setContentOffset(float y)
{
    // When the text fits, the only allowed offset is 0.
    const float most = std::max(0.0f, contentHeight() - frame().height);
    setBoundsOrigin({0, std::clamp(y, 0.0f, most)});
}

void TextView::touch(TouchPhase phase, Point windowPoint)
{
    switch (phase) {
    case TouchPhase::Began:
        dragStart_ = windowPoint;
        dragOffset_ = contentOffset();
        dragged_ = false;
        break;
    case TouchPhase::Moved:
        // Moves of up to kDragSlop points still count as a tap. Once past it the touch stays a
        // drag, and the text follows the finger: moving down 30 lowers the offset by 30.
        dragged_ = dragged_ || std::abs(windowPoint.y - dragStart_.y) > ScrollView::kDragSlop;
        if (dragged_)
            setContentOffset(dragOffset_ - (windowPoint.y - dragStart_.y));
        break;
    case TouchPhase::Ended:
        // Only an undragged touch reaches TextInput::touch, which focuses the input.
        if (!dragged_)
            TextInput::touch(phase, windowPoint);
        break;
    case TouchPhase::Cancelled: break;
    }
}

bool TextView::scrollWheel(Point windowPoint, float dx, float dy)
{
    // With no vertical wheel movement, or text that fits, the event goes to the base class.
    if (dy == 0 || contentHeight() <= frame().height)
        return TextInput::scrollWheel(windowPoint, dx, dy);
    setContentOffset(contentOffset() + dy * ScrollView::kLineHeight);
    return true;
}

void TextView::returnKey()
{
    // The line break goes through insertText, so a text view that is not editable, or a refusing
    // shouldChange, blocks it.
    insertText("\n");
}

} // namespace kitui
