#pragma once

#include <deque>

#include "dialogpresenter.h"

struct SDL_Window;
union SDL_Event;

// The window host's dialogs. Alerts are SDL message boxes, which block:
// they wait until the shell calls presentAlerts between frames, never while
// the frame lock is held. Text input is an overlay the engine draws over the
// stage and the keyboard drives: typed text goes to the field, Tab and the
// arrow keys move between the buttons, Return presses the chosen one and
// Escape the cancel button.
class SdlDialogPresenter : public DialogPresenter
{
public:
    explicit SdlDialogPresenter(SDL_Window* window) : window_(window) {}
    ~SdlDialogPresenter() override;

    void show(int id, const DialogContent& content, DialogAnswer answer) override;
    void hide(int id) override;
    void update(int id, const DialogContent& content) override;

    // Main thread, outside the frame lock.
    void presentAlerts();
    // True when the event went to the text-input overlay.
    bool handleEvent(const SDL_Event& event);

    // The text-input dialog on screen (one at a time, oldest first).
    struct Overlay
    {
        bool visible = false;
        DialogContent content;
        int focused = 0; // the button Return presses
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
    };

    void answerInput(int button);
    void syncTextInput();

    SDL_Window* window_;
    std::deque<Open> alerts_;
    std::deque<Open> inputs_;
    bool textInputOn_ = false;
};
