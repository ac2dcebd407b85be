#pragma once

#include <string>

#include "sdleventmapper.h"

class AppDelegate;
class DisplayClock;
class GLSurface;

// The player's answers to its window's events: focus, minimising and
// closing become the host's lifecycle entry points and the frame clock's
// start and stop; a new size, the host's resize (a rotation when the window
// turns on its side) and the kit's window's; the keyboard and the wheel go
// to the view layer (kitui) when the mapper gives them here.
class Shell : public ShellHandler
{
public:
    Shell(DisplayClock* clock, GLSurface* surface, AppDelegate* delegate)
        : clock_(clock), surface_(surface), delegate_(delegate)
    {
    }

    void resignActive() override;
    void becomeActive() override;
    void enterBackground() override;
    void enterForeground() override;
    void quit() override { quit_ = true; }
    void resize(int width, int height) override;
    // The keyboard goes to the view layer while a page or field has the
    // focus (else to the game, through the mapper), the wheel to the screen
    // under the pointer.
    void text(const std::string& text) override;
    void key(const kitui::KeyPress& key) override;
    void composition(const std::string& text) override;
    void wheel(float x, float y, float dx, float dy) override;

    bool active() const { return active_; }
    bool quitting() const { return quit_; }
    void setActive(bool active) { active_ = active; }

private:
    DisplayClock* clock_;
    GLSurface* surface_;
    AppDelegate* delegate_;
    bool active_ = false;
    bool quit_ = false;
};
