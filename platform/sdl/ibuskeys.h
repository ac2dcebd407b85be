#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include <SDL.h>

struct DBusConnection;

// The keys an ibus input method hands back to the window. An engine that
// composes (Hangul among them) ends a composition on a key that is not its
// own (Return, Space, Tab, a punctuation mark) by committing the syllable
// and then handing the key back ("forwarding" it, so that it comes after the
// commit). SDL 2.26 takes the commit but drops the key handed back: Return
// in a field, or a space after a syllable, never came while Hangul was
// composed. This listens on ibus's own bus for the keys handed back while
// SDL's text input runs in a window that has the keyboard, and puts them in
// SDL's queue as the presses they were, behind the commit.
//
// Main thread. No thread and no wait: pump() reads what came. Nothing is
// opened where SDL does not use ibus (fcitx asked for, no ibus address) or
// handles these keys itself (a later SDL than 2.26).
class IBusForwardedKeys
{
public:
    IBusForwardedKeys() = default;
    ~IBusForwardedKeys();
    IBusForwardedKeys(const IBusForwardedKeys&) = delete;
    IBusForwardedKeys& operator=(const IBusForwardedKeys&) = delete;

    // Connects to ibus's bus as SDL finds it (the file ibus writes for the
    // display); false when there is none to listen to.
    bool open();
    bool connected() const { return connection_ != nullptr; }
    // Before the window's events are read, once a loop: puts the keys
    // handed back since the last call into SDL's queue (opening the
    // connection when the window's text input first runs).
    void pump();
    void close();

    // The address file ibus writes for a display (as SDL reads it): the
    // configuration folder, the machine's id, the display's host and number.
    static std::string addressFile(const std::string& configHome, const std::string& machineId,
                                   const std::string& display);
    // IBUS_ADDRESS from the file's text; empty without one.
    static std::string addressIn(const std::string& text);
    // The SDL events of a key handed back (an X keysym and modifier state):
    // a key press or release, and with a press that types, its text. None
    // for a key SDL's keyboard does not give the view layer or the game.
    static std::vector<SDL_Event> eventsFor(uint32_t keysym, uint32_t state, uint32_t windowId);

private:
    DBusConnection* connection_ = nullptr;
    bool tried_ = false;
    // After a lost connection, not again before this (a bus that takes the
    // connection and drops it is not asked every frame).
    std::chrono::steady_clock::time_point retryAfter_{};
};

// The window's one listener.
IBusForwardedKeys& sdl_ibusForwardedKeys();
