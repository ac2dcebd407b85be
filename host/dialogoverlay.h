#pragma once

#include <vector>

#include "graphicsbase.h"
#include "sdldialogpresenter.h"

class Application;
class TextField;

// A filled rectangle for the host's overlays, in the shared drawing layer.
GraphicsBase overlay_rect(float x, float y, float w, float h, float r, float g, float b, float a);

// The window host's text-input dialog, drawn over the stage in the
// script's logical coordinates: a dimmed screen, a box with the title, the
// message, the field and a row of buttons (the one Return presses
// highlighted). Built and drawn on the main thread under the frame lock,
// into the frame's recording through the shared drawing layer; the render
// thread replays it.
class DialogOverlay
{
public:
    DialogOverlay() = default;
    ~DialogOverlay();
    DialogOverlay(const DialogOverlay&) = delete;
    DialogOverlay& operator=(const DialogOverlay&) = delete;

    // Rebuilt only when what it shows changed.
    void update(Application* application, const SdlDialogPresenter::Overlay& overlay);
    void draw();
    // Drops what refers to the application (before it goes).
    void clear();

private:
    struct Label
    {
        TextField* field;
        float x, y;
    };

    void addRect(float x, float y, float w, float h, float r, float g, float b, float a);
    void addLabel(const char* text, float x, float y, unsigned int color);

    Application* application_ = nullptr;
    SdlDialogPresenter::Overlay shown_;
    std::vector<GraphicsBase> rects_;
    std::vector<Label> labels_;
    float width_ = 0, height_ = 0;
};
