#pragma once

#include <deque>
#include <functional>
#include <memory>

#include "dialogpresenter.h"
#include "uitextinput.h"

struct SDL_Window;
union SDL_Event;

// The window host's dialogs, alerts and text input alike: drawn by the
// engine in the game window over the stage and the kit's screens, one at a
// time (the oldest first), while frames go on. The keyboard drives the one
// shown: a text input's field is a text field of the view layer, edited as
// the kit's own fields are (typed and composed text, the caret, Shift
// selection, Backspace and Delete at the caret, paste) though it never
// becomes the kit's first responder; Tab (and an alert's arrow keys) move
// between the buttons, Return (or Space, without a field) presses the
// chosen one and Escape the cancel button, once however long the key is
// held (its auto-repeats press nothing); Return while the input method
// composes commits the composition first. The mouse and fingers press its buttons; while a dialog shows, no
// click, touch or key press reaches the game or the kit behind it (a key's
// release goes on, for whoever heard it go down).
class SdlDialogPresenter : public DialogPresenter
{
public:
    // SDL is loaded (sdlapi_load) before one is made, as a window has it.
    explicit SdlDialogPresenter(SDL_Window* window) : window_(window) {}
    ~SdlDialogPresenter() override;

    void show(int id, const DialogContent& content, DialogAnswer answer) override;
    void hide(int id) override;
    void update(int id, const DialogContent& content) override;
    bool showing() const override { return !open_.empty(); }
    bool takesText() const override { return textInputOn_; }

    // True when the event went to the dialog on screen.
    bool handleEvent(const SDL_Event& event);

    // The button of the shown dialog under a point in window coordinates
    // (as SDL's mouse reports them), -1 for none: the drawing knows.
    using ButtonAt = std::function<int(float x, float y)>;
    void setButtonAt(ButtonAt buttonAt) { buttonAt_ = std::move(buttonAt); }
    int buttonAt(float x, float y) const { return buttonAt_ && !open_.empty() ? buttonAt_(x, y) : -1; }

    // The dialog on screen.
    struct Overlay
    {
        bool visible = false;
        DialogContent content;
        int focused = 0;  // the button Return presses
        int pressed = -1; // the button held down by the pointer
        // A text input's field, holding the text (content.text is a copy).
        std::shared_ptr<kitui::TextField> field;
    };
    Overlay overlay() const;

    // Keeps at most this many bytes of typed text.
    static constexpr size_t kMaxText = 4096;

private:
    struct Open
    {
        int id;
        DialogContent content;
        DialogAnswer answer;
        int focused;
        std::shared_ptr<kitui::TextField> field;
    };

    // Keeps a field's text within kMaxText bytes.
    struct Limit : kitui::TextFieldDelegate
    {
        bool textFieldShouldChange(kitui::TextField* field, size_t location, size_t length,
                                   const std::string& replacement) override;
    };

    bool handleKey(const SDL_Event& event);
    // A press or release at a point; id tells the mouse from each finger.
    bool handlePointer(bool down, bool up, long long id, float x, float y);
    void answer(int button);
    void syncTextInput();

    SDL_Window* window_;
    std::deque<Open> open_;
    ButtonAt buttonAt_;
    // The pointer that went down on the dialog and the button it hit.
    long long pointer_ = 0;
    bool pointerDown_ = false;
    int pressed_ = -1;
    bool textInputOn_ = false;
    Limit limit_;
};
