#include "sdleventmapper.h"

#include "ibuskeys.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

// Records what reached the handler as short lines.
class Recorder : public ShellHandler
{
public:
    std::vector<std::string> log;

    void resignActive() override { log.push_back("resign"); }
    void becomeActive() override { log.push_back("active"); }
    void enterBackground() override { log.push_back("background"); }
    void enterForeground() override { log.push_back("foreground"); }
    void quit() override { log.push_back("quit"); }
    void exposed() override { log.push_back("exposed"); }
    void resize(int w, int h) override { log.push_back("resize " + std::to_string(w) + "x" + std::to_string(h)); }
    void touches(TouchPhase phase, const std::vector<host_Touch>& changed, const std::vector<host_Touch>& all) override
    {
        std::ostringstream s;
        s << "touch" << static_cast<int>(phase);
        for (const auto& t : changed)
            s << " " << t.x << "," << t.y;
        s << " all=" << all.size();
        log.push_back(s.str());
    }
    void text(const std::string& t) override { log.push_back("text " + t); }
    void composition(const std::string& t) override { log.push_back("compose " + t); }
    bool keyboardTaken() const override { return taken; }
    void gameKey(bool down, KeyCode keyCode, int realCode) override
    {
        log.push_back(std::string(down ? "game down " : "game up ") + std::to_string(static_cast<int>(keyCode)) + " " +
                      std::to_string(realCode));
    }
    bool taken = false;
    void key(const kitui::KeyPress& k) override
    {
        log.push_back("key " + std::to_string(static_cast<int>(k.key)) + (k.pressed ? " down" : " up") +
                      (k.control ? " ctrl" : "") + (k.letter ? std::string(" ") + static_cast<char>(k.letter) : ""));
    }
};

SDL_Event keyEvent(Uint32 type, SDL_Keycode sym, Uint8 repeat = 0)
{
    SDL_Event e{};
    e.type = type;
    e.key.keysym.sym = sym;
    e.key.repeat = repeat;
    return e;
}

SDL_Event windowEvent(Uint8 what, int d1 = 0, int d2 = 0)
{
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = what;
    e.window.data1 = d1;
    e.window.data2 = d2;
    return e;
}

SDL_Event mouseButton(Uint32 type, int x, int y, Uint8 button = SDL_BUTTON_LEFT, Uint32 which = 0)
{
    SDL_Event e{};
    e.type = type;
    e.button.button = button;
    e.button.which = which;
    e.button.x = x;
    e.button.y = y;
    return e;
}

SDL_Event mouseMotion(int x, int y, Uint32 state)
{
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.state = state;
    e.motion.x = x;
    e.motion.y = y;
    return e;
}

SDL_Event finger(Uint32 type, SDL_FingerID id, float x, float y)
{
    SDL_Event e{};
    e.type = type;
    e.tfinger.fingerId = id;
    e.tfinger.x = x;
    e.tfinger.y = y;
    return e;
}

} // namespace

TEST(SdlEventMapper, WindowLifecycle)
{
    SdlEventMapper mapper;
    Recorder r;
    mapper.setWindowSize(640, 960, 2);
    for (const SDL_Event& e : {windowEvent(SDL_WINDOWEVENT_FOCUS_LOST), windowEvent(SDL_WINDOWEVENT_FOCUS_GAINED),
                               windowEvent(SDL_WINDOWEVENT_MINIMIZED), windowEvent(SDL_WINDOWEVENT_MINIMIZED),
                               windowEvent(SDL_WINDOWEVENT_RESTORED), windowEvent(SDL_WINDOWEVENT_RESTORED),
                               windowEvent(SDL_WINDOWEVENT_SIZE_CHANGED, 960, 640), windowEvent(SDL_WINDOWEVENT_EXPOSED),
                               windowEvent(SDL_WINDOWEVENT_CLOSE)})
        mapper.handle(e, &r);
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    mapper.handle(quit, &r);
    EXPECT_EQ(r.log, (std::vector<std::string>{"resign", "active", "background", "foreground", "resize 480x320",
                                               "exposed", "quit", "quit"}));
}

// The left button is one touch in the window's pixels, whatever the scale;
// other buttons, moves without the button and SDL's mouse events made from
// touches are not.
TEST(SdlEventMapper, MouseActsAsOneTouch)
{
    SdlEventMapper mapper;
    Recorder r;
    mapper.setWindowSize(640, 960, 2);
    for (const SDL_Event& e : {mouseMotion(10, 10, 0), mouseButton(SDL_MOUSEBUTTONDOWN, 100, 200, SDL_BUTTON_RIGHT),
                               mouseButton(SDL_MOUSEBUTTONDOWN, 100, 200),
                               mouseButton(SDL_MOUSEBUTTONDOWN, 100, 200),  // repeated press: ignored
                               mouseMotion(120, 220, SDL_BUTTON_LMASK),
                               mouseButton(SDL_MOUSEBUTTONUP, 120, 220, SDL_BUTTON_LEFT, SDL_TOUCH_MOUSEID),
                               mouseButton(SDL_MOUSEBUTTONUP, 122, 224), mouseButton(SDL_MOUSEBUTTONUP, 122, 224)})
        mapper.handle(e, &r);
    EXPECT_EQ(r.log,
              (std::vector<std::string>{"touch0 100,200 all=1", "touch1 120,220 all=1", "touch2 122,224 all=1"}));
    EXPECT_TRUE(mapper.activeTouches().empty());
}

