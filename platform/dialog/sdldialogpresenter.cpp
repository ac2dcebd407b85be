#include "sdldialogpresenter.h"

#include "sdlapi.h"
#include "uiview.h"

namespace {

// Button 1 when there is one: what Return means in a dialog.
int defaultButton(const DialogContent& content)
{
    return content.buttons.size() > 1 ? 1 : (content.cancelButton >= 0 ? content.cancelButton : 0);
}

constexpr long long kMousePointer = -1;

} // namespace

SdlDialogPresenter::~SdlDialogPresenter()
{
    if (textInputOn_)
        sdlapi().StopTextInput();
}

void SdlDialogPresenter::show(int id, const DialogContent& content, DialogAnswer answer)
{
    hide(id);
    open_.push_back(Open{id, content, std::move(answer), defaultButton(content)});
    syncTextInput();
}

void SdlDialogPresenter::hide(int id)
{
    for (auto it = open_.begin(); it != open_.end(); ++it) {
        if (it->id == id) {
            // A press on the one going does not carry over to the next.
            if (it == open_.begin())
                pressed_ = -1;
            open_.erase(it);
            break;
        }
    }
    syncTextInput();
}

void SdlDialogPresenter::update(int id, const DialogContent& content)
{
    for (Open& open : open_) {
        if (open.id == id)
            open.content = content;
    }
}

bool SdlDialogPresenter::handleEvent(const SDL_Event& event)
{
    switch (event.type) {
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        if (event.button.which == SDL_TOUCH_MOUSEID || event.button.button != SDL_BUTTON_LEFT)
            return !open_.empty();
        return handlePointer(event.type == SDL_MOUSEBUTTONDOWN, event.type == SDL_MOUSEBUTTONUP, kMousePointer,
                             static_cast<float>(event.button.x), static_cast<float>(event.button.y));
    case SDL_MOUSEMOTION:
        if (event.motion.which == SDL_TOUCH_MOUSEID)
            return !open_.empty();
        return handlePointer(false, false, kMousePointer, static_cast<float>(event.motion.x),
                             static_cast<float>(event.motion.y));
    case SDL_FINGERDOWN:
    case SDL_FINGERUP:
    case SDL_FINGERMOTION: {
        int w = 0, h = 0;
        if (window_)
            sdlapi().GetWindowSize(window_, &w, &h);
        return handlePointer(event.type == SDL_FINGERDOWN, event.type == SDL_FINGERUP,
                             static_cast<long long>(event.tfinger.fingerId), event.tfinger.x * static_cast<float>(w),
                             event.tfinger.y * static_cast<float>(h));
    }
    case SDL_MOUSEWHEEL:
    case SDL_MULTIGESTURE:
    case SDL_DOLLARGESTURE:
        return !open_.empty();
    default:
        return handleKey(event);
    }
}

bool SdlDialogPresenter::handlePointer(bool down, bool up, long long id, float x, float y)
{
    if (pointerDown_ && id == pointer_) {
        if (!up)
            return true;
        pointerDown_ = false;
        const int pressed = pressed_;
        pressed_ = -1;
        // Released over the button it went down on.
        if (!open_.empty() && pressed >= 0 && buttonAt_ && buttonAt_(x, y) == pressed)
            answer(pressed);
        return true;
    }
    if (open_.empty())
        return false;
    // The move or end of a press that began before the dialog showed goes
    // on to whoever took its start.
    if (!down)
        return false;
    if (!pointerDown_) {
        pointerDown_ = true;
        pointer_ = id;
        pressed_ = buttonAt_ ? buttonAt_(x, y) : -1;
    }
    return true;
}

bool SdlDialogPresenter::handleKey(const SDL_Event& event)
{
    if (open_.empty())
        return false;
    Open& open = open_.front();
    const int count = static_cast<int>(open.content.buttons.size());
    switch (event.type) {
    case SDL_TEXTINPUT: {
        if (!open.content.textInput)
            return true;
        std::string& text = open.content.text;
        const size_t room = kMaxText > text.size() ? kMaxText - text.size() : 0;
        const std::string typed = event.text.text;
        if (typed.size() <= room)
            text += typed;
        return true;
    }
    case SDL_KEYDOWN:
        switch (event.key.keysym.sym) {
        case SDLK_BACKSPACE: {
            if (!open.content.textInput)
                return true;
            std::string& text = open.content.text;
            // One character: back over UTF-8 continuation bytes.
            while (!text.empty() && (static_cast<unsigned char>(text.back()) & 0xc0) == 0x80)
                text.pop_back();
            if (!text.empty())
                text.pop_back();
            return true;
        }
        case SDLK_TAB:
        case SDLK_RIGHT:
            if (count > 0)
                open.focused = (open.focused + 1) % count;
            return true;
        case SDLK_LEFT:
            if (count > 0)
                open.focused = (open.focused + count - 1) % count;
            return true;
        case SDLK_RETURN:
        case SDLK_KP_ENTER:
            answer(open.focused);
            return true;
        case SDLK_ESCAPE:
            // Without a cancel button Escape does nothing.
            if (open.content.cancelButton >= 0)
                answer(open.content.cancelButton);
            return true;
        default:
            return true;
        }
    case SDL_KEYUP:
    case SDL_TEXTEDITING:
        return true;
    default:
        return false;
    }
}

SdlDialogPresenter::Overlay SdlDialogPresenter::overlay() const
{
    Overlay overlay;
    if (!open_.empty()) {
        overlay.visible = true;
        overlay.content = open_.front().content;
        overlay.focused = open_.front().focused;
        overlay.pressed = pointerDown_ ? pressed_ : -1;
    }
    return overlay;
}

void SdlDialogPresenter::answer(int button)
{
    Open open = std::move(open_.front());
    open_.pop_front();
    syncTextInput();
    if (open.answer && button >= 0 && button < static_cast<int>(open.content.buttons.size()))
        open.answer(button, open.content.text);
}

void SdlDialogPresenter::syncTextInput()
{
    const bool want = !open_.empty() && open_.front().content.textInput;
    if (want == textInputOn_)
        return;
    textInputOn_ = want;
    if (want)
        sdlapi().StartTextInput();
    else if (!kitui::keyFocus()) // a kit field still typing keeps it
        sdlapi().StopTextInput();
}
