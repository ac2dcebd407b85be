#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "touchphase.h"
#include "uigeometry.h"

// The view layer's views. A small stand-in for the phone's view toolkit with
// what the account kit's screens set and read; looks such as corner radius
// and shadow are recorded for the drawing and for tests.
//
// Views are shared-owned: a superview holds its subviews, a subview knows
// its superview without owning it. Main thread only.
namespace kitui {

class ViewController;

using ::TouchPhase;

// A key that types nothing (typed text comes as text, never as keys).
// Space comes as a key too (it presses a focused button); a text input
// takes its space from the text.
enum class Key { Backspace, Tab, Return, Escape, Space, Left, Right, Up, Down, Home, End, PageUp, PageDown, Delete, Letter };

// A key press or release from the window's keyboard. letter: the lower-case
// letter of Key::Letter, sent only with control or alt held. repeat: the
// system's auto-repeat of a key held down (repeatReaches decides where it
// goes).
struct KeyPress
{
    Key key = Key::Return;
    char32_t letter = 0;
    bool pressed = true;
    bool shift = false, control = false, alt = false;
    bool repeat = false;
};

enum class AnimationCurve { EaseInOut, EaseIn, EaseOut, Linear };

struct AnimationOptions
{
    double delay = 0;
    AnimationCurve curve = AnimationCurve::EaseInOut;
    bool beginFromCurrentState = false;
    bool allowUserInteraction = false;
};

// Runs changes at once; alpha and frame changes made inside are shown
// moving from their old values over the duration (presentationAlpha,
// presentationFrame). The completion runs, with true, when the clock passes
// delay + duration (at the next clock step when both are 0).
void animate(double duration, const std::function<void()>& changes,
             std::function<void(bool finished)> completion = {}, const AnimationOptions& options = {});

// Bumped by every change that shows on screen, except a new in-memory frame
// of an image view (its own pixelsVersion moves); the drawing rebuilds when
// it moved or while an animation runs.
uint64_t displayGeneration();
void setNeedsDisplay();
// True while some animation has not reached its end.
bool animationsRunning();

// Flexible margins and sizes: when a view's size changes, its subviews
// with flexible parts move and grow with it.
enum AutoresizingMask : unsigned
{
    FlexibleLeftMargin = 1,
    FlexibleWidth = 2,
    FlexibleRightMargin = 4,
    FlexibleTopMargin = 8,
    FlexibleHeight = 16,
    FlexibleBottomMargin = 32,
};

enum class ContentMode { ScaleToFill, AspectFit, AspectFill, Center };

// The looks the layer records and the drawing may use.
struct LayerLook
{
    float cornerRadius = 0;
    bool masksToBounds = false;
    Color shadowColor = Color::black();
    float shadowOpacity = 0;
    float shadowRadius = 3;
    Point shadowOffset = {0, -3};
    float borderWidth = 0;
    Color borderColor = Color::black();
};

class View : public std::enable_shared_from_this<View>
{
public:
    explicit View(Rect frame = {});
    virtual ~View();
    View(const View&) = delete;
    View& operator=(const View&) = delete;

    Rect frame() const { return frame_; }
    void setFrame(Rect frame);
    Rect bounds() const { return {0, 0, frame_.width, frame_.height}; }
    // How far the content is scrolled: subviews show shifted up and left by
    // it (a scroll view's content offset; 0 for other views).
    Point boundsOrigin() const { return boundsOrigin_; }
    Point center() const { return frame_.center(); }
    void setCenter(Point center);

    float alpha() const { return alpha_; }
    void setAlpha(float alpha);
    bool hidden() const { return hidden_; }
    void setHidden(bool hidden);
    Color backgroundColor() const { return backgroundColor_; }
    void setBackgroundColor(Color color);
    int tag() const { return tag_; }
    void setTag(int tag) { tag_ = tag; }
    // The outlet name a layout gave the view (the test driver finds views by it).
    const std::string& name() const { return name_; }
    void setName(std::string name) { name_ = std::move(name); }
    bool userInteractionEnabled() const { return userInteractionEnabled_; }
    void setUserInteractionEnabled(bool enabled) { userInteractionEnabled_ = enabled; }
    unsigned autoresizingMask() const { return autoresizingMask_; }
    void setAutoresizingMask(unsigned mask) { autoresizingMask_ = mask; }
    ContentMode contentMode() const { return contentMode_; }
    void setContentMode(ContentMode mode) { contentMode_ = mode; }
    LayerLook& layer() { return layer_; }
    const LayerLook& layer() const { return layer_; }

    // What is on screen at the clock's time while an animation runs.
    float presentationAlpha() const;
    Rect presentationFrame() const;

    void addSubview(const std::shared_ptr<View>& view);
    void insertSubviewAt(const std::shared_ptr<View>& view, size_t index);
    void bringSubviewToFront(View* view);
    void removeFromSuperview();
    const std::vector<std::shared_ptr<View>>& subviews() const { return subviews_; }
    View* superview() const { return superview_; }
    bool isDescendantOf(const View* view) const;
    // This view or the first descendant, depth first, with the tag / name.
    View* viewWithTag(int tag);
    View* viewWithName(const std::string& name);
    // The point in the window's (top-most ancestor's) coordinates.
    Point convertToWindow(Point point) const;
    // The deepest visible, interactive view under the point (in the
    // superview's coordinates), this one included; null outside.
    View* hitTest(Point point);

