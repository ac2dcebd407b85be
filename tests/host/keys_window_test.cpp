#include "playerhost.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

#include "hosttestutil.h"
#include "sdleventmapper.h"
#include "uitextinput.h"
#include "uiwindow.h"
#include "windowtestutil.h"

namespace {

const char* const kInner = "VELMORA_KEYS_UNDER_XVFB";
const char* const kTitle = "velmora game keys";

// Every key the stage hears is noted; the background shows the last key
// pressed (its code as the colour), white once it is up.
const char* const kScript = R"(
application:setBackgroundColor(0xffffff)
local function note(...)
  local f = io.open('|D|keys.txt', 'a')
  f:write(table.concat({...}, ' '), '\n')
  f:close()
end
stage:addEventListener(Event.KEY_DOWN, function(e)
  note('down', e.keyCode, e.realCode)
  application:setBackgroundColor(e.keyCode)
end)
stage:addEventListener(Event.KEY_UP, function(e)
  note('up', e.keyCode, e.realCode)
  application:setBackgroundColor(0xffffff)
end)
)";

// Real key presses through the X server (XTest), as a person's keyboard
// gives them to the focused window.
bool xdotool(const std::string& arguments)
{
    const std::string command = "xdotool " + arguments + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

void typeKeysInAWindow()
{
    if (!xdotool("version"))
        GTEST_SKIP() << "xdotool is not installed";
    TempDir project, documents, temp;
    project.write("luafiles.txt", "main.lua\n");
    project.write("main.lua", kScript);
    WindowPlayer player;
    player.start(kTitle, project, documents, temp);
    ASSERT_NE(player.host, nullptr);
    sdl_followKeyFocus();
    WindowInput input;
    GLImage last;
    auto frames = [&](int n) { return last = framesWithInput(input, player.host, n); };
    auto notes = [&] {
        std::string text = documents.exists("keys.txt") ? documents.read("keys.txt") : std::string();
        std::remove((documents.path() + "/keys.txt").c_str());
        return text;
    };
    // Frames until the keys typed reach the game (X delivers them a little
    // later than xdotool returns).
    auto framesUntil = [&](const std::function<bool()>& done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < end) {
            frames(1);
            if (done())
                return true;
        }
        return false;
    };
    frames(2);

    // The window takes the X keyboard focus, as a click on it would give.
    SDL_Window* window = player.surface->window();
    ASSERT_TRUE(xdotool(std::string("search --name '^") + kTitle + "$' windowfocus %1"));
    ASSERT_TRUE(framesUntil([&] { return SDL_GetKeyboardFocus() == window; }));

    // The arrows, a letter, a digit and Escape (the back key); Menu is MENU.
    ASSERT_TRUE(xdotool("key --delay 20 Left Up Right Down a 5 Escape Menu"));
    const std::string expected = "down 37 1073741904\nup 37 1073741904\n"
                                 "down 38 1073741906\nup 38 1073741906\n"
                                 "down 39 1073741903\nup 39 1073741903\n"
                                 "down 40 1073741905\nup 40 1073741905\n"
                                 "down 65 97\nup 65 97\n"
                                 "down 53 53\nup 53 53\n"
                                 "down 301 27\nup 301 27\n"
                                 "down 303 1073741925\nup 303 1073741925\n";
    std::string seen;
    framesUntil([&] {
        seen += notes();
        return seen.size() >= expected.size();
    });
    EXPECT_EQ(seen, expected);

    // Held down, the key shows on the stage; released, it is gone.
    ASSERT_TRUE(xdotool("keydown Right"));
    ASSERT_TRUE(framesUntil([&] { return last.rgbaAt(10, 10) == 0x000027ffu; }));
    EXPECT_EQ(notes(), "down 39 1073741903\n");

    // A kit field takes the keyboard while Right is still down: what is
    // typed is the field's, and Right's release still reaches the game.
    auto field = std::make_shared<kitui::TextField>(kitui::Rect{10, 10, 200, 30});
    kitui::mainWindow()->addSubview(field);
    ASSERT_TRUE(field->becomeFirstResponder());
    ASSERT_TRUE(SDL_IsTextInputActive());
    ASSERT_TRUE(xdotool("keyup Right"));
    ASSERT_TRUE(xdotool("key --delay 20 b 7 Left Escape"));
    ASSERT_TRUE(framesUntil([&] { return field->text() == "b7"; }));
    frames(3);
    EXPECT_EQ(field->caret(), 1u);
    EXPECT_EQ(notes(), "up 39 1073741903\n");
    EXPECT_EQ(frames(1).rgbaAt(10, 10), 0xffffffffu);

    // SDL's own events, as the window's keyboard gives them, go the same
    // way: to the field while it has the keyboard, else to the game.
    pushKey(SDLK_DOWN);
    frames(2);
    EXPECT_EQ(notes(), "");
    field->resignFirstResponder();
    field->removeFromSuperview();
    EXPECT_FALSE(SDL_IsTextInputActive());
    pushKey(SDLK_DOWN);
    pushKey(SDLK_z);
    pushKey(SDLK_0);
    frames(2);
    EXPECT_EQ(notes(), "down 40 1073741905\nup 40 1073741905\ndown 90 122\nup 90 122\ndown 48 48\nup 48 48\n");

    // A repeat from the keyboard is no new press.
    SDL_Event repeat{};
    repeat.type = SDL_KEYDOWN;
    repeat.key.keysym.sym = SDLK_UP;
    SDL_PushEvent(&repeat);
    repeat.key.repeat = 1;
    SDL_PushEvent(&repeat);
    SDL_PushEvent(&repeat);
    repeat.type = SDL_KEYUP;
    repeat.key.repeat = 0;
    SDL_PushEvent(&repeat);
    frames(2);
    EXPECT_EQ(notes(), "down 38 1073741906\nup 38 1073741906\n");
    kitui::setKeyFocusObserver(nullptr);
    kitui::setClipboardReader(nullptr);
}

TEST(KeysWindow, ArrowsLettersDigitsAndBackReachTheStageButNotWhileAFieldHasTheKeyboard)
{
    runInWindow(kInner, typeKeysInAWindow);
}

} // namespace
