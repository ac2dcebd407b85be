#include "sdlkeys.h"

bool sdl_viewKey(const SDL_KeyboardEvent& event, kitui::KeyPress* key)
{
    using kitui::Key;
    switch (event.keysym.sym) {
    case SDLK_BACKSPACE: key->key = Key::Backspace; break;
    case SDLK_TAB: key->key = Key::Tab; break;
    case SDLK_RETURN:
    case SDLK_KP_ENTER: key->key = Key::Return; break;
    case SDLK_ESCAPE: key->key = Key::Escape; break;
    case SDLK_SPACE: key->key = Key::Space; break;
    case SDLK_LEFT: key->key = Key::Left; break;
    case SDLK_RIGHT: key->key = Key::Right; break;
    case SDLK_UP: key->key = Key::Up; break;
    case SDLK_DOWN: key->key = Key::Down; break;
    case SDLK_HOME: key->key = Key::Home; break;
    case SDLK_END: key->key = Key::End; break;
    case SDLK_PAGEUP: key->key = Key::PageUp; break;
    case SDLK_PAGEDOWN: key->key = Key::PageDown; break;
    case SDLK_DELETE: key->key = Key::Delete; break;
    default:
        if (event.keysym.sym < SDLK_a || event.keysym.sym > SDLK_z || !(event.keysym.mod & KMOD_CTRL))
            return false;
        key->key = Key::Letter;
        key->letter = static_cast<char32_t>(event.keysym.sym);
        break;
    }
    key->pressed = event.type == SDL_KEYDOWN;
    key->shift = (event.keysym.mod & KMOD_SHIFT) != 0;
    key->control = (event.keysym.mod & KMOD_CTRL) != 0;
    key->alt = (event.keysym.mod & KMOD_ALT) != 0;
    return true;
}
