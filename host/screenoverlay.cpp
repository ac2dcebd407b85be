#include "screenoverlay.h"

#include <algorithm>
#include <cmath>

#include "application.h"
#include "dialogoverlay.h"
#include "gstatus.h"
#include "matrix.h"
#include "ttfont.h"
#include "tttextfield.h"
#include "uicontrols.h"
#include "uitableview.h"
#include "uitextinput.h"
#include "uiviewcontroller.h"
#include "uiwebview.h"
#include "uiwindow.h"

#include <GLES/gl.h>

namespace {

unsigned int rgbOf(kitui::Color c)
{
    auto channel = [](float v) { return static_cast<unsigned int>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255)); };
    return (channel(c.r) << 16) | (channel(c.g) << 8) | channel(c.b);
}

// Secure entry shows one mark per character.
std::string masked(const std::string& text)
{
    return std::string(kitui::decodeUtf8(text).size(), '*');
}

} // namespace

ScreenOverlay::~ScreenOverlay()
{
    clear();
}

void ScreenOverlay::dropContent()
{
    for (Text& text : texts_)
        text.field->unref();
    texts_.clear();
    rects_.clear();
    visible_ = false;
}

void ScreenOverlay::clear()
{
    dropContent();
    for (auto& entry : fonts_)
        entry.second->unref();
    fonts_.clear();
    application_ = nullptr;
    generation_ = 0;
}

TTFont* ScreenOverlay::font(bool bold, float size, bool fallback)
{
    const auto key = std::make_tuple(bold, static_cast<int>(std::lround(size * 4)), fallback);
    if (auto it = fonts_.find(key); it != fonts_.end())
        return it->second;
    const kitui::Font wanted = bold ? kitui::Font::boldSystem(size) : kitui::Font::system(size);
    const std::string file = fallback ? kitui::fallbackFontFile(wanted) : kitui::fontFile(wanted);
    GStatus status;
    auto* f = new TTFont(application_, file.c_str(), size, true, &status);
    if (status.error()) {
        f->unref();
        f = nullptr;
    }
    fonts_[key] = f;
    return f;
}

void ScreenOverlay::addRect(float x, float y, float w, float h, float r, float g, float b, float a)
{
    rects_.push_back(overlay_rect(x, y, w, h, r, g, b, a));
}

// align: 0 left, 1 centre, 2 right; lines 0: as many as fit the height.
void ScreenOverlay::addText(const std::string& text, bool bold, float size, float x, float y, float width, int align,
                            unsigned int rgb, float alpha, int lines, float height)
{
    if (text.empty() || alpha <= 0)
        return;
    const kitui::Font measured = bold ? kitui::Font::boldSystem(size) : kitui::Font::system(size);
    const float lineHeight = kitui::measurer().lineHeight(measured);
    std::vector<kitui::TextLine> layout = kitui::layoutText(text, measured, width, kitui::LineBreakMode::WordWrap);
    size_t count = layout.size();
    if (lines > 0)
        count = std::min(count, static_cast<size_t>(lines));
    // Vertically centred in the box, as labels are.
    const float top = y + std::max(0.0f, (height - lineHeight * static_cast<float>(count)) / 2);
    for (size_t i = 0; i < count; ++i) {
        bool fallback = false;
        for (char32_t c : kitui::decodeUtf8(layout[i].text))
            fallback = fallback || kitui::needsFallback(c);
        TTFont* f = font(bold, size, fallback);
        if (!f && fallback)
            f = font(bold, size, false);
        if (!f)
            continue;
        auto* field = new TTTextField(application_, f, layout[i].text.c_str());
        field->setTextColor(rgb);
        field->setAlpha(alpha);
        const float w = std::min(layout[i].width, width);
        const float lx = align == 1 ? x + (width - w) / 2 : align == 2 ? x + width - w : x;
        texts_.push_back({field, lx, top + lineHeight * static_cast<float>(i) + f->getAscender()});
    }
}

