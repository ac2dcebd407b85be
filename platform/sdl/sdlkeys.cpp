/*
 * Maps SDL key codes to the game's KeyCode and to the view layer's kitui::Key from the single
 * table kSdlKeys, plus the letter and digit ranges, which are handled by offset. sdl_gameKeyCode
 * checks those ranges before the table. sdl_viewKey checks the table first, falls back to Ctrl
 * with a letter, and then fills in the press state, repeat flag and modifiers.
 */
#include "sdlkeys.h"

#include <optional>

namespace {

using kitui::Key;

// An entry whose game key is None reaches only the view layer, and one with no view key reaches
// only the game.
struct SdlKey
{
    SDL_Keycode sdl;
    KeyCode game;
    std::optional<Key> view;
};

// Letters and the digits above them are counted through, not listed.
constexpr SdlKey kSdlKeys[] = {
    {SDLK_LEFT, KeyCode::Left, Key::Left},
    {SDLK_UP, KeyCode::Up, Key::Up},
    {SDLK_RIGHT, KeyCode::Right, Key::Right},
    {SDLK_DOWN, KeyCode::Down, Key::Down},
    {SDLK_ESCAPE, KeyCode::Back, Key::Escape},
    {SDLK_AC_BACK, KeyCode::Back, std::nullopt},
    {SDLK_AC_SEARCH, KeyCode::Search, std::nullopt},
    {SDLK_MENU, KeyCode::Menu, std::nullopt},
    {SDLK_APPLICATION, KeyCode::Menu, std::nullopt},
    {SDLK_KP_0, KeyCode::Num0, std::nullopt},
    {SDLK_KP_1, KeyCode::Num1, std::nullopt},
    {SDLK_KP_2, KeyCode::Num2, std::nullopt},
    {SDLK_KP_3, KeyCode::Num3, std::nullopt},
    {SDLK_KP_4, KeyCode::Num4, std::nullopt},
    {SDLK_KP_5, KeyCode::Num5, std::nullopt},
    {SDLK_KP_6, KeyCode::Num6, std::nullopt},
    {SDLK_KP_7, KeyCode::Num7, std::nullopt},
    {SDLK_KP_8, KeyCode::Num8, std::nullopt},
    {SDLK_KP_9, KeyCode::Num9, std::nullopt},
    {SDLK_BACKSPACE, KeyCode::None, Key::Backspace},
    {SDLK_TAB, KeyCode::None, Key::Tab},
    {SDLK_RETURN, KeyCode::None, Key::Return},
    {SDLK_KP_ENTER, KeyCode::None, Key::Return},
    {SDLK_SPACE, KeyCode::None, Key::Space},
    {SDLK_HOME, KeyCode::None, Key::Home},
    {SDLK_END, KeyCode::None, Key::End},
    {SDLK_PAGEUP, KeyCode::None, Key::PageUp},
    {SDLK_PAGEDOWN, KeyCode::None, Key::PageDown},
    {SDLK_DELETE, KeyCode::None, Key::Delete},
};

// A linear scan that returns the first matching entry; each SDL code appears in the table once, so
// entry order does not change the result.
const SdlKey* find(SDL_Keycode sdlKey)
{
    for (const SdlKey& k : kSdlKeys) {
        if (k.sdl == sdlKey)
            return &k;
    }
    return nullptr;
}

bool isLetter(SDL_Keycode sdlKey)
{
    return sdlKey >= SDLK_a && sdlKey <= SDLK_z;
}

} // namespace

KeyCode sdl_gameKeyCode(SDL_Keycode sdlKey)
{
    // SDL's letter codes are the lowercase ASCII values, so SDLK_c - SDLK_a gives 2, the third
    // letter.
    if (isLetter(sdlKey))
        return keyCode_letter(sdlKey - SDLK_a);
    if (sdlKey >= SDLK_0 && sdlKey <= SDLK_9)
        return keyCode_digit(sdlKey - SDLK_0);
    const SdlKey* k = find(sdlKey);
    return k ? k->game : KeyCode::None;
}

bool sdl_viewKey(const SDL_KeyboardEvent& event, kitui::KeyPress* key)
{
    const SDL_Keycode sym = event.keysym.sym;
    const SdlKey* k = find(sym);
    if (k && k->view) {
        key->key = *k->view;
    } else if (isLetter(sym) && (event.keysym.mod & KMOD_CTRL)) {
        key->key = Key::Letter;
        key->letter = static_cast<char32_t>(sym);
    } else {
        return false;
    }
    key->pressed = event.type == SDL_KEYDOWN;
    key->repeat = event.repeat != 0;
    key->shift = (event.keysym.mod & KMOD_SHIFT) != 0;
    key->control = (event.keysym.mod & KMOD_CTRL) != 0;
    key->alt = (event.keysym.mod & KMOD_ALT) != 0;
    return true;
}
