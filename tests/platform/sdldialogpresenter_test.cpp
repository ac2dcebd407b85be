#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "sdlapi.h"
#include "sdldialogpresenter.h"

namespace {

SDL_Event typed(const char* text)
{
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    std::strncpy(e.text.text, text, sizeof(e.text.text) - 1);
    return e;
}

SDL_Event key(SDL_Keycode sym, Uint16 mod = KMOD_NONE)
{
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.sym = sym;
    e.key.keysym.mod = mod;
    return e;
}

DialogContent input(std::vector<std::string> buttons)
{
    DialogContent c;
    c.textInput = true;
    c.text = "a";
    c.buttons = std::move(buttons);
    return c;
}

} // namespace

TEST(SdlDialogPresenter, KeyboardDrivesTheTextInputOverlay)
{
    ASSERT_TRUE(sdlapi_load(nullptr));
    SdlDialogPresenter presenter(nullptr);
    std::vector<std::string> answers;
    auto answer = [&](int button, const std::string& text) { answers.push_back(std::to_string(button) + text); };
    EXPECT_FALSE(presenter.handleEvent(typed("x")));

    presenter.show(1, input({"Cancel", "OK", "Later"}), answer);
    presenter.show(2, input({"Cancel"}), answer);
    EXPECT_EQ(presenter.overlay().focused, 1);
    for (const SDL_Event& e : {typed("b\xc3\xa9"), key(SDLK_BACKSPACE), typed("c"), key(SDLK_TAB), key(SDLK_TAB)})
        EXPECT_TRUE(presenter.handleEvent(e));
    EXPECT_EQ(presenter.overlay().content.text, "abc");
    EXPECT_EQ(presenter.overlay().focused, 0);
    // The arrows move the field's caret; Shift+Tab goes back a button.
    presenter.handleEvent(key(SDLK_LEFT));
    presenter.handleEvent(typed("X"));
    EXPECT_EQ(presenter.overlay().field->caret(), 3u);
    presenter.handleEvent(key(SDLK_TAB, KMOD_LSHIFT));
    EXPECT_EQ(presenter.overlay().focused, 2);
    // A release is not the dialog's: whoever heard the key go down hears it.
    SDL_Event up = key(SDLK_LEFT);
    up.type = SDL_KEYUP;
    EXPECT_FALSE(presenter.handleEvent(up));
    // A held key's repeats press no button; a held Backspace goes on deleting.
    for (const SDL_Keycode sym : {SDLK_RETURN, SDLK_KP_ENTER, SDLK_ESCAPE, SDLK_BACKSPACE}) {
        SDL_Event held = key(sym);
        held.key.repeat = 1;
        EXPECT_TRUE(presenter.handleEvent(held));
    }
    EXPECT_TRUE(answers.empty());
    presenter.handleEvent(key(SDLK_RETURN));
    // The next one comes up; Escape is its cancel button.
    ASSERT_TRUE(presenter.overlay().visible);
    presenter.handleEvent(key(SDLK_ESCAPE));
    EXPECT_FALSE(presenter.overlay().visible);
    EXPECT_EQ(answers, (std::vector<std::string>{"2abc", "0a"}));

    // Hidden: gone without an answer; typed text stays bounded.
    presenter.show(3, input({"Cancel"}), answer);
    const std::string chunk(30, 'y');
    for (size_t i = 0; i < SdlDialogPresenter::kMaxText; ++i)
        presenter.handleEvent(typed(chunk.c_str()));
    EXPECT_LE(presenter.overlay().content.text.size(), SdlDialogPresenter::kMaxText);
    presenter.hide(3);
    EXPECT_FALSE(presenter.overlay().visible);
    EXPECT_EQ(answers.size(), 2u);
}

namespace {

SDL_Event mouse(Uint32 type, int x, int y)
{
    SDL_Event e{};
    e.type = type;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.x = x;
    e.button.y = y;
    return e;
}

DialogContent alert(std::vector<std::string> buttons, int cancel)
{
    DialogContent c;
    c.buttons = std::move(buttons);
    c.cancelButton = cancel;
    return c;
}

} // namespace

// Buttons answer a press and release over the same one; every other click
// while a dialog shows goes nowhere; alerts and text inputs wait in one line.
TEST(SdlDialogPresenter, PointerPressesButtonsAndNothingPassesThrough)
{
    ASSERT_TRUE(sdlapi_load(nullptr));
    SdlDialogPresenter presenter(nullptr);
    // Button i spans x from 100 i to 100 i + 99.
    presenter.setButtonAt([](float x, float) { return x < 300 ? static_cast<int>(x) / 100 : -1; });
    std::vector<std::string> answers;
    auto answer = [&](int button, const std::string& text) { answers.push_back(std::to_string(button) + text); };

    // Nothing shown: the game's. A press that began then ends with the game.
    EXPECT_FALSE(presenter.handleEvent(mouse(SDL_MOUSEBUTTONDOWN, 50, 0)));
    presenter.show(1, alert({"Cancel", "OK"}, 0), answer);
    presenter.show(2, input({"Cancel", "OK", "Later"}), answer);
    EXPECT_FALSE(presenter.handleEvent(mouse(SDL_MOUSEBUTTONUP, 50, 0)));
    EXPECT_FALSE(presenter.overlay().content.textInput);

    // Outside the buttons, or released off the one pressed: taken, no answer.
    for (const auto& [down, up] : {std::pair{350, 350}, std::pair{150, 50}, std::pair{350, 150}}) {
        EXPECT_TRUE(presenter.handleEvent(mouse(SDL_MOUSEBUTTONDOWN, down, 0)));
        EXPECT_TRUE(presenter.handleEvent(mouse(SDL_MOUSEBUTTONUP, up, 0)));
    }
    EXPECT_TRUE(answers.empty());
    EXPECT_TRUE(presenter.handleEvent(mouse(SDL_MOUSEBUTTONDOWN, 150, 0)));
    EXPECT_EQ(presenter.overlay().pressed, 1);
    EXPECT_TRUE(presenter.handleEvent(mouse(SDL_MOUSEBUTTONUP, 160, 0)));
    EXPECT_EQ(answers, std::vector<std::string>{"1"});

    // The text input comes next; a finger presses its first button.
    ASSERT_TRUE(presenter.overlay().content.textInput);
    SDL_Event finger{};
    finger.type = SDL_FINGERDOWN;
    EXPECT_TRUE(presenter.handleEvent(finger));
    finger.type = SDL_FINGERUP;
    EXPECT_TRUE(presenter.handleEvent(finger));
    EXPECT_EQ(answers, (std::vector<std::string>{"1", "0a"}));

    // An alert without a cancel button ignores Escape and typed text.
    presenter.show(3, alert({"OK"}, -1), answer);
    EXPECT_TRUE(presenter.handleEvent(key(SDLK_ESCAPE)));
    EXPECT_TRUE(presenter.handleEvent(typed("x")));
    ASSERT_TRUE(presenter.overlay().visible);
    EXPECT_EQ(presenter.overlay().content.text, "");
    EXPECT_TRUE(presenter.handleEvent(key(SDLK_RETURN)));
    EXPECT_EQ(answers, (std::vector<std::string>{"1", "0a", "0"}));
}
