/*
 * Turns SDL events into input and lifecycle calls on a ShellHandler, which forwards them to the
 * host_ functions. SdlEventMapper::handle sorts each event. Window events become quit, focus,
 * background and resize calls. The left mouse button and fingers go through touchEvent, which
 * keeps the list of touches in progress, and keys go through keyEvent, which tracks the keys the
 * game holds so that each is released by its key-up or on focus loss. HeldInput stores input
 * events for later, folding runs of motion into their last event, and sdl_followKeyFocus ties SDL
 * text input and the clipboard to kitui.
 */
#include "sdleventmapper.h"

#include "dialogpresenter.h"
#include "sdlapi.h"
#include "sdlkeys.h"

#include <algorithm>

namespace {

// The mouse takes an id no finger id can take (fingers are keyed by
// their SDL ids, shifted past it).
constexpr long long kMouseTouchId = 1;

// The result is always even, so it never equals the mouse's 1: finger 0 becomes 2 and finger 3
// becomes 8.
long long fingerTouchId(SDL_FingerID finger)
{
    return static_cast<long long>(finger) * 2 + 2;
}

} // namespace

void ShellHandler::exposed()
{
    host_exposed();
}

bool ShellHandler::keyboardTaken() const
{
    return kitui::keyboardHeld();
}

void ShellHandler::gameKey(bool down, KeyCode keyCode, int realCode)
{
    if (down)
        host_keyDown(keyCode, realCode);
    else
        host_keyUp(keyCode, realCode);
}

void ShellHandler::touches(TouchPhase phase, const std::vector<host_Touch>& changed, const std::vector<host_Touch>& all)
{
    host_touches(phase, changed.data(), static_cast<int>(changed.size()), all.data(), static_cast<int>(all.size()));
}

void SdlEventMapper::setWindowSize(int pixelWidth, int pixelHeight, float scale)
{
    // Sizes below 1 become 1, and a scale of 0 or less becomes 1, so the divisions by scale_ in
    // handle never divide by zero.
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
    // all_ is copied before an ending touch is erased, so the handler still finds that touch among
    // all touches in its Ended or Cancelled call.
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
            // No release reaches a window without the focus.
            releaseGameKeys(handler);
            handler->resignActive();
            break;
        case SDL_WINDOWEVENT_FOCUS_GAINED:
            handler->becomeActive();
            break;
        case SDL_WINDOWEVENT_MINIMIZED:
            // SHOWN and RESTORED can both follow a minimise; the flag pairs the background and
            // foreground calls so each happens once.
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
            // The new pixel size keeps the current scale, and the handler gets points: 640x960
            // pixels at scale 2 resize to 320x480.
            setWindowSize(event.window.data1, event.window.data2, scale_);
            handler->resize(static_cast<int>(pixelWidth_ / scale_), static_cast<int>(pixelHeight_ / scale_));
            break;
        case SDL_WINDOWEVENT_CLOSE:
            handler->quit();
            break;
        case SDL_WINDOWEVENT_EXPOSED:
            handler->exposed();
            break;
        default:
            break;
        }
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        // Presses that SDL derives from touches are skipped, since that touch also arrives as
        // finger events. Only the left button acts as a touch.
        if (event.button.which == SDL_TOUCH_MOUSEID || event.button.button != SDL_BUTTON_LEFT)
            break;
        touchEvent(event.type == SDL_MOUSEBUTTONDOWN ? TouchPhase::Began : TouchPhase::Ended,
                   host_Touch{kMouseTouchId, static_cast<float>(event.button.x), static_cast<float>(event.button.y)},
                   handler);
        break;
    case SDL_MOUSEMOTION:
        // Motion counts only while the left button is held, matching the Began sent by the press.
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
    case SDL_KEYUP:
        keyEvent(event.key, handler);
        break;
    case SDL_MOUSEWHEEL: {
        if (event.wheel.which == SDL_TOUCH_MOUSEID)
            break;
        // y is negated and both axes flip when SDL reports the wheel as flipped: an unflipped
        // preciseY of 1 reaches the handler as -1.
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
        // Finger positions come as fractions of the window, so x 0.5 in a 640-pixel-wide window
        // gives 320.
        const float x = event.tfinger.x * pixelWidth_;
        const float y = event.tfinger.y * pixelHeight_;
        touchEvent(phase, host_Touch{fingerTouchId(event.tfinger.fingerId), x, y}, handler);
        break;
    }
    default:
        break;
    }
}

