#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "uitextmeasure.h"
#include "uiview.h"

// Labels, buttons, image views, activity indicators and the named layout
// constants that screens adjust.
namespace kitui {

enum class TextAlignment { Left, Center, Right };

// The text and its look, shared by labels and text inputs; every change
// shows on screen.
class TextStyle
{
public:
    const std::string& text() const { return text_; }
    void setText(std::string text);
    const Font& font() const { return font_; }
    void setFont(Font font);
    Color textColor() const { return textColor_; }
    void setTextColor(Color color);
    TextAlignment alignment() const { return alignment_; }
    void setAlignment(TextAlignment alignment);

private:
    std::string text_;
    Font font_ = Font::system(17);
    Color textColor_ = Color::black();
    TextAlignment alignment_ = TextAlignment::Left;
};

class Label : public View, public TextStyle
{
public:
    explicit Label(Rect frame = {}) : View(frame) { setUserInteractionEnabled(false); }

    // 0: as many lines as the text needs.
    int numberOfLines() const { return numberOfLines_; }
    void setNumberOfLines(int lines);
    LineBreakMode lineBreakMode() const { return lineBreakMode_; }
    void setLineBreakMode(LineBreakMode mode) { lineBreakMode_ = mode; }
    // Above 0: a text too long for the label is drawn smaller, down to this
    // share of the font's size, before it is cut (kitui::fittingFont).
    float minimumScaleFactor() const { return minimumScaleFactor_; }
    void setMinimumScaleFactor(float scale);
    // The text's size within the label's width.
    Size sizeThatFits() const;

private:
    int numberOfLines_ = 1;
    LineBreakMode lineBreakMode_ = LineBreakMode::TruncateTail;
    float minimumScaleFactor_ = 0;
};

enum class ControlEvent { TouchDown, TouchUpInside, ValueChanged, EditingDidBegin, EditingChanged, EditingDidEnd };

enum ControlState : unsigned { StateNormal = 0, StateHighlighted = 1, StateDisabled = 2, StateSelected = 4 };

// A view that sends actions to its targets.
class Control : public View
{
public:
    using Action = std::function<void(View* sender)>;

    explicit Control(Rect frame = {}) : View(frame) {}

    bool enabled() const { return enabled_; }
    void setEnabled(bool enabled);
    bool selected() const { return selected_; }
    void setSelected(bool selected);
    bool highlighted() const { return highlighted_; }
    unsigned state() const;

    void addTarget(ControlEvent event, Action action);
    void removeTargets(ControlEvent event);
    void sendActions(ControlEvent event);
    // The controller's action a layout wired the control's taps to (empty:
    // none), by which a screen finds its close button.
    const std::string& tapAction() const { return tapAction_; }
    void setTapAction(std::string action) { tapAction_ = std::move(action); }

    void touch(TouchPhase phase, Point windowPoint) override;

protected:
    void setHighlighted(bool highlighted);

private:
    std::string tapAction_;
    bool enabled_ = true;
    bool selected_ = false;
    bool highlighted_ = false;
    std::multimap<ControlEvent, Action> targets_;
};

// Titles, colours and images per state; a state without its own falls back
// to the normal state's.
class Button : public Control
{
public:
    explicit Button(Rect frame = {});

    void setTitle(std::string title, unsigned state = StateNormal);
    std::string title(unsigned state = StateNormal) const;
    std::string currentTitle() const { return title(state()); }
    void setTitleColor(Color color, unsigned state = StateNormal);
    Color titleColor(unsigned state = StateNormal) const;
    void setImage(std::string name, unsigned state = StateNormal);
    std::string image(unsigned state = StateNormal) const;
    void setBackgroundImage(std::string name, unsigned state = StateNormal);
    std::string backgroundImage(unsigned state = StateNormal) const;
    const std::shared_ptr<Label>& titleLabel() const { return titleLabel_; }
    // The title's margins inside the button (art with rounded or shaded
    // ends keeps its title off them).
    EdgeInsets titleEdgeInsets() const { return titleEdgeInsets_; }
    void setTitleEdgeInsets(EdgeInsets insets);

    // With the key focus: Space or Return taps it (once however long it is
    // held), Tab moves on.
    bool tabStop() const override;
    void keyPress(const KeyPress& key) override;

private:
    template <class T>
    static T lookup(const std::map<unsigned, T>& map, unsigned state, T none);

