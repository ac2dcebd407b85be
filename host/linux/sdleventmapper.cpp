#include "sdleventmapper.h"

#include "sdlapi.h"

#include <algorithm>

namespace {

// The mouse takes an id no finger id can take (fingers are keyed by
// their SDL ids, shifted past it).
constexpr long long kMouseTouchId = 1;

long long fingerTouchId(SDL_FingerID finger)
{
    return static_cast<long long>(finger) * 2 + 2;
}

// The keys that type nothing; false for the others.
bool keyOf(const SDL_KeyboardEvent& event, kitui::KeyPress* key)
{
    using kitui::Key;
    switch (event.keysym.sym) {
    case SDLK_BACKSPACE: key->key = Key::Backspace; break;
    case SDLK_TAB: key->key = Key::Tab; break;
    case SDLK_RETURN:
    case SDLK_KP_ENTER: key->key = Key::Return; break;
    case SDLK_ESCAPE: key->key = Key::Escape; break;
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
        // Ctrl with a letter types nothing: SDL sends it as a key alone.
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

} // namespace

void ShellHandler::touches(TouchPhase phase, const std::vector<host_Touch>& changed, const std::vector<host_Touch>& all)
{
    host_touches(phase, changed.data(), static_cast<int>(changed.size()), all.data(), static_cast<int>(all.size()));
}

void SdlEventMapper::setWindowSize(int pixelWidth, int pixelHeight, float scale)
{
    pixelWidth_ = pixelWidth > 0 ? pixelWidth : 1;
    pixelHeight_ = pixelHeight > 0 ? pixelHeight : 1;
    scale_ = scale > 0 ? scale : 1;
}

void SdlEventMapper::touchEvent(TouchPhase phase, host_Touch touch, ShellHandler* handler)
{
    auto it = std::find_if(active_.begin(), active_.end(), [&](const host_Touch& t) { return t.key == touch.key; });
    if (phase == TouchPhase::Began) {
        if (it != active_.end())
            return;  // a second press of one touch: keep the first
        active_.push_back(touch);
    } else {
        if (it == active_.end())
            return;  // a move or release of a touch that never began here
        *it = touch;
    }
    changed_.assign(1, touch);
    all_ = active_;
    if (phase == TouchPhase::Ended || phase == TouchPhase::Cancelled)
        active_.erase(std::find_if(active_.begin(), active_.end(), [&](const host_Touch& t) { return t.key == touch.key; }));
    handler->touches(phase, changed_, all_);
}

void SdlEventMapper::handle(const SDL_Event& event, ShellHandler* handler)
{
    switch (event.type) {
    case SDL_QUIT:
        handler->quit();
        break;
    case SDL_WINDOWEVENT:
        switch (event.window.event) {
        case SDL_WINDOWEVENT_FOCUS_LOST:
            handler->resignActive();
            break;
        case SDL_WINDOWEVENT_FOCUS_GAINED:
            handler->becomeActive();
            break;
        case SDL_WINDOWEVENT_MINIMIZED:
            if (!minimised_) {
                minimised_ = true;
                handler->enterBackground();
            }
            break;
        case SDL_WINDOWEVENT_RESTORED:
        case SDL_WINDOWEVENT_SHOWN:
            if (minimised_) {
                minimised_ = false;
                handler->enterForeground();
            }
            break;
        case SDL_WINDOWEVENT_SIZE_CHANGED:
            setWindowSize(event.window.data1, event.window.data2, scale_);
            handler->resize(static_cast<int>(pixelWidth_ / scale_), static_cast<int>(pixelHeight_ / scale_));
            break;
        case SDL_WINDOWEVENT_CLOSE:
            handler->quit();
            break;
        default:
            break;
        }
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        if (event.button.which == SDL_TOUCH_MOUSEID || event.button.button != SDL_BUTTON_LEFT)
            break;
        touchEvent(event.type == SDL_MOUSEBUTTONDOWN ? TouchPhase::Began : TouchPhase::Ended,
                   host_Touch{kMouseTouchId, static_cast<float>(event.button.x), static_cast<float>(event.button.y)},
                   handler);
        break;
    case SDL_MOUSEMOTION:
        if (event.motion.which == SDL_TOUCH_MOUSEID || !(event.motion.state & SDL_BUTTON_LMASK))
            break;
        touchEvent(TouchPhase::Moved, host_Touch{kMouseTouchId, static_cast<float>(event.motion.x), static_cast<float>(event.motion.y)},
                   handler);
        break;
    case SDL_TEXTINPUT:
        handler->text(event.text.text);
        break;
    case SDL_TEXTEDITING:
        handler->composition(event.edit.text);
        break;
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
        kitui::KeyPress key;
        if (keyOf(event.key, &key))
            handler->key(key);
        break;
    }
    case SDL_MOUSEWHEEL: {
        if (event.wheel.which == SDL_TOUCH_MOUSEID)
            break;
        const float flip = event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1.0f : 1.0f;
        handler->wheel(event.wheel.mouseX / scale_, event.wheel.mouseY / scale_, event.wheel.preciseX * flip,
                       -event.wheel.preciseY * flip);
        break;
    }
    case SDL_FINGERDOWN:
    case SDL_FINGERMOTION:
    case SDL_FINGERUP: {
        const TouchPhase phase = event.type == SDL_FINGERDOWN     ? TouchPhase::Began
                                 : event.type == SDL_FINGERMOTION ? TouchPhase::Moved
                                                                  : TouchPhase::Ended;
        const float x = event.tfinger.x * pixelWidth_;
        const float y = event.tfinger.y * pixelHeight_;
        touchEvent(phase, host_Touch{fingerTouchId(event.tfinger.fingerId), x, y}, handler);
        break;
    }
    default:
        break;
    }
}

void sdl_followKeyFocus()
{
    sdlapi().StopTextInput();
    kitui::setKeyFocusObserver([](kitui::View* view) {
        if (view)
            sdlapi().StartTextInput();
        else
            sdlapi().StopTextInput();
    });
    kitui::setClipboardReader([] {
        char* text = sdlapi().GetClipboardText();
        std::string copied = text ? text : "";
        sdlapi().free(text);
        return copied;
    });
}