    // Touches the view got through hit testing; by default they go on to the
    // view's controller (for a controller's own view) or to the superview.
    virtual void touch(TouchPhase phase, Point windowPoint);
    // A wheel turn over the view (dx, dy in lines, positive right and down);
    // by default it goes on to the superview. True when taken.
    virtual bool scrollWheel(Point windowPoint, float dx, float dy);
    // The keyboard while the view has the key focus (below): text typed,
    // one or more characters in UTF-8, and keys that type nothing.
    virtual void keyText(const std::string&) {}
    virtual void keyPress(const KeyPress&) {}
    // The input method's text being composed (not yet typed); empty when
    // the composition ended. Its commit comes as keyText.
    virtual void keyComposition(const std::string&) {}
    // Whether an input method's composition runs in the view (Escape is
    // then the input method's, not the screen's).
    virtual bool composing() const { return false; }
    // Whether the system's repeat of the held key reaches the view, as a
    // press: by default those of the keys that move and delete, not those
    // of Return, Space and Escape, which press, confirm and close once.
    virtual bool takesRepeat(const KeyPress& key) const;
    // Whether Tab stops at the view: a control the keyboard can work.
    virtual bool tabStop() const { return false; }
    // Whether the view takes typed text while it has the key focus: the
    // window's text input (and its input method) runs only then.
    virtual bool takesText() const { return false; }
    // A view laid over the screens that leaves the keyboard where it was
    // (a toast); any other view over the root controller's holds it.
    bool passesKeyboard() const { return passesKeyboard_; }
    void setPassesKeyboard(bool passes) { passesKeyboard_ = passes; }
    // Ends editing of a text input in this subtree (hides the keyboard).
    bool endEditing(bool force);
    // No auto layout engine runs: constraints are recorded for the screens.
    void layoutIfNeeded() { setNeedsDisplay(); }

    ViewController* controller() const { return controller_; }

protected:
    void setBoundsOrigin(Point origin);

private:
    void resizeSubviews(Size old);

    friend class ViewController;
    template <class T>
    struct Anim
    {
        T from, to;
        double start, duration;
        AnimationCurve curve;
    };

    Rect frame_;
    Point boundsOrigin_;
    float alpha_ = 1;
    bool hidden_ = false;
    Color backgroundColor_ = Color::clear();
    int tag_ = 0;
    std::string name_;
    bool userInteractionEnabled_ = true;
    bool passesKeyboard_ = false;
    unsigned autoresizingMask_ = 0;
    ContentMode contentMode_ = ContentMode::ScaleToFill;
    LayerLook layer_;
    std::optional<Anim<float>> alphaAnim_;
    std::optional<Anim<Rect>> frameAnim_;
    std::vector<std::shared_ptr<View>> subviews_;
    View* superview_ = nullptr;
    ViewController* controller_ = nullptr;
};

// The key focus: the one view the window's keyboard goes to (a web page
// or a kit text field); a view that left the main window has none.
View* keyFocus();
void setKeyFocus(View* view);
// None has the focus if the view had it (whether in the window or not).
void releaseKeyFocus(const View* view);
// The screen on top owns the keyboard: while a presented screen or a
// loading view is over the root controller's view, or a view has the key
// focus, the window's keyboard is the layer's and the game hears no key.
bool keyboardHeld();
// After an alert: the screen on top, when none of its views has the key
// focus, takes the keyboard back (ViewController::takeKeyboard).
void returnKeyboard();
// The view the window's keyboard goes to now: the key focus while its
// screen is on top and no dialog is over it (null when covered, or on a
// screen going away).
View* keyTarget();
// The window's keyboard: false when the layer does not hold it, so the key
// goes on to the game. A key goes to the focused view only while that view
// is on the screen on top (a covered screen, or one going away, takes
// none); Escape goes to the screen first (its close, back or cancel
// button; its repeats while held go nowhere), Tab on a screen without a
// focused view to its first tab stop. A held key's repeats go where
// repeatReaches says. A composition that reaches no view (a covered one)
// is dropped, and so is its commit when it comes later.
bool sendKeyText(const std::string& text);
bool sendKeyPress(const KeyPress& key);
bool sendKeyComposition(const std::string& text);
// A held key is one press: whether the key reaches the view (null: none
// has the key focus). A press and a release do; a repeat where the view
// takes it (View::takesRepeat). The one rule the view layer and the
// window's dialogs keep.
bool repeatReaches(const KeyPress& key, const View* view);
// The shown tab stops of the subtree, in reading order: rows from the top,
// each from the left.
std::vector<View*> tabStops(View* root);
// The key focus to the view: a text input becomes the first responder; any
// other view takes the keyboard from the first responder. A view inside a
// scroll view is scrolled into sight.
void focusView(View* view);
// The key focus to the next tab stop of the screen after the view (before
// it, backward), round; from none, to the first (the last). From a field
// being edited, the side views it shows once left count as shown.
void moveKeyFocus(View* screen, View* from, bool backward);
// The view of the screen that holds the view: the nearest ancestor that is
// a controller's view.
View* screenViewOf(View* view);
// Told of the view the window's keyboard goes to (keyTarget; null: none)
// whenever it changes: at a change of the key focus, and at checkKeyTarget
// for what covers or uncovers it (a screen, a loading view, a dialog); so
// that the shell runs the window's text input, and its input method, only
// while a view takes typing, and nothing composed under a cover reaches a
// view later.
void setKeyFocusObserver(std::function<void(View*)> observer);
// Tells the observer the key target if it changed since last told: after
// each key the layer took, and after each frame's logic (the host).
void checkKeyTarget();
// The system clipboard's text as the shell reads it ("" without one).
void setClipboardReader(std::function<std::string()> reader);
std::string clipboardText();

} // namespace kitui
