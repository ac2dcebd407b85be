#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "screenoverlay.h"
#include "sdldialogpresenter.h"
#include "uigeometry.h"

class Application;

namespace kitui {
class Window;
}

// The window host's dialogs (alerts and text input), drawn over the stage
// and the kit's screens in the window's points: a dimmed screen and a box
// with the title, the message, the field of a text input and the buttons
// (the one Return presses in bold, the one held down shaded). The box is
// made of the view layer's views in a window of its own, drawn by a screen
// overlay of its own, so it batches like the kit's screens. Built and drawn
// on the main thread under the frame lock; the render thread replays it.
class DialogOverlay
{
public:
    DialogOverlay();
    ~DialogOverlay();
    DialogOverlay(const DialogOverlay&) = delete;
    DialogOverlay& operator=(const DialogOverlay&) = delete;

    // width, height: the window in points. Rebuilt only when what it shows
    // or the size changed.
    void update(Application* application, const SdlDialogPresenter::Overlay& overlay, float width, float height);
    void draw(uint64_t recording = 0);
    // Drops what refers to the application (before it goes); the GL context
    // must be current.
    void clear();
    // The button of the shown dialog under a point in window points; -1
    // for none.
    int buttonAt(float x, float y) const;

private:
    void build(const SdlDialogPresenter::Overlay& overlay);

    std::shared_ptr<kitui::Window> window_;
    ScreenOverlay drawing_;
    SdlDialogPresenter::Overlay shown_;
    std::vector<kitui::Rect> buttons_;
    float width_ = 0, height_ = 0;
};
