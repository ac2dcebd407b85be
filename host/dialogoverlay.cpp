#include "dialogoverlay.h"

#include <algorithm>
#include <string>

#include "application.h"
#include "font.h"
#include "matrix.h"
#include "textfield.h"

namespace {

bool sameContent(const SdlDialogPresenter::Overlay& a, const SdlDialogPresenter::Overlay& b)
{
    return a.visible == b.visible && a.focused == b.focused && a.content.title == b.content.title &&
           a.content.message == b.content.message && a.content.text == b.content.text &&
           a.content.buttons == b.content.buttons && a.content.secure == b.content.secure;
}

// Secure entry shows one mark per character.
std::string shownText(const DialogContent& content)
{
    if (!content.secure)
        return content.text;
    std::string marks;
    for (unsigned char c : content.text) {
        if ((c & 0xc0) != 0x80)
            marks += '*';
    }
    return marks;
}

} // namespace

DialogOverlay::~DialogOverlay()
{
    clear();
}

void DialogOverlay::clear()
{
    for (Label& label : labels_)
        label.field->unref();
    labels_.clear();
    rects_.clear();
    shown_ = SdlDialogPresenter::Overlay();
    application_ = nullptr;
}

GraphicsBase overlay_rect(float x, float y, float w, float h, float r, float g, float b, float a)
{
    GraphicsBase rect;
    rect.mode = GL_TRIANGLES;
    rect.vertices = {{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}};
    rect.indices = {0, 1, 2, 0, 2, 3};
    rect.setColor(r, g, b, a);
    return rect;
}

void DialogOverlay::addRect(float x, float y, float w, float h, float r, float g, float b, float a)
{
    rects_.push_back(overlay_rect(x, y, w, h, r, g, b, a));
}

void DialogOverlay::addLabel(const char* text, float x, float y, unsigned int color)
{
    auto* field = new TextField(application_, application_->getDefaultFont(), text);
    field->setTextColor(color);
    labels_.push_back({field, x, y});
}

void DialogOverlay::update(Application* application, const SdlDialogPresenter::Overlay& overlay)
{
    if (application == application_ && sameContent(overlay, shown_))
        return;
    clear();
    application_ = application;
    shown_ = overlay;
    if (!overlay.visible || !application)
        return;

    width_ = static_cast<float>(application->getLogicalWidth());
    height_ = static_cast<float>(application->getLogicalHeight());
    const float w = std::min(280.0f, width_ - 20);
    const float h = 140;
    const float x = (width_ - w) / 2;
    const float y = (height_ - h) / 2;
    addRect(0, 0, width_, height_, 0, 0, 0, 0.5f);
    addRect(x, y, w, h, 0.95f, 0.95f, 0.95f, 1);
    addRect(x + 10, y + 56, w - 20, 26, 1, 1, 1, 1);
    addRect(x + 10, y + 81, w - 20, 1, 0.5f, 0.5f, 0.5f, 1);

    const DialogContent& c = overlay.content;
    addLabel(c.title.c_str(), x + 10, y + 20, 0x000000);
    addLabel(c.message.c_str(), x + 10, y + 42, 0x333333);
    addLabel(shownText(c).c_str(), x + 14, y + 75, 0x000000);

    const int count = std::max<int>(1, static_cast<int>(c.buttons.size()));
    const float bw = (w - 10) / static_cast<float>(count) - 10;
    for (int i = 0; i < static_cast<int>(c.buttons.size()); ++i) {
        const float bx = x + 10 + static_cast<float>(i) * (bw + 10);
        const bool focused = i == overlay.focused;
        addRect(bx, y + 96, bw, 30, focused ? 0.25f : 0.8f, focused ? 0.45f : 0.8f, focused ? 0.85f : 0.8f, 1);
        addLabel(c.buttons[i].c_str(), bx + 8, y + 116, focused ? 0xffffff : 0x000000);
    }
}

void DialogOverlay::draw()
{
    if (!shown_.visible)
        return;
    for (GraphicsBase& rect : rects_)
        rect.draw();
    for (Label& label : labels_)
        label.field->draw(Matrix(1, 0, 0, 1, label.x, label.y), 0, 0, width_, height_);
}
