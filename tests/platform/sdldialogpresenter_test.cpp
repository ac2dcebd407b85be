#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <cstring>
#include <string>
#include <vector>

#include "sdldialogpresenter.h"

namespace {

SDL_Event typed(const char* text)
{
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    std::strncpy(e.text.text, text, sizeof(e.text.text) - 1);
    return e;
}

SDL_Event key(SDL_Keycode sym)
{
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.sym = sym;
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
    presenter.handleEvent(key(SDLK_LEFT));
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
