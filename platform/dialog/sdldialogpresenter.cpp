#include "sdldialogpresenter.h"

#include "sdlapi.h"
#include "sdlkeys.h"
#include "uitextmeasure.h"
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

bool SdlDialogPresenter::Limit::textFieldShouldChange(kitui::TextField* field, size_t location, size_t length,
                                                      const std::string& replacement)
{
    std::string changed = field->text();
    return kitui::utf16Replace(&changed, location, length, replacement) && changed.size() <= kMaxText;
}

void SdlDialogPresenter::show(int id, const DialogContent& content, DialogAnswer answer)
{
    hide(id);
    std::shared_ptr<kitui::TextField> field;
    if (content.textInput) {
        field = std::make_shared<kitui::TextField>();
        field->setText(content.text);
        field->setSecureTextEntry(content.secure);
        field->setFont(kitui::Font::system(14));
        field->setDelegate(&limit_);
        field->setMaxLength(kMaxText);
    }
    open_.push_back(Open{id, content, std::move(answer), defaultButton(content), std::move(field)});
    syncTextInput();
}

void SdlDialogPresenter::hide(int id)
{
    for (auto it = open_.begin(); it != open_.end(); ++it) {
        if (it->id == id) {
            // A press on the one going does not carry over to the next.
            if (it == open_.begin())
                pressed_ = -1;
            if (it->field)
                it->field->setEditingAlone(false);
            open_.erase(it);
            break;
        }
    }
    syncTextInput();
}

void SdlDialogPresenter::update(int id, const DialogContent& content)
{
    for (Open& open : open_) {
        if (open.id != id)
            continue;
        // A text set meanwhile replaces what was typed; the same text keeps
        // the caret where it is.
        if (open.field && open.field->text() != content.text)
            open.field->setText(content.text);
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
    kitui::TextField* field = open.field.get();
    switch (event.type) {
    case SDL_TEXTINPUT:
        if (!kitui::dropLateCommit(event.text.text) && field)
            field->keyText(event.text.text);
        return true;
    case SDL_TEXTEDITING:
        if (event.edit.text[0])
            kitui::forgetLateCommit();
        if (field)
            field->keyComposition(event.edit.text);
        else if (event.edit.text[0])
            kitui::expectLateCommit(event.edit.text); // composed over an alert: its commit reaches nothing either
        return true;
    case SDL_KEYDOWN: {
        const SDL_Keycode sym = event.key.keysym.sym;
        const bool enter = sym == SDLK_RETURN || sym == SDLK_KP_ENTER;
        kitui::KeyPress key;
        const bool viewKey = sdl_viewKey(event.key, &key);
        // A held key is one press: its repeats press no button (a Return
        // held since the request that brought the dialog closes nothing).
        if (viewKey && !kitui::repeatReaches(key, field))
            return true;
        // While the input method composes, its keys are its own, but Return
        // commits the composition and then presses the button.
        if (field && !field->markedText().empty()) {
            if (!enter)
                return true;
            field->commitComposition();
        }
        const bool shift = (event.key.keysym.mod & KMOD_SHIFT) != 0;
        if (field && sym != SDLK_TAB && !enter && sym != SDLK_ESCAPE && viewKey) {
            field->keyPress(key);
            return true;
        }
        switch (sym) {
        case SDLK_TAB:
        case SDLK_RIGHT:
        case SDLK_LEFT:
            if (count > 0) {
                const bool forward = sym == SDLK_RIGHT || (sym == SDLK_TAB && !shift);
                open.focused = (open.focused + (forward ? 1 : count - 1)) % count;
            }
            return true;
        case SDLK_RETURN:
        case SDLK_KP_ENTER:
        case SDLK_SPACE: // reaches here only without a field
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
    }
    case SDL_KEYUP:
        // A release goes on: the game hears the end of a key it heard go
        // down before the dialog showed.
        return false;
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
        overlay.field = open_.front().field;
        if (overlay.field)
            overlay.content.text = overlay.field->text();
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
    if (open.field) {
        open.field->setEditingAlone(false);
        open.content.text = open.field->text();
    }
    if (open.answer && button >= 0 && button < static_cast<int>(open.content.buttons.size()))
        open.answer(button, open.content.text);
}

void SdlDialogPresenter::syncTextInput()
{
    // Only the field shown takes keys and blinks.
    for (size_t i = 0; i < open_.size(); ++i) {
        if (open_[i].field)
            open_[i].field->setEditingAlone(i == 0);
    }
    const bool want = !open_.empty() && open_.front().content.textInput;
    if (want == textInputOn_)
        return;
    textInputOn_ = want;
    if (want)
        sdlapi().StartTextInput();
    else if (!kitui::keyTarget() || !kitui::keyTarget()->takesText()) // a kit field still typing keeps it
        sdlapi().StopTextInput();
}