// Two fingers: each change carries every touch on the screen; an ended
// touch is in its own event's list and gone afterwards.
TEST(SdlEventMapper, Fingers)
{
    SdlEventMapper mapper;
    Recorder r;
    mapper.setWindowSize(320, 480, 1);
    for (const SDL_Event& e : {finger(SDL_FINGERDOWN, 7, 0.5f, 0.5f), finger(SDL_FINGERDOWN, 9, 0.25f, 0.25f),
                               finger(SDL_FINGERMOTION, 7, 0.5f, 0.75f), finger(SDL_FINGERUP, 7, 0.5f, 0.75f),
                               finger(SDL_FINGERMOTION, 7, 0.1f, 0.1f), finger(SDL_FINGERUP, 9, 0.25f, 0.25f)})
        mapper.handle(e, &r);
    EXPECT_EQ(r.log, (std::vector<std::string>{"touch0 160,240 all=1", "touch0 80,120 all=2", "touch1 160,360 all=2",
                                               "touch2 160,360 all=2", "touch2 80,120 all=1"}));
    EXPECT_TRUE(mapper.activeTouches().empty());
}

// Typed text, the input method's composition and the keys that type
// nothing arrive apart; a letter key without Ctrl is left to the text.
TEST(SdlEventMapper, TextCompositionAndKeys)
{
    SdlEventMapper mapper;
    Recorder r;
    r.taken = true;
    SDL_Event e{};
    e.type = SDL_TEXTEDITING;
    SDL_strlcpy(e.edit.text, "\xed\x95\x98", sizeof e.edit.text);
    mapper.handle(e, &r);
    e = SDL_Event{};
    e.type = SDL_TEXTINPUT;
    SDL_strlcpy(e.text.text, "\xed\x95\x9c", sizeof e.text.text);
    mapper.handle(e, &r);
    for (const auto& [sym, mod] : {std::pair{SDLK_a, KMOD_NONE}, std::pair{SDLK_v, KMOD_LCTRL},
                                   std::pair{SDLK_BACKSPACE, KMOD_NONE}}) {
        e = SDL_Event{};
        e.type = SDL_KEYDOWN;
        e.key.keysym.sym = sym;
        e.key.keysym.mod = static_cast<Uint16>(mod);
        mapper.handle(e, &r);
    }
    e.type = SDL_KEYUP;
    mapper.handle(e, &r);
    EXPECT_EQ(r.log, (std::vector<std::string>{"compose \xed\x95\x98", "text \xed\x95\x9c", "key 14 down ctrl v",
                                               "key 0 down", "key 0 up"}));
}

// The keys an ibus input method hands back become the events SDL gives
// such a key: Return and Tab as keys (a release as a release), Space as a
// key and its text, a full stop or a letter as text; Ctrl keeps a letter
// from typing; a key nobody takes gives nothing.
TEST(IBusForwardedKeys, HandedBackKeysAreTheEventsOfThoseKeys)
{
    constexpr uint32_t kShift = 1, kControl = 4, kRelease = 1u << 30;
    const struct
    {
        uint32_t keysym, state;
        std::vector<std::string> heard;
    } table[] = {
        {0xff0d, 0, {"key 2 down"}},
        {0xff0d, kRelease, {"key 2 up"}},
        {0xff8d, 0, {"key 2 down"}},
        {0xff09, 0, {"key 1 down"}},
        {0x20, 0, {"key 4 down", "text  "}},
        {0x2e, 0, {"text ."}},
        {0x41, kShift, {"text A"}},
        {0x61, kControl, {"key 14 down ctrl a"}},
        {0x01001100, 0, {"text \xe1\x84\x80"}},
        {0xffe1, 0, {}},
    };
    for (const auto& c : table) {
        SdlEventMapper mapper;
        Recorder r;
        r.taken = true;
        for (const SDL_Event& e : IBusForwardedKeys::eventsFor(c.keysym, c.state, 7)) {
            EXPECT_EQ(e.type == SDL_TEXTINPUT ? e.text.windowID : e.key.windowID, 7u);
            mapper.handle(e, &r);
        }
        EXPECT_EQ(r.log, c.heard) << std::hex << c.keysym;
    }
    const std::vector<SDL_Event> backTab = IBusForwardedKeys::eventsFor(0xfe20, 0, 7);
    ASSERT_EQ(backTab.size(), 1u);
    EXPECT_EQ(backTab[0].key.keysym.sym, SDLK_TAB);
    EXPECT_TRUE(backTab[0].key.keysym.mod & KMOD_SHIFT);
}