    std::map<unsigned, std::string> titles_;
    std::map<unsigned, Color> titleColors_;
    std::map<unsigned, std::string> images_;
    std::map<unsigned, std::string> backgroundImages_;
    std::shared_ptr<Label> titleLabel_;
    EdgeInsets titleEdgeInsets_;
};

// The engine path of a kit image: a PNG of that name (a name ending in
// ".png", ".jpg" or ".jpeg" is taken as it is) from the project's resource
// drive when the game ships one, else from the kit's own art: installed beside
// the player, or in the tree it was built from. Found nowhere, the project's
// path, so that the load's error names it. Every kit image is found here.
std::string imageFile(const std::string& name);
// The kit's own art folders, in the order imageFile looks in them.
std::vector<std::string> kitArtFolders();

// An image in memory: RGBA, 8 bits a channel, straight alpha, rows top first,
// 4 * width bytes each. Never changed once handed to a view: a new frame is a
// new buffer, or one that no one else holds any more (use_count() 1).
struct PixelBuffer
{
    int width = 0, height = 0;
    // Rows of 4-byte pixels, no padding: RGBA with straight alpha, or, from
    // a web page, BGRA with the colour already multiplied by alpha.
    std::vector<uint8_t> rgba;
    bool premultipliedBGRA = false;
    // Every alpha is 255 (a video's picture): nothing to multiply.
    bool opaque = false;
};

// A view whose content is in-memory frames (an image view's, a web page's).
// The drawing takes the frame of pixelsVersion when it moved, and says when
// that frame was placed for drawing and when it was on screen.
class FrameSource
{
public:
    virtual ~FrameSource() = default;
    virtual const std::shared_ptr<const PixelBuffer>& pixels() const = 0;
    virtual uint64_t pixelsVersion() const = 0;
    virtual void frameTaken(uint64_t /*version*/) const {}
    virtual void framePresented(uint64_t /*version*/) const {}
};

// A frame version never given before (main thread).
uint64_t newFrameVersion();

// Shows an image by name from the kit's resource folder, or one in memory
// (setting one drops the other). The drawing loads it; an image that does
// not exist or cannot be decoded shows nothing.
class ImageView : public View, public FrameSource
{
public:
    explicit ImageView(Rect frame = {}) : View(frame) { setUserInteractionEnabled(false); }

    const std::string& image() const { return image_; }
    void setImage(std::string name);

    const std::shared_ptr<const PixelBuffer>& pixels() const override { return pixels_; }
    // Cheap enough for every frame of a video: nothing is copied, and the
    // drawing replaces the texture's content without rebuilding the screen
    // (pixelsVersion, not displayGeneration, moves).
    void setPixels(std::shared_ptr<const PixelBuffer> pixels);
    // Moves with every setPixels, never the same for two calls anywhere.
    uint64_t pixelsVersion() const override { return pixelsVersion_; }

private:
    std::string image_;
    std::shared_ptr<const PixelBuffer> pixels_;
    uint64_t pixelsVersion_ = 0;
};

enum class ActivityIndicatorStyle { WhiteLarge, White, Gray };

class ActivityIndicator : public View
{
public:
    explicit ActivityIndicator(ActivityIndicatorStyle style);

    ActivityIndicatorStyle style() const { return style_; }
    void startAnimating();
    void stopAnimating();
    bool isAnimating() const { return animating_; }
    bool hidesWhenStopped() const { return hidesWhenStopped_; }
    void setHidesWhenStopped(bool hides) { hidesWhenStopped_ = hides; }

private:
    ActivityIndicatorStyle style_;
    bool animating_ = false;
    bool hidesWhenStopped_ = true;
};

// A layout constant that a screen reads and sets (heights, spacings). One
// that a layout ties to a view moves it as the platform's layout would: a
// height sizes the view, a spacing sets its distance below what is above it.
// What lies below the view in its superview moves with the change, and a
// superview centred in its own (flexible top and bottom margins) grows by it
// about its centre. A constraint tied to nothing is only a number.
class LayoutConstraint
{
public:
    enum class Attribute { Height, TopSpacing };

    explicit LayoutConstraint(float constant = 0) : constant_(constant) {}
    float constant() const { return constant_; }
    void setConstant(float constant);
    // From now on the constant places the view (not owned); a height takes
    // effect at once.
    void tie(View& view, Attribute attribute);
    // Places the view again after its layout was built anew with the
    // constant laidOut: as a change from that to this one's constant.
    void reapply(float laidOut);

private:
    float constant_;
    std::weak_ptr<View> view_;
    Attribute attribute_ = Attribute::Height;
};

} // namespace kitui
