#include "sdldialogpresenter.h"

#include <SDL2/SDL.h>

#include <cstdio>
#include <vector>

namespace {

// Button 1 when there is one: what Return means in a dialog.
int defaultButton(const DialogContent& content)
{
    return content.buttons.size() > 1 ? 1 : (content.cancelButton >= 0 ? content.cancelButton : 0);
}

} // namespace

SdlDialogPresenter::~SdlDialogPresenter()
{
    if (textInputOn_)
        SDL_StopTextInput();
}

void SdlDialogPresenter::show(int id, const DialogContent& content, DialogAnswer answer)
{
    hide(id);
    Open open{id, content, std::move(answer), defaultButton(content)};
    if (content.textInput)
        inputs_.push_back(std::move(open));
    else
        alerts_.push_back(std::move(open));
    syncTextInput();
}

void SdlDialogPresenter::hide(int id)
{
    for (auto* list : {&alerts_, &inputs_}) {
        for (auto it = list->begin(); it != list->end(); ++it) {
            if (it->id == id) {
                list->erase(it);
                break;
            }
        }
    }
    syncTextInput();
}

void SdlDialogPresenter::update(int id, const DialogContent& content)
{
    for (auto* list : {&alerts_, &inputs_}) {
        for (Open& open : *list) {
            if (open.id == id)
                open.content = content;
        }
    }
}

void SdlDialogPresenter::presentAlerts()
{
    while (!alerts_.empty()) {
        Open open = std::move(alerts_.front());
        alerts_.pop_front();
        std::vector<SDL_MessageBoxButtonData> buttons;
        const int count = static_cast<int>(open.content.buttons.size());
        for (int i = 0; i < count; ++i) {
            Uint32 flags = 0;
            if (i == open.content.cancelButton)
                flags |= SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT;
            if (i == open.focused)
                flags |= SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT;
            buttons.push_back({flags, i, open.content.buttons[i].c_str()});
        }
        const SDL_MessageBoxData data{SDL_MESSAGEBOX_INFORMATION, window_, open.content.title.c_str(),
                                      open.content.message.c_str(), count, buttons.data(), nullptr};
        int pressed = -1;
        if (SDL_ShowMessageBox(&data, &pressed) != 0)
            std::fprintf(stderr, "dialog: cannot show an alert (%s); it counts as cancelled\n", SDL_GetError());
        // Closed without a button: the cancel button, as a dismissal.
        if (pressed < 0 || pressed >= count)
            pressed = open.content.cancelButton;
        if (open.answer && pressed >= 0)
            open.answer(pressed, std::string());
    }
}

bool SdlDialogPresenter::handleEvent(const SDL_Event& event)
{
    if (inputs_.empty())
        return false;
    Open& open = inputs_.front();
    const int count = static_cast<int>(open.content.buttons.size());
    switch (event.type) {
    case SDL_TEXTINPUT: {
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
            answerInput(open.focused);
            return true;
        case SDLK_ESCAPE:
            answerInput(open.content.cancelButton);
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
    if (!inputs_.empty()) {
        overlay.visible = true;
        overlay.content = inputs_.front().content;
        overlay.focused = inputs_.front().focused;
    }
    return overlay;
}

void SdlDialogPresenter::answerInput(int button)
{
    Open open = std::move(inputs_.front());
    inputs_.pop_front();
    syncTextInput();
    if (open.answer && button >= 0)
        open.answer(button, open.content.text);
}

void SdlDialogPresenter::syncTextInput()
{
    const bool want = !inputs_.empty();
    if (want == textInputOn_)
        return;
    textInputOn_ = want;
    if (want)
        SDL_StartTextInput();
    else
        SDL_StopTextInput();
}
