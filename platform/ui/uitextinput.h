#pragma once

#include <string>

#include "uicontrols.h"

// Text entry: text fields and text views. One of them at a time is the
// first responder; becoming it shows the keyboard (a will-show
// notification), resigning hides it (will-hide). Typed text goes through
// the delegate's shouldChange with ranges in UTF-16 units.
namespace kitui {

class TextField;

class TextFieldDelegate
{
public:
    virtual ~TextFieldDelegate() = default;
    virtual bool textFieldShouldReturn(TextField*) { return true; }
    // range in UTF-16 units of the current text.
    virtual bool textFieldShouldChange(TextField*, size_t /*location*/, size_t /*length*/,
                                       const std::string& /*replacement*/)
    {
        return true;
    }
    virtual void textFieldDidBeginEditing(TextField*) {}
    virtual void textFieldDidEndEditing(TextField*) {}
};

class TextInput : public Control, public TextStyle
{
public:
    explicit TextInput(Rect frame = {}) : Control(frame) {}
    ~TextInput() override;

    bool secureTextEntry() const { return secure_; }
    void setSecureTextEntry(bool secure);
    int keyboardType() const { return keyboardType_; }
    void setKeyboardType(int type) { keyboardType_ = type; }

    bool isFirstResponder() const;
    bool becomeFirstResponder();
    bool resignFirstResponder();

    // Keyboard input, as the test driver or the window's keyboard gives it,
    // at the caret. False when the delegate refused the change.
    virtual bool insertText(const std::string& text);
    bool deleteBackward();
    bool deleteForward();
    // The return key.
    virtual void returnKey() {}
    // The input method's composition becomes part of the text at the
    // caret, as Return and a character typed past the input method do
    // before they act; the input method's own commit of it, which arrives
    // later, is dropped (dropLateCommit).
    void commitComposition();

    // The caret, in UTF-16 units of the text (at its end until moved); the
    // text an input method is composing, shown at the caret but not yet
    // part of the text.
    size_t caret() const;
    // extend: keep the selection's other end where it is (Shift).
    void setCaret(size_t position, bool extend = false);
    const std::string& markedText() const { return marked_; }
    // The selected text between the caret and its other end, in UTF-16
    // units (length 0: none); typing and deleting replace it.
    size_t selectionStart() const;
    size_t selectionLength() const;
    // Whether the blinking caret shows at the clock's time.
    bool caretVisible() const;
    // An input its owner edits without its being the first responder (a
    // dialog's field, which takes the keys its owner hands it): shows and
    // blinks its caret while set.
    void setEditingAlone(bool alone);

    // The window's keyboard while this input has the key focus.
    void keyText(const std::string& text) override;
    void keyPress(const KeyPress& key) override;
    void keyComposition(const std::string& text) override;
    bool composing() const override { return !marked_.empty(); }
    bool tabStop() const override;
    bool takesText() const override { return true; }

    void touch(TouchPhase phase, Point windowPoint) override;

protected:
    bool replace(size_t location, size_t length, const std::string& replacement);
    virtual bool shouldChange(size_t, size_t, const std::string&) { return true; }
    virtual void didBeginEditing() {}
    virtual void didEndEditing() {}

private:
    void restartBlink();
    void scheduleBlink();
    bool editing() const { return isFirstResponder() || alone_; }
    size_t anchor() const;

    bool secure_ = false;
    int keyboardType_ = 0;
    size_t caret_ = 0;
    size_t anchor_ = 0; // the selection's other end
    bool alone_ = false;
    // The text the caret was placed in: a text set from outside puts the
    // caret at its end.
    std::string caretText_;
    std::string marked_;
    double blinkStart_ = 0;
    uint64_t blinkTask_ = 0;
};

enum class ReturnKeyType { Default, Next, Done };
enum class AutocapitalizationType { None, Words, Sentences, AllCharacters };
// When a text field's side view shows.
enum class TextFieldViewMode { Never, WhileEditing, UnlessEditing, Always };

class TextField : public TextInput
{
public:
    // The most a field takes by default, in UTF-16 units: more than any
    // field of the kit sends (an e-mail address, a password, an ID, a
    // coupon number).
    static constexpr size_t kDefaultMaxLength = 256;

    explicit TextField(Rect frame = {}) : TextInput(frame) {}