void SdlEventMapper::keyEvent(const SDL_KeyboardEvent& event, ShellHandler* handler)
{
    const int code = event.keysym.sym;
    // A key the game already holds keeps going to the game, even if a view has taken the keyboard
    // since, so its release still arrives.
    const auto held = std::find(gameKeys_.begin(), gameKeys_.end(), code);
    if (held != gameKeys_.end()) {
        // The game's key until it goes up: its repeats are nobody's.
        if (event.type == SDL_KEYUP) {
            gameKeys_.erase(held);
            handler->gameKey(false, sdl_gameKeyCode(code), code);
        }
        return;
    }
    if (handler->keyboardTaken()) {
        kitui::KeyPress key;
        if (sdl_viewKey(event, &key))
            handler->key(key);
        return;
    }
    // A repeat is not a new press.
    if (event.type != SDL_KEYDOWN || event.repeat || code == SDLK_UNKNOWN)
        return;
    // Recorded when pressed, so releaseGameKeys can release the key if focus is lost before its
    // key-up.
    gameKeys_.push_back(code);
    handler->gameKey(true, sdl_gameKeyCode(code), code);
}

void SdlEventMapper::releaseGameKeys(ShellHandler* handler)
{
    // Releases keys in the reverse order they were pressed, until none is held.
    while (!gameKeys_.empty()) {
        const int code = gameKeys_.back();
        gameKeys_.pop_back();
        handler->gameKey(false, sdl_gameKeyCode(code), code);
    }
}

HeldInput::HeldInput() = default;
HeldInput::~HeldInput() = default;

bool HeldInput::isInput(const SDL_Event& event)
{
    switch (event.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP:
    case SDL_TEXTEDITING:
    case SDL_TEXTINPUT:
    case SDL_MOUSEMOTION:
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
    case SDL_MOUSEWHEEL:
    case SDL_FINGERDOWN:
    case SDL_FINGERUP:
    case SDL_FINGERMOTION:
        return true;
    default:
        return false;
    }
}

void HeldInput::hold(const SDL_Event& event)
{
    // Consecutive motion of the same mouse, or of the same finger on the same device, is folded
    // into the latest event, so three moves in a row keep only the third. Any other event in
    // between ends the run.
    if (!held_.empty()) {
        SDL_Event& last = held_.back();
        const bool sameMotion =
            last.type == event.type &&
            ((event.type == SDL_MOUSEMOTION && last.motion.which == event.motion.which) ||
             (event.type == SDL_FINGERMOTION && last.tfinger.touchId == event.tfinger.touchId &&
              last.tfinger.fingerId == event.tfinger.fingerId));
        if (sameMotion) {
            last = event;
            return;
        }
    }
    held_.push_back(event);
}

bool HeldInput::empty() const
{
    return held_.empty();
}

std::vector<SDL_Event> HeldInput::take()
{
    std::vector<SDL_Event> taken;
    // Swapping hands over the events and leaves the store empty for the next batch.
    taken.swap(held_);
    return taken;
}

void sdl_followKeyFocus()
{
    // Text input starts off; the observer turns it on only while the focused view or a dialog
    // takes text.
    sdlapi().StopTextInput();
    kitui::setKeyFocusObserver([](kitui::View* view) {
        // Stopped, the input method lets go of what it composed: its commit
        // reaches nothing.
        const DialogPresenter* dialogs = dialog_presenter();
        const bool typing = (view && view->takesText()) || (dialogs && dialogs->takesText());
        if (typing == (sdlapi().IsTextInputActive() == SDL_TRUE))
            return;
        if (typing)
            sdlapi().StartTextInput();
        else
            sdlapi().StopTextInput();
    });
    kitui::setClipboardReader([] {
        // SDL's copy is freed once it is read, and a null result becomes the empty string.
        char* text = sdlapi().GetClipboardText();
        std::string copied = text ? text : "";
        sdlapi().free(text);
        return copied;
    });
}