// Where SDL finds ibus: the file ibus writes for the display.
TEST(IBusForwardedKeys, AddressOfTheDisplaysBus)
{
    EXPECT_EQ(IBusForwardedKeys::addressFile("/h/.config", "abc", ":0"), "/h/.config/ibus/bus/abc-unix-0");
    EXPECT_EQ(IBusForwardedKeys::addressFile("/h/.config", "abc", "box:12.1"), "/h/.config/ibus/bus/abc-box-12");
    EXPECT_EQ(IBusForwardedKeys::addressIn("# written by ibus\nIBUS_ADDRESS=unix:abstract=/tmp/b,guid=9\n"
                                           "IBUS_DAEMON_PID=5\n"),
              "unix:abstract=/tmp/b,guid=9");
    EXPECT_EQ(IBusForwardedKeys::addressIn("IBUS_DAEMON_PID=5\n"), "");
}

// One down per press (SDL's repeats dropped), an up only for a key the game
// heard go down, wherever the keyboard went meanwhile; while the kit holds
// the keyboard its keys are the kit's; losing the focus releases the rest.
TEST(SdlEventMapper, GameKeysArePairedAndStayOffWhileTheKitHoldsTheKeyboard)
{
    SdlEventMapper mapper;
    Recorder r;
    auto send = [&](Uint32 type, SDL_Keycode sym, Uint8 repeat = 0) { mapper.handle(keyEvent(type, sym, repeat), &r); };
    send(SDL_KEYDOWN, SDLK_RIGHT);
    send(SDL_KEYDOWN, SDLK_RIGHT, 1);
    send(SDL_KEYDOWN, SDLK_RIGHT); // a second press with no release between
    send(SDL_KEYUP, SDLK_RIGHT);
    send(SDL_KEYUP, SDLK_RIGHT);   // no second up
    send(SDL_KEYDOWN, SDLK_a);
    r.taken = true;                 // a field takes the keyboard with A still down
    send(SDL_KEYDOWN, SDLK_a, 1);   // its repeats are nobody's
    send(SDL_KEYDOWN, SDLK_LEFT);   // the field's
    send(SDL_KEYUP, SDLK_a);        // the game's, which heard it go down
    r.taken = false;
    send(SDL_KEYUP, SDLK_LEFT);     // went down for the field: not the game's
    send(SDL_KEYDOWN, SDLK_5);
    send(SDL_KEYDOWN, SDLK_ESCAPE);
    EXPECT_EQ(mapper.gameKeysDown().size(), 2u);
    mapper.handle(windowEvent(SDL_WINDOWEVENT_FOCUS_LOST), &r);
    send(SDL_KEYUP, SDLK_5);
    EXPECT_EQ(r.log, (std::vector<std::string>{"game down 39 1073741903", "game up 39 1073741903", "game down 65 97",
                                               "key 5 down", "game up 65 97", "game down 53 53",
                                               "game down 301 27", "game up 301 27", "game up 53 53", "resign"}));
    EXPECT_TRUE(mapper.gameKeysDown().empty());
}

// What a window without the focus holds comes back in its order, a run of
// motions of one pointer or finger as the last of them; window events and
// the quit pass.
TEST(HeldInput, InputInItsOrderWithMotionsInARowAsTheLast)
{
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    EXPECT_FALSE(HeldInput::isInput(quit));
    EXPECT_FALSE(HeldInput::isInput(windowEvent(SDL_WINDOWEVENT_FOCUS_GAINED)));

    HeldInput held;
    for (const SDL_Event& e :
         {mouseMotion(1, 1, 0), mouseMotion(2, 2, 0), mouseButton(SDL_MOUSEBUTTONDOWN, 10, 20),
          mouseMotion(30, 40, SDL_BUTTON_LMASK), mouseMotion(50, 60, SDL_BUTTON_LMASK),
          finger(SDL_FINGERMOTION, 7, 0.5f, 0.5f), finger(SDL_FINGERMOTION, 9, 0.5f, 0.5f),
          mouseButton(SDL_MOUSEBUTTONUP, 50, 60), keyEvent(SDL_KEYDOWN, SDLK_b), keyEvent(SDL_KEYUP, SDLK_b)}) {
        ASSERT_TRUE(HeldInput::isInput(e)) << e.type;
        held.hold(e);
    }
    const std::vector<SDL_Event> events = held.take();
    EXPECT_TRUE(held.empty());
    ASSERT_EQ(events.size(), 8u);
    EXPECT_EQ(events[0].motion.x, 2);
    EXPECT_EQ(events[4].tfinger.fingerId, 9);

    SdlEventMapper mapper;
    Recorder r;
    mapper.setWindowSize(320, 480, 1);
    for (const SDL_Event& e : events)
        mapper.handle(e, &r);
    EXPECT_EQ(r.log, (std::vector<std::string>{"touch0 10,20 all=1", "touch1 50,60 all=1", "touch2 50,60 all=1",
                                               "game down 66 98", "game up 66 98"}));
}