    // One line: the line breaks of what is inserted (a paste) are dropped,
    // as a browser's one-line input drops them, and what is left is cut to
    // the room maxLength leaves. A text the screen sets is kept whole.
    bool insertText(const std::string& text) override;
    size_t maxLength() const { return maxLength_; }
    void setMaxLength(size_t units) { maxLength_ = units; }

    const std::string& placeholder() const { return placeholder_; }
    void setPlaceholder(std::string text);
    // Not owned: the screen that owns the field is its delegate.
    TextFieldDelegate* delegate() const { return delegate_; }
    void setDelegate(TextFieldDelegate* delegate) { delegate_ = delegate; }

    void returnKey() override;

    ReturnKeyType returnKeyType() const { return returnKeyType_; }
    void setReturnKeyType(ReturnKeyType type) { returnKeyType_ = type; }
    AutocapitalizationType autocapitalizationType() const { return autocapitalization_; }
    void setAutocapitalizationType(AutocapitalizationType type) { autocapitalization_ = type; }
    // A named image stretched with the cap insets.
    const std::string& background() const { return background_; }
    const EdgeInsets& backgroundCapInsets() const { return backgroundCapInsets_; }
    void setBackground(std::string image, EdgeInsets capInsets = {});
    // Side views sit at the field's left and right edges, centred
    // vertically (in a box of their size, keeping their own frames), shown
    // as their mode says.
    View* leftView() const { return leftView_.get(); }
    TextFieldViewMode leftViewMode() const { return leftViewMode_; }
    void setLeftView(const std::shared_ptr<View>& view, TextFieldViewMode mode);
    View* rightView() const { return rightView_.get(); }
    TextFieldViewMode rightViewMode() const { return rightViewMode_; }
    void setRightView(const std::shared_ptr<View>& view, TextFieldViewMode mode);
    // Shows and hides the side views as their modes say for a field being
    // edited or not (Tab counts those a field shows once left as stops).
    void placeSideViews(bool editing);

protected:
    bool shouldChange(size_t location, size_t length, const std::string& replacement) override;
    void didBeginEditing() override;
    void didEndEditing() override;

private:
    void setSideView(std::shared_ptr<View>& slot, std::shared_ptr<View>& box, const std::shared_ptr<View>& view);
    void placeSideViews() { placeSideViews(isFirstResponder()); }

    std::string placeholder_;
    size_t maxLength_ = kDefaultMaxLength;
    TextFieldDelegate* delegate_ = nullptr;
    ReturnKeyType returnKeyType_ = ReturnKeyType::Default;
    AutocapitalizationType autocapitalization_ = AutocapitalizationType::Sentences;
    std::string background_;
    EdgeInsets backgroundCapInsets_;
    std::shared_ptr<View> leftView_, rightView_, leftBox_, rightBox_;
    TextFieldViewMode leftViewMode_ = TextFieldViewMode::Never, rightViewMode_ = TextFieldViewMode::Never;
};

// Its text scrolls (by drag and wheel) when taller than the view.
class TextView : public TextInput
{
public:
    explicit TextView(Rect frame = {}) : TextInput(frame) {}

    bool editable() const { return editable_; }
    void setEditable(bool editable) { editable_ = editable; }
    bool insertText(const std::string& text) override;
    void returnKey() override;
    bool takesRepeat(const KeyPress& key) const override;

    // The text's inset from the view's edges, as drawn (4 on each side
    // unless set).
    EdgeInsets textContainerInset() const { return inset_; }
    void setTextContainerInset(EdgeInsets inset);
    // The height of the wrapped text with its insets.
    float contentHeight() const;
    float contentOffset() const;
    // Kept between the top and the end of the text.
    void setContentOffset(float y);

    void touch(TouchPhase phase, Point windowPoint) override;
    bool scrollWheel(Point windowPoint, float dx, float dy) override;

private:
    bool editable_ = true;
    EdgeInsets inset_{4, 4, 4, 4};
    Point dragStart_;
    float dragOffset_ = 0;
    bool dragged_ = false;
};

// The text input that has the keyboard, or null.
TextInput* firstResponder();

// True, once, for the input method's late commit of a composition that a
// view already committed itself (expectLateCommit, on the key that ended
// it); any other text, or a new composition (forgetLateCommit), forgets it.
void expectLateCommit(const std::string& text);
bool dropLateCommit(const std::string& text);
void forgetLateCommit();

} // namespace kitui
