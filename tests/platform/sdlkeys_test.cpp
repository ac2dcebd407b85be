/*
 * A table test maps each SDL keysym, with its modifiers, through sdl_gameKeyCode and sdl_viewKey.
 * It checks the game code, whether a view key exists at all, and for view keys the key, the shift
 * and control flags, and a letter's character. A closing check on a key-down event shows how a
 * first press and its auto-repeat are told apart.
 */
#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <optional>

#include "sdlkeys.h"

namespace {

using kitui::Key;

// Each SDL key in both vocabularies: the game's code and the view layer's
// key (none: its text comes as text input, or it is not the kit's).
TEST(SdlKeys, GameAndViewKeys)
{
    struct Case
    {
        SDL_Keycode sym;
        Uint16 mod;
        // KeyCode::None marks keys the game does not use.
        KeyCode game;
        // Empty means sdl_viewKey must return false for this key.
        std::optional<Key> view;
    };
    // Letters have a view key only with Control held, while a digit with Control still has none.
    // Keypad and top-row digits share game codes. Escape and the Android back key both map to
    // Back, but only Escape has a view key.
    const Case cases[] = {
        {SDLK_LEFT, KMOD_NONE, KeyCode::Left, Key::Left},
        {SDLK_UP, KMOD_NONE, KeyCode::Up, Key::Up},
        {SDLK_RIGHT, KMOD_SHIFT, KeyCode::Right, Key::Right},
        {SDLK_DOWN, KMOD_NONE, KeyCode::Down, Key::Down},
        {SDLK_a, KMOD_NONE, KeyCode::A, std::nullopt},
        {SDLK_z, KMOD_NONE, KeyCode::Z, std::nullopt},
        {SDLK_v, KMOD_LCTRL, KeyCode::V, Key::Letter},
        {SDLK_0, KMOD_NONE, KeyCode::Num0, std::nullopt},
        {SDLK_9, KMOD_CTRL, KeyCode::Num9, std::nullopt},
        {SDLK_KP_0, KMOD_NONE, KeyCode::Num0, std::nullopt},
        {SDLK_KP_7, KMOD_NONE, KeyCode::Num7, std::nullopt},
        {SDLK_ESCAPE, KMOD_NONE, KeyCode::Back, Key::Escape},
        {SDLK_AC_BACK, KMOD_NONE, KeyCode::Back, std::nullopt},
        {SDLK_AC_SEARCH, KMOD_NONE, KeyCode::Search, std::nullopt},
        {SDLK_MENU, KMOD_NONE, KeyCode::Menu, std::nullopt},
        {SDLK_APPLICATION, KMOD_NONE, KeyCode::Menu, std::nullopt},
        {SDLK_SPACE, KMOD_NONE, KeyCode::None, Key::Space},
        {SDLK_RETURN, KMOD_NONE, KeyCode::None, Key::Return},
        {SDLK_KP_ENTER, KMOD_NONE, KeyCode::None, Key::Return},
        {SDLK_BACKSPACE, KMOD_NONE, KeyCode::None, Key::Backspace},
        {SDLK_TAB, KMOD_SHIFT, KeyCode::None, Key::Tab},
        {SDLK_HOME, KMOD_NONE, KeyCode::None, Key::Home},
        {SDLK_END, KMOD_NONE, KeyCode::None, Key::End},
        {SDLK_PAGEUP, KMOD_NONE, KeyCode::None, Key::PageUp},
        {SDLK_PAGEDOWN, KMOD_NONE, KeyCode::None, Key::PageDown},
        {SDLK_DELETE, KMOD_NONE, KeyCode::None, Key::Delete},
        {SDLK_F1, KMOD_NONE, KeyCode::None, std::nullopt},
        {SDLK_LSHIFT, KMOD_SHIFT, KeyCode::None, std::nullopt},
        {SDLK_UNKNOWN, KMOD_NONE, KeyCode::None, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sym);
        EXPECT_EQ(sdl_gameKeyCode(c.sym), c.game);
        SDL_KeyboardEvent event{};
        // A key-up event, so pressed must come out false.
        event.type = SDL_KEYUP;
        event.keysym.sym = c.sym;
        event.keysym.mod = c.mod;
        kitui::KeyPress key;
        // The return value alone tells whether a view key exists; key is only read when it is
        // true.
        ASSERT_EQ(sdl_viewKey(event, &key), c.view.has_value());
        if (!c.view)
            continue;
        EXPECT_EQ(key.key, *c.view);
        EXPECT_FALSE(key.pressed);
        // KMOD_SHIFT and KMOD_CTRL cover both left and right keys, so the KMOD_LCTRL case must set
        // control.
        EXPECT_EQ(key.shift, (c.mod & KMOD_SHIFT) != 0);
        EXPECT_EQ(key.control, (c.mod & KMOD_CTRL) != 0);
        if (c.view == Key::Letter) {
            // SDL letter keycodes are their lowercase character values, so the letter must equal
            // the keysym.
            EXPECT_EQ(key.letter, static_cast<char32_t>(c.sym));
        }
    }
    // A held key's auto-repeat is told from its first press.
    SDL_KeyboardEvent held{};
    held.type = SDL_KEYDOWN;
    held.keysym.sym = SDLK_RETURN;
    kitui::KeyPress key;
    ASSERT_TRUE(sdl_viewKey(held, &key));
    EXPECT_TRUE(key.pressed);
    EXPECT_FALSE(key.repeat);
    // The same event with repeat set must be reported as a repeat; key is reused without resetting
    // it.
    held.repeat = 1;
    ASSERT_TRUE(sdl_viewKey(held, &key));
    EXPECT_TRUE(key.repeat);
}

} // namespace