void ScreenOverlay::addView(kitui::View& view, float px, float py, float parentAlpha)
{
    if (view.hidden())
        return;
    const float alpha = parentAlpha * view.presentationAlpha();
    if (alpha <= 0.001f)
        return;
    const kitui::Rect f = view.presentationFrame();
    const float x = px + f.x, y = py + f.y;
    const kitui::Color bg = view.backgroundColor();
    if (bg.a > 0)
        addRect(x, y, f.width, f.height, bg.r, bg.g, bg.b, bg.a * alpha);

    auto align = [](kitui::TextAlignment a) { return a == kitui::TextAlignment::Center ? 1 : a == kitui::TextAlignment::Right ? 2 : 0; };
    if (auto* label = dynamic_cast<kitui::Label*>(&view)) {
        addText(label->text(), label->font().bold, label->font().size, x, y, f.width, align(label->alignment()),
                rgbOf(label->textColor()), alpha * label->textColor().a, label->numberOfLines(), f.height);
    } else if (auto* button = dynamic_cast<kitui::Button*>(&view)) {
        const kitui::Color c = button->titleColor(button->state());
        const kitui::Font& font = button->titleLabel()->font();
        addText(button->currentTitle(), font.bold, font.size, x, y, f.width, 1, rgbOf(c),
                alpha * c.a * (button->enabled() ? 1 : 0.5f), 1, f.height);
    } else if (auto* field = dynamic_cast<kitui::TextField*>(&view)) {
        const bool empty = field->text().empty();
        const std::string shown = empty ? field->placeholder() : field->secureTextEntry() ? masked(field->text())
                                                                                          : field->text();
        const kitui::Color c = empty ? kitui::Color{0.7f, 0.7f, 0.7f, 1} : field->textColor();
        addText(shown, field->font().bold, field->font().size, x + 4, y, f.width - 8, align(field->alignment()),
                rgbOf(c), alpha * c.a, 1, f.height);
    } else if (auto* text = dynamic_cast<kitui::TextView*>(&view)) {
        addText(text->text(), text->font().bold, text->font().size, x + 4, y, f.width - 8, align(text->alignment()),
                rgbOf(text->textColor()), alpha * text->textColor().a, 0, f.height);
    } else if (auto* web = dynamic_cast<kitui::WebView*>(&view)) {
        // No page engine: the page's text, from the top (not centred as labels are).
        addText(web->text(), false, 14, x + 8, y + 8, f.width - 16, 0, 0x000000, alpha, 0, 0);
    } else if (auto* indicator = dynamic_cast<kitui::ActivityIndicator*>(&view)) {
        // A still mark where the spinner turns.
        const float s = f.width / 4;
        const bool white = indicator->style() != kitui::ActivityIndicatorStyle::Gray;
        const float v = white ? 1 : 0.5f;
        addRect(x + (f.width - s) / 2, y + (f.height - s) / 2, s, s, v, v, v, alpha);
    }
    for (const auto& sub : view.subviews())
        addView(*sub, x, y, alpha);
}

void ScreenOverlay::update(Application* application, kitui::Window* window)
{
    if (application != application_) {
        clear();
        application_ = application;
    }
    if (!application || !window || !window->showsOverlay()) {
        if (visible_)
            dropContent();
        generation_ = 0;
        return;
    }
    if (visible_ && generation_ == kitui::displayGeneration() && !kitui::animationsRunning())
        return;
    dropContent();
    generation_ = kitui::displayGeneration();
    width_ = window->bounds().width;
    height_ = window->bounds().height;
    const auto& root = window->rootViewController();
    const kitui::View* rootView = root && root->isViewLoaded() ? root->view().get() : nullptr;
    for (const auto& sub : window->subviews()) {
        if (sub.get() != rootView)
            addView(*sub, 0, 0, window->alpha());
    }
    visible_ = true;
}

void ScreenOverlay::draw()
{
    if (!visible_)
        return;
    // The layer's points, whatever the script's logical size.
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glOrthof(0, width_, height_, 0, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    for (GraphicsBase& rect : rects_)
        rect.draw();
    for (Text& text : texts_)
        text.field->draw(Matrix(1, 0, 0, 1, text.x, text.y), 0, 0, width_, height_);
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
}
