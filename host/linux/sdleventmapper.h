#pragma once

#include <cstdint>
#include <vector>

#include <string>

#include "host.h"
#include "keycode.h"
#include "uiview.h"

union SDL_Event;
struct SDL_KeyboardEvent;

// What the window's events mean to the application: the shell turns them
// into the lifecycle and rotation entry points; touches go to the host's
// touch entry points unless a handler takes them itself.
class ShellHandler
{
public:
    virtual ~ShellHandler() = default;
    virtual void resignActive() = 0;          // focus lost
    virtual void becomeActive() = 0;          // focus gained
    virtual void enterBackground() = 0;       // minimised
    virtual void enterForeground() = 0;       // restored
    virtual void quit() = 0;                  // window closed
    virtual void resize(int width, int height) = 0;   // new size in points
    // Uncovered: the window's pixels are needed again (without a
    // compositor nothing kept them). host_exposed by default.
    virtual void exposed();
    // all: every touch on the screen during this event, the changed ones
    // included. Positions are the window's pixels.
    virtual void touches(TouchPhase phase, const std::vector<host_Touch>& changed, const std::vector<host_Touch>& all);
    // The keyboard while the view layer holds it (keyboardTaken): typed text
    // (UTF-8), or a key that types nothing (never both for one key).
    virtual void text(const std::string&) {}
    virtual void key(const kitui::KeyPress&) {}
    // Whether the kit holds the keyboard (a screen, web page or loading view
    // on top, or a focused field); the game hears no key pressed meanwhile.
    virtual bool keyboardTaken() const;
    // A key for the game: keyCode is its KeyCode (None where the table has
    // none, sdlkeys.h), realCode SDL's key code. The mapper sends one down per
    // press and an up only for a key the game heard go down.
    virtual void gameKey(bool down, KeyCode keyCode, int realCode);
    // The input method's text being composed (UTF-8; empty: none left).
    virtual void composition(const std::string&) {}
    // A wheel turn over a point (in points); dx, dy in lines, positive
    // right and down.
    virtual void wheel(float /*x*/, float /*y*/, float /*dx*/, float /*dy*/) {}
};

// Maps SDL window, mouse, finger and keyboard events. The left mouse button
// acts as one touch; finger positions (0..1 of the window) become pixels
// through the window size, and a wheel's position points through the content
// scale. Text comes from text input, keys that type nothing (and Ctrl with
// a letter) from key presses.
//
// A key pressed while nothing of the kit holds the keyboard is the game's
// (SDL's repeats are not presses); its release goes to the game wherever the
// keyboard went meanwhile, so that the game never keeps a key down that is
// up. Losing the window's focus releases the game's keys.
class SdlEventMapper
{
public:
    // The window's size in pixels and the pixels per point.
    void setWindowSize(int pixelWidth, int pixelHeight, float scale);

    void handle(const SDL_Event& event, ShellHandler* handler);

    // Touches held at the moment (fingers and the pressed left button).
    const std::vector<host_Touch>& activeTouches() const { return active_; }

    // The keys the game heard go down and not yet up (SDL key codes).
    const std::vector<int>& gameKeysDown() const { return gameKeys_; }
    // Tells the game each of its keys went up.
    void releaseGameKeys(ShellHandler* handler);

private:
    void touchEvent(TouchPhase phase, host_Touch touch, ShellHandler* handler);
    void keyEvent(const SDL_KeyboardEvent& event, ShellHandler* handler);

    std::vector<host_Touch> active_;
    std::vector<host_Touch> changed_;
    std::vector<host_Touch> all_;
    std::vector<int> gameKeys_;
    int pixelWidth_ = 320;
    int pixelHeight_ = 480;
    float scale_ = 1;
    bool minimised_ = false;
};

// Input that reaches a window without the focus (a click on it, keys sent
// to it) is held until the focus is back and given then, after the resume:
// the game hears nothing between "applicationSuspend" and
// "applicationResume". Motions in a row are held as the last of them, so a
// pointer moving over the window for an hour holds one event.
class HeldInput
{
public:
    HeldInput();
    ~HeldInput();

    // Keys, text, mouse buttons, motion and wheel, fingers.
    static bool isInput(const SDL_Event& event);
    void hold(const SDL_Event& event);
    bool empty() const;
    // What was held, in the order it came; nothing is left held.
    std::vector<SDL_Event> take();

private:
    std::vector<SDL_Event> held_;
};

// SDL's text input (and the input method with it) runs only while the
// keyboard goes to a view of the kit that takes text (a field, a web page:
// kitui::keyTarget, so not while a loading view or an alert covers it) or to
// a dialog's field; the clipboard the kit pastes from is SDL's.
void sdl_followKeyFocus();
